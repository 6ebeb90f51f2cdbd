/*
 * Turns colour text into a packed value and loads the named-colour list. ParseCssColor sends '#'
 * text to the hex reader, strips blanks from the rest and lower-cases it, then tries the rgba and
 * rgb forms and finally the built-in keyword table. LoadCssColorList reads a colour and a name
 * from each line, parses the colour with ParseCssColor and indexes each entry by its lower-case
 * name for FindCssColor.
 */
#include "css/CssColors.h"

#include <cstdio>
#include <cstdlib>

#include "core/base/StringHelpers.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\r';
}

// Decimal digits up to the first other character, with an optional sign.
long LeadingInteger(const std::string& text) {
    return std::strtol(text.c_str(), nullptr, 10);
}

uint32_t Component(const std::string& text) {
    long v = LeadingInteger(text);
    // A trailing '%' scales 0–100 to 0–255, so "50%" gives 50 * 255 / 100 = 127.
    if (!text.empty() && text.back() == '%')
        v = v * 255 / 100;
    return static_cast<uint32_t>(v) & 0xFF;
}

uint32_t ParseHexColor(std::string text) {
    size_t cut = text.find(' ');
    if (cut == std::string::npos)
        cut = text.find_first_of("\t\n\r");
    if (cut != std::string::npos)
        text.resize(cut);
    size_t end = 1;
    while (end < text.size() && base::HexDigitValue(text[end]) >= 0)
        ++end;
    const std::string digits = text.substr(1, end - 1);
    uint32_t r, g, b;
    // Three digits are each repeated as x * 17 = x * 16 + x, so "#f80" gives 255, 136, 0. Six or
    // more digits use the first six, so "#336699" gives 0xFF996633. Four, five or no digits give
    // 0.
    if (digits.size() == 3) {
        r = base::HexDigitValue(digits[0]) * 17;
        g = base::HexDigitValue(digits[1]) * 17;
        b = base::HexDigitValue(digits[2]) * 17;
    } else if (digits.size() >= 6) {
        r = base::HexDigitValue(digits[0]) * 16 + base::HexDigitValue(digits[1]);
        g = base::HexDigitValue(digits[2]) * 16 + base::HexDigitValue(digits[3]);
        b = base::HexDigitValue(digits[4]) * 16 + base::HexDigitValue(digits[5]);
    } else {
        return 0;
    }
    return 0xFF000000u | b << 16 | g << 8 | r;
}

// "rgb(" / "rgba(" forms; text is lower-case without blanks.
uint32_t ParseRgbColor(const std::string& text, size_t commas) {
    const size_t open = text.find('(');
    if (open == std::string::npos)
        return 0;
    if (text.find(')', open) == std::string::npos)
        return 0;
    std::vector<size_t> at;
    // Commas are counted from '(' to the end of the text, so a form with any other count gives 0.
    for (size_t i = open; i < text.size(); ++i)
        if (text[i] == ',')
            at.push_back(i);
    if (at.size() != commas)
        return 0;
    // With rgba the third part ends at the third comma and the alpha is not read. "rgb(255,0,0)"
    // gives the parts 255, 0, 0 and so 0xFF0000FF.
    size_t thirdEnd = commas == 3 ? at[2] : text.find(')', at[1]);
    if (thirdEnd == std::string::npos)
        return 0;
    const std::string parts[3] = {text.substr(open + 1, at[0] - open - 1),
                                  text.substr(at[0] + 1, at[1] - at[0] - 1),
                                  text.substr(at[1] + 1, thirdEnd - at[1] - 1)};
    // A part longer than five characters, such as "100.0%", makes the whole colour 0.
    for (const auto& p : parts)
        if (p.size() > 5)
            return 0;
    return 0xFF000000u | Component(parts[2]) << 16 | Component(parts[1]) << 8 | Component(parts[0]);
}

}  // namespace

uint32_t ParseCssColor(const std::string& text) {
    // The '#' test runs on the text as given, so " #abc" is stripped to "#abc" and goes to the
    // keyword lookup instead.
    if (!text.empty() && text[0] == '#')
        return ParseHexColor(text);
    std::string s;
    s.reserve(text.size());
    for (char c : text)
        if (!IsBlank(c))
            s += c;
    base::ToLower(s);
    // rgba is tested first, since "rgb" is also a prefix of every rgba text.
    if (s.compare(0, 4, "rgba") == 0)
        return ParseRgbColor(s, 3);
    if (s.compare(0, 3, "rgb") == 0)
        return ParseRgbColor(s, 2);
    return LookupNamedCssColor(s);
}

bool LoadCssColorList(CssColorList& list, const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    ClearCssColorList(list);
    char line[256];
    while (std::fgets(line, sizeof line, file)) {
        const char* p = line;
        auto word = [&p]() {
            while (*p && IsBlank(*p))
                ++p;
            const char* start = p;
            while (*p && !IsBlank(*p))
                ++p;
            return std::string(start, p);
        };
        const std::string colorText = word();
        const std::string name = word();
        // Lines whose first or second word is shorter than three characters, blank lines among
        // them, are skipped. A name already present, in any case, keeps its first entry.
        if (colorText.size() < 3 || name.size() < 3)
            continue;
        if (FindCssColor(&list, name, true))
            continue;
        auto entry = std::make_unique<CssColorEntry>();
        entry->color = static_cast<int32_t>(ParseCssColor(colorText));
        entry->name = name;
        entry->lowerName = base::ToLowerCopy(name);
        entry->nameLength = static_cast<int32_t>(name.size());
        // The index records the position the entry is about to take, which is entries.size()
        // before the push.
        list.index.emplace(entry->lowerName, list.entries.size());
        list.entries.push_back(std::move(entry));
    }
    std::fclose(file);
    return true;
}

void ClearCssColorList(CssColorList& list) {
    list.entries.clear();
    list.index.clear();
}

void DestroyCssColorList(CssColorList& list) {
    ClearCssColorList(list);
    // Unlike ClearCssColorList, this also gives back the vector's capacity and the map's buckets.
    list.entries.shrink_to_fit();
    list.index = {};
}

const CssColorEntry* FindCssColor(const CssColorList* list, const std::string& name, bool exact) {
    if (!list)
        return nullptr;
    const std::string lower = base::ToLowerCopy(name);
    if (exact) {
        auto it = list->index.find(lower);
        return it == list->index.end() ? nullptr : list->entries[it->second].get();
    }
    // Prefix match in file order; an empty name matches the first entry.
    for (const auto& e : list->entries)
        if (e->lowerName.compare(0, lower.size(), lower) == 0)
            return e.get();
    return nullptr;
}
