// Colour values of CSS text, and the list of colour names the application knows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// A colour value: 0xFF000000 | blue << 16 | green << 8 | red. 0 means "no colour".
uint32_t ParseCssColor(const std::string& text);

// The built-in table of the 147 CSS3 colour keywords; 0 for an unknown name.
uint32_t LookupNamedCssColor(const std::string& lowerName);

struct CssColorEntry {
    int32_t color = 0;  // 0 when the file's colour text could not be read
    std::string name;   // as written in the file
    std::string lowerName;
    int32_t nameLength = 0;
};

// The colour names read from "css-colors.dat", in file order.
struct CssColorList {
    std::vector<std::unique_ptr<CssColorEntry>> entries;
    // Lower-case name -> index of its entry, for exact look-ups.
    std::unordered_map<std::string, size_t> index;
};

// Reads the list from the file; false (and the list unchanged) when it cannot be opened.
bool LoadCssColorList(CssColorList& list, const std::string& path);
void ClearCssColorList(CssColorList& list);
void DestroyCssColorList(CssColorList& list);

// Case-insensitive: with exact, the entry of that name; otherwise the first entry, in list
// order, whose name begins with the text. Null when none (or when list is null).
const CssColorEntry* FindCssColor(const CssColorList* list, const std::string& name, bool exact);
