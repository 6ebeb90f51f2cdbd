#include "css/CssValueTokens.h"

#include "core/base/StringHelpers.h"
#include "css/CssColors.h"

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool StartsNoCase(const std::string& text, size_t pos, const char* prefix) {
    for (size_t k = 0; prefix[k]; ++k) {
        if (pos + k >= text.size())
            return false;
        char c = text[pos + k];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[k])
            return false;
    }
    return true;
}

// End of a word starting at pos: the first blank or ',' outside quotes, or the end.
size_t WordEnd(const std::string& text, size_t pos) {
    char quote = 0;
    size_t i = pos;
    while (i < text.size()) {
        const char c = text[i];
        if (quote) {
            if (c == '\\' && i + 1 < text.size()) {
                i += 2;
                continue;
            }
            if (c == quote)
                quote = 0;
        } else if (IsCssBlank(c) || c == ',') {
            break;
        } else if (c == '"' || c == '\'') {
            quote = c;
        }
        ++i;
    }
    return i;
}

// The first ')' outside quotes at or after pos; npos when none.
size_t CloseParen(const std::string& text, size_t pos, bool quotes) {
    char quote = 0;
    for (size_t i = pos; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == '\\') {
                ++i;
            } else if (c == quote) {
                quote = 0;
            }
        } else if (quotes && (c == '"' || c == '\'')) {
            quote = c;
        } else if (c == ')') {
            return i;
        }
    }
    return std::string::npos;
}

// Removes every space outside quotes.
std::string RemoveSpaces(const std::string& text) {
    std::string out;
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == '\\' && i + 1 < text.size()) {
                out += c;
                out += text[++i];
                continue;
            }
            if (c == quote)
                quote = 0;
        } else if (c == ' ') {
            continue;
        } else if (c == '"' || c == '\'') {
            quote = c;
        }
        out += c;
    }
    return out;
}

// Runs of blanks outside quotes become one space; the ends are trimmed.
std::string CollapseBlanks(const std::string& text) {
    std::string out;
    char quote = 0;
    bool pending = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!quote && IsCssBlank(c)) {
            pending = true;
            continue;
        }
        if (pending && !out.empty())
            out += ' ';
        pending = false;
        if (quote) {
            if (c == '\\' && i + 1 < text.size()) {
                out += c;
                out += text[++i];
                continue;
            }
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        }
        out += c;
    }
    return out;
}

struct UnitName {
    const char* name;
    int32_t kind;
};

constexpr UnitName kUnits[] = {{"cm", CSS_VALUE_CM}, {"em", CSS_VALUE_EM}, {"ex", CSS_VALUE_EX},
                               {"in", CSS_VALUE_IN}, {"mm", CSS_VALUE_MM}, {"pc", CSS_VALUE_PC},
                               {"pt", CSS_VALUE_PT}, {"px", CSS_VALUE_PX}};

}  // namespace

bool SkipCssBlanks(const std::string& text, size_t& pos) {
    while (pos < text.size() && IsCssBlank(text[pos]))
        ++pos;
    return pos < text.size();
}

void ClearCssValueTokens(std::vector<css_attribute_part_tag*>& tokens) {
    for (auto* t : tokens)
        delete t;
    tokens.clear();
}

void TokenizeCssValue(const std::string& text, std::vector<css_attribute_part_tag*>& tokens,
                      const CssColorList* colors) {
    ClearCssValueTokens(tokens);
    auto add = [&tokens](int32_t kind, std::string t, std::string arg = std::string()) {
        tokens.push_back(new css_attribute_part_tag{kind, std::move(t), std::move(arg)});
    };
    auto word = [&](size_t start, size_t end) {
        std::string w = text.substr(start, end - start);
        const int32_t kind = FindCssColor(colors, w, true) ? CSS_VALUE_NAMED_COLOR : CSS_VALUE_WORD;
        add(kind, std::move(w));
    };
    const size_t n = text.size();
    size_t i = 0;
    while (SkipCssBlanks(text, i)) {
        const char c = text[i];
        if (c == ',') {
            add(CSS_VALUE_COMMA, ",");
            ++i;
        } else if (c == '#') {
            size_t j = i + 1;
            while (j < n && (IsLetter(text[j]) || IsDigit(text[j])))
                ++j;
            add(CSS_VALUE_HASH_COLOR, text.substr(i + 1, j - i - 1));
            i = j;
        } else if (StartsNoCase(text, i, "rgb")) {
            const bool alpha = StartsNoCase(text, i, "rgba");
            size_t j = i + (alpha ? 4 : 3);
            if (!SkipCssBlanks(text, j)) {
                // A bare "rgb" at the end stays a word.
                word(i, WordEnd(text, i));
                i = WordEnd(text, i);
                continue;
            }
            const bool paren = text[j] == '(';
            if (paren)
                ++j;
            const size_t close = CloseParen(text, j, false);
            const size_t end = close == std::string::npos ? n : close;
            const std::string inside = text.substr(j, end - j);
            const size_t next = close == std::string::npos ? n : close + 1;
            // Without its '(' the text is kept as written, so that writing does not add one.
            add(alpha ? CSS_VALUE_RGBA : CSS_VALUE_RGB,
                inside.find(',') != std::string::npos ? RemoveSpaces(inside) : CollapseBlanks(inside),
                paren ? std::string() : text.substr(i, next - i));
            i = next;
        } else if (StartsNoCase(text, i, "transparent")) {
            add(CSS_VALUE_TRANSPARENT, text.substr(i, 11));
            i += 11;
        } else if (StartsNoCase(text, i, "url")) {
            size_t j = i + 3;
            if (!SkipCssBlanks(text, j) || text[j] != '(') {
                const size_t end = WordEnd(text, i);
                word(i, end);
                i = end;
                continue;
            }
            const size_t close = CloseParen(text, j + 1, true);
            if (close == std::string::npos) {
                // An unclosed url( keeps the rest of the value as it stands.
                add(CSS_VALUE_WORD, text.substr(i));
                i = n;
                continue;
            }
            add(CSS_VALUE_URL, RemoveSpaces(text.substr(j + 1, close - j - 1)));
            i = close + 1;
        } else if (IsDigit(c) || (c == '-' && i + 1 < n && IsDigit(text[i + 1]))) {
            size_t j = i + 1;
            while (j < n && (IsDigit(text[j]) || text[j] == '.'))
                ++j;
            std::string number = text.substr(i, j - i);
            if (j < n && text[j] == '%') {
                add(CSS_VALUE_PERCENT, std::move(number));
                i = j + 1;
                continue;
            }
            size_t k = j;
            while (k < n && IsLetter(text[k]))
                ++k;
            int32_t kind = CSS_VALUE_NUMBER;
            std::string unit = base::ToLowerCopy(text.substr(j, k - j));
            for (const auto& u : kUnits)
                if (unit == u.name)
                    kind = u.kind;
            if (kind == CSS_VALUE_NUMBER && k > j) {
                // Another unit travels verbatim with the number, up to the next blank or ','.
                k = j;
                while (k < n && !IsCssBlank(text[k]) && text[k] != ',')
                    ++k;
                add(kind, std::move(number), text.substr(j, k - j));
            } else {
                add(kind, std::move(number));
            }
            i = k;
        } else {
            const size_t end = WordEnd(text, i);
            word(i, end);
            i = end;
        }
    }
}
