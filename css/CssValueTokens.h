// Typed tokens of a declaration's value; the property catalogue uses the same record for
// its value patterns.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "css/CssString.h"

struct CssColorList;
class CssTextOut;
class CssSinkOut;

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

// A declaration's tokens, read from its value text when they are first asked for (until then
// the record holds none). Behaves as the vector of owned tokens it holds, and converts to it.
// Reading is lazy also through a const list, which then changes: a list is not to be read from
// two threads at once. Only CssDeclarationValue holds one: the list reads the value beside it.
class CssValueTokenList {
public:
    using Vector = std::vector<css_attribute_part_tag*>;

    ~CssValueTokenList();
    CssValueTokenList(const CssValueTokenList&) = delete;
    CssValueTokenList& operator=(const CssValueTokenList&) = delete;

    // Frees the tokens; those of the value beside the list are read on first use, named colours
    // told by colors (which may be null, and must outlive the list or the next change).
    void Defer(const CssColorList* colors);
    // The text whose tokens are still to be read; null once they are.
    const CssString* DeferredText() const;

    // The tokens, read first when they are still deferred.
    Vector& Tokens() const;
    // Calls found with the kind and text of each colour token, as Tokens() gives them; tokens
    // still deferred are scanned from the text and stay deferred (nothing is kept).
    void VisitColours(const std::function<void(int32_t kind, std::string_view text)>& found) const;
    operator Vector&() { return Tokens(); }
    operator const Vector&() const { return Tokens(); }
    // Replaces the pointers without freeing the tokens held before, as a vector's assignment does.
    CssValueTokenList& operator=(std::initializer_list<css_attribute_part_tag*> tokens) {
        Held() = tokens;
        return *this;
    }
    CssValueTokenList& operator=(const Vector& tokens) {
        Held() = tokens;
        return *this;
    }
    CssValueTokenList& operator=(Vector&& tokens) {
        Held() = std::move(tokens);
        return *this;
    }

    size_t size() const { return Tokens().size(); }
    bool empty() const { return Tokens().empty(); }
    css_attribute_part_tag*& operator[](size_t i) { return Tokens()[i]; }
    css_attribute_part_tag* operator[](size_t i) const { return Tokens()[i]; }
    css_attribute_part_tag*& at(size_t i) { return Tokens().at(i); }
    css_attribute_part_tag* at(size_t i) const { return Tokens().at(i); }
    css_attribute_part_tag*& front() { return Tokens().front(); }
    css_attribute_part_tag* front() const { return Tokens().front(); }
    css_attribute_part_tag*& back() { return Tokens().back(); }
    css_attribute_part_tag* back() const { return Tokens().back(); }
    Vector::iterator begin() { return Tokens().begin(); }
    Vector::iterator end() { return Tokens().end(); }
    Vector::const_iterator begin() const { return Tokens().cbegin(); }
    Vector::const_iterator end() const { return Tokens().cend(); }
    void push_back(css_attribute_part_tag* token) { Tokens().push_back(token); }
    Vector::iterator insert(Vector::const_iterator at, css_attribute_part_tag* token) {
        return Tokens().insert(at, token);
    }
    Vector::iterator erase(Vector::const_iterator at) { return Tokens().erase(at); }
    Vector::iterator erase(Vector::const_iterator from, Vector::const_iterator to) {
        return Tokens().erase(from, to);
    }
    // Drops the pointers without freeing them, as a vector's clear does.
    void clear() { Held().clear(); }

private:
    friend struct CssDeclarationValue;
    CssValueTokenList() = default;

    // The vector, made when missing, without reading deferred tokens (they are dropped).
    Vector& Held();
    const CssString& Source() const;

    static constexpr uintptr_t kDeferred = 1;
    // The owned vector of owned tokens, or, with kDeferred set, the colour list (or null) the
    // tokens still to be read are to be told with; 0 while there are none.
    mutable uintptr_t m_held = 0;
};

// A declaration's value text and its tokens. The list is the first member of this
// standard-layout record, so that it reaches the text it reads through its own address.
struct CssDeclarationValue {
    CssValueTokenList parts;  // owned; read from value when first used
    CssString value;          // trimmed, as read
};

static_assert(std::is_standard_layout<CssDeclarationValue>::value, "the token list finds its value");

// Empties tokens and fills it with the tokens of text; colours may be null.
void TokenizeCssValue(std::string_view text, std::vector<css_attribute_part_tag*>& tokens,
                      const CssColorList* colors);
void ClearCssValueTokens(std::vector<css_attribute_part_tag*>& tokens);

// Appends the tokens of value as the writer writes them (each formatted, one blank between),
// without building them.
void AppendCssValueText(std::string_view value, CssTextOut& out);
void AppendCssValueText(std::string_view value, CssSinkOut& out);
// Appends one token written out: its text with its kind's form and argument.
void AppendCssValueTokenText(CssTextOut& out, int32_t kind, std::string_view text, std::string_view arg);
void AppendCssValueTokenText(CssSinkOut& out, int32_t kind, std::string_view text, std::string_view arg);

// Space, TAB, LF, VT and CR (form feed is not a blank).
inline bool IsCssBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\r';
}

// Whether a comment ("/*") begins at pos.
inline bool AtCssComment(std::string_view text, size_t pos) {
    return pos + 1 < text.size() && text[pos] == '/' && text[pos + 1] == '*';
}

// Past the comment that begins at pos: after its "*/", or at the end of the text when it is
// never closed.
inline size_t SkipCssComment(std::string_view text, size_t pos) {
    const size_t close = text.find("*/", pos + 2);
    return close == std::string_view::npos ? text.size() : close + 2;
}

// Moves pos past blanks; true when a character remains.
inline bool SkipCssBlanks(std::string_view text, size_t& pos) {
    while (pos < text.size() && IsCssBlank(text[pos]))
        ++pos;
    return pos < text.size();
}
