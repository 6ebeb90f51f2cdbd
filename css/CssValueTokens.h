// Typed tokens of a declaration's value; the property catalogue uses the same record for
// its value patterns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CssColorList;

// Kind codes of value tokens and of catalogue pattern tokens. 19 to 24 are colour kinds.
enum CssValueType : int32_t {
    CSS_VALUE_NONE = 1,  // catalogue "{none}"
    CSS_VALUE_COMMA = 2,
    CSS_VALUE_AUTO = 3,     // catalogue "{auto}"
    CSS_VALUE_INHERIT = 4,  // catalogue "{inherit}"
    CSS_VALUE_NUMBER = 6,   // a number without one of the units below; catalogue "{unit}"
    CSS_VALUE_CM = 7,
    CSS_VALUE_EM = 8,
    CSS_VALUE_EX = 9,
    CSS_VALUE_IN = 10,
    CSS_VALUE_MM = 11,
    CSS_VALUE_PC = 12,
    CSS_VALUE_PERCENT = 13,
    CSS_VALUE_PT = 14,
    CSS_VALUE_PX = 15,
    CSS_VALUE_URL = 17,
    CSS_VALUE_COLOR = 19,  // catalogue "{color}"
    CSS_VALUE_HASH_COLOR = 20,
    CSS_VALUE_RGB = 21,
    CSS_VALUE_RGBA = 22,
    CSS_VALUE_TRANSPARENT = 23,
    CSS_VALUE_NAMED_COLOR = 24,
    CSS_VALUE_WORD = 26,
};

inline bool IsCssColorKind(int32_t kind) {
    return kind >= CSS_VALUE_COLOR && kind <= CSS_VALUE_NAMED_COLOR;
}

struct css_attribute_part_tag {
    int32_t type = CSS_VALUE_WORD;
    std::string text;
    // Catalogue tokens: the pattern's argument. Value tokens of kind 6: a unit that is none
    // of the nine known ones, kept as written (for example "rem" or "s"); numbers, '#' colours,
    // rgb(), rgba() and url(): a backslash hack written right after them (as in "1px\9").
    std::string arg;
};

// Empties tokens and fills it with the tokens of text; colours may be null.
void TokenizeCssValue(const std::string& text, std::vector<css_attribute_part_tag*>& tokens,
                      const CssColorList* colors);
void ClearCssValueTokens(std::vector<css_attribute_part_tag*>& tokens);

// Space, TAB, LF, VT and CR (form feed is not a blank).
inline bool IsCssBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\r';
}

// Moves pos past blanks; true when a character remains.
bool SkipCssBlanks(const std::string& text, size_t& pos);
