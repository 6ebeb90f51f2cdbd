/*
 * Splits a declaration's value text into typed tokens: commas, '#' colours, rgb() and rgba(),
 * transparent, url(), numbers with or without a unit or '%', and words. A single scanner,
 * ScanCssValue, reports each token as a kind, a view of its text and an argument. TokenizeCssValue
 * builds owned records from it, AppendValueText writes the tokens straight to a CssTextOut or
 * CssSinkOut, and VisitColours picks out colour kinds. CssValueTokenList keeps one tagged word:
 * either an owned token vector, or, with the low bit set, the colour list that deferred tokens
 * will be read with. Tokens() turns the deferred state into a vector on first use, and Defer()
 * frees any vector and goes back to the deferred state.
 */
#include "css/CssValueTokens.h"

#include <string_view>

#include "core/base/StringHelpers.h"
#include "css/CssColors.h"
#include "css/CssString.h"
#include "css/CssTextOut.h"
#include "css/CssTextSink.h"

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Only the text is lowered, so prefix must be written in lowercase; "RGBa" then matches "rgba".
bool StartsNoCase(std::string_view text, size_t pos, const char* prefix) {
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

// End of a word starting at pos: the first blank or ',' outside quotes, comments and escapes
// (as in "Foo\\ Bar" or "a\\,b"), or the end.
size_t WordEnd(std::string_view text, size_t pos) {
    // Characters outside this set can neither end a word nor change the quote state, so the inner
    // loop passes over them in bulk.
    static constexpr CssCharSet kMarks(" \t\n\v\r,\"'\\/");
    char quote = 0;
    size_t i = pos;
    while (i < text.size()) {
        if (!quote) {
            while (i < text.size() && !kMarks(text[i]))
                ++i;
            if (i == text.size())
                break;
        }
        const char c = text[i];
        if (quote) {
            // Inside quotes a backslash takes the next character with it, so an escaped quote does
            // not close the string.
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
        } else if (c == '\\' && i + 1 < text.size()) {
            // This step and the shared ++i below pass both the backslash and the escaped
            // character, so in "a\\,b" the comma does not end the word.
            ++i;
        } else if (AtCssComment(text, i)) {
            i = SkipCssComment(text, i);
            continue;
        }
        ++i;
    }
    return i;
}

// The first ')' outside quotes at or after pos; npos when none.
size_t CloseParen(std::string_view text, size_t pos, bool quotes) {
    // With quotes false, as for rgb(), quote characters start no string, and a ')' between them
    // still closes.
    static constexpr CssCharSet kMarks(")\"'\\");
    char quote = 0;
    for (size_t i = pos; i < text.size(); ++i) {
        while (i < text.size() && !kMarks(text[i]))
            ++i;
        if (i == text.size())
            break;
        const char c = text[i];
        if (quote) {
            if (c == '\\') {
                // This step and the loop's ++i together pass the escaped character, so an escaped
                // quote or ')' inside a string is ignored.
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

// True for the '-' in "1px - 2px", which has a blank on each side; false for the '-' in "1px
// -2px", which has no blank after it.
bool IsSumOperator(std::string_view text, size_t at) {
    return at < text.size() && (text[at] == '+' || text[at] == '-') && at > 0 && IsCssBlank(text[at - 1]) &&
           at + 1 < text.size() && IsCssBlank(text[at + 1]);
}

// Removes every space outside quotes and escapes, except that inside a nested function (a math function
// such as calc()) a '+' or '-' with blanks on both sides keeps one space on each side.
std::string RemoveSpaces(std::string_view text) {
    // Only the space character counts as a blank here; tabs and line breaks pass through in the
    // plain runs.
    static constexpr CssCharSet kOutside(" \"'()\\");
    static constexpr CssCharSet kQuoted("\\\"'");
    std::string out;
    out.reserve(text.size());
    char quote = 0;
    int depth = 0;
    size_t i = 0;
    while (i < text.size()) {
        // A run of characters that change nothing goes in whole.
        const CssCharSet& marks = quote ? kQuoted : kOutside;
        size_t run = i;
        while (run < text.size() && !marks(text[run]))
            ++run;
        out.append(text.data() + i, run - i);
        i = run;
        if (i == text.size())
            break;
        const char c = text[i];
        if (!quote && c == '\\' && i + 1 < text.size()) {
            // An escaped character (a blank, a quote) is kept as it is.
            out += c;
            out += text[i + 1];
            i += 2;
            continue;
        }
        if (quote) {
            if (c == '\\' && i + 1 < text.size()) {
                out += c;
                out += text[i + 1];
                i += 2;
                continue;
            }
            if (c == quote)
                quote = 0;
        } else if (c == ' ') {
            size_t end = i;
            while (end < text.size() && text[end] == ' ')
                ++end;
            // A space run is kept as one space when it stands just before a sum operator or just
            // after one. For example, "calc(1px  +  2px)" becomes "calc(1px + 2px)", while "a , b"
            // at depth 0 becomes "a,b".
            if (depth > 0 && (IsSumOperator(text, end) || (i > 0 && IsSumOperator(text, i - 1))))
                out += ' ';
            i = end;
            continue;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')' && depth > 0) {
            --depth;
        }
        out += c;
        ++i;
    }
    return out;
}

// Characters that continue a CSS name (an escape included).
bool IsNameChar(char c) {
    // Bytes of 0x80 and above count as name characters, so any non-ASCII character continues a
    // name.
    return IsLetter(c) || IsDigit(c) || c == '-' || c == '_' || c == '\\' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// Whether a name of length letters at pos is followed, after any blanks, by its '('.
bool FollowedByParen(std::string_view text, size_t pos, size_t length) {
    size_t j = pos + length;
    // Blanks may stand between the name and its parenthesis, as in "rgb (".
    return SkipCssBlanks(text, j) && text[j] == '(';
}

// A backslash hack written right after a token (as in "1px\\9"): the text up to the next
// blank or ',', empty when there is none.
std::string_view HackSuffix(std::string_view text, size_t& pos) {
    // A suffix is taken only when a backslash follows the token directly; pos is left unchanged
    // when there is none.
    if (pos >= text.size() || text[pos] != '\\')
        return std::string_view();
    const size_t end = WordEnd(text, pos);
    const std::string_view suffix(text.data() + pos, end - pos);
    pos = end;
    return suffix;
}

// Runs of blanks outside quotes and escapes become one space; the ends are trimmed. An escaped
// character (a blank, a line break) is kept as it is, so that the escape still ends where it did.
std::string CollapseBlanks(std::string_view text) {
    std::string out;
    char quote = 0;
    bool pending = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!quote && IsCssBlank(c)) {
            pending = true;
            continue;
        }
        // The pending space is written only once something has been output and the next character
        // is not a blank. So leading and trailing blanks vanish: "  1   2  " becomes "1 2".
        if (pending && !out.empty())
            out += ' ';
        pending = false;
        // Escapes are handled whether or not a string is open, so an escaped quote inside a string
        // does not close it.
        if (c == '\\' && i + 1 < text.size()) {
            out += c;
            out += text[++i];
            continue;
        }
        if (quote) {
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

// Each entry's kind must match the position of its name in AppendTokenText's kUnitNames, which is
// indexed by kind - CSS_VALUE_CM.
constexpr UnitName kUnits[] = {{"cm", CSS_VALUE_CM}, {"em", CSS_VALUE_EM}, {"ex", CSS_VALUE_EX},
                               {"in", CSS_VALUE_IN}, {"mm", CSS_VALUE_MM}, {"pc", CSS_VALUE_PC},
                               {"pt", CSS_VALUE_PT}, {"px", CSS_VALUE_PX}};

}  // namespace

void ClearCssValueTokens(std::vector<css_attribute_part_tag*>& tokens) {
    // The vector owns its tokens: each one is deleted, and the vector is then emptied so that no
    // dangling pointers remain.
    for (auto* t : tokens)
        delete t;
    tokens.clear();
}

namespace {

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Calls emit(kind, text, arg) for each token of text in order. Words come as CSS_VALUE_WORD:
// telling named colours apart is left to the caller.
template <class Emit>
void ScanCssValue(std::string_view text, Emit&& emit) {
    auto view = [&text](size_t start, size_t end) {
        return std::string_view(text.data() + start, end - start);
    };
    const size_t n = text.size();
    size_t i = 0;
    // SkipCssBlanks both moves past blanks and tells whether any text is left, so each pass starts
    // on a token's first character.
    while (SkipCssBlanks(text, i)) {
        const char c = text[i];
        if (c == ',') {
            emit(CSS_VALUE_COMMA, std::string_view(","), std::string_view());
            ++i;
        } else if (c == '#') {
            // Letters and digits of any kind are taken, so "#fff" gives the text "fff"; the
            // characters are not checked as hexadecimal.
            size_t j = i + 1;
            while (j < n && (IsLetter(text[j]) || IsDigit(text[j])))
                ++j;
            const std::string_view digits = view(i + 1, j);
            emit(CSS_VALUE_HASH_COLOR, digits, HackSuffix(text, j));
            i = j;
        } else if ((c == 'r' || c == 'R') &&
                   ((StartsNoCase(text, i, "rgba") && FollowedByParen(text, i, 4)) ||
                    (StartsNoCase(text, i, "rgb") && FollowedByParen(text, i, 3)))) {
            // "rgba(" fails the three-letter test, because its fourth character is 'a' and not
            // '('. That is why alpha alone decides which of the two matched.
            const bool alpha = StartsNoCase(text, i, "rgba") && FollowedByParen(text, i, 4);
            size_t j = i + (alpha ? 4 : 3);
            SkipCssBlanks(text, j);
            ++j;  // the '('
            const size_t close = CloseParen(text, j, false);
            // For an unclosed parenthesis, the arguments run to the end of the text.
            const size_t end = close == std::string::npos ? n : close;
            const std::string_view inside = text.substr(j, end - j);
            size_t next = close == std::string::npos ? n : close + 1;
            // Arguments with commas lose all their spaces, so "rgb(1, 2, 3)" gives "1,2,3".
            // Arguments without commas only have their blanks collapsed, so "1  2 3 / 50%" gives
            // "1 2 3 / 50%".
            const std::string args =
                inside.find(',') != std::string::npos ? RemoveSpaces(inside) : CollapseBlanks(inside);
            const std::string_view hack = HackSuffix(text, next);
            emit(alpha ? CSS_VALUE_RGBA : CSS_VALUE_RGB, std::string_view(args), hack);
            i = next;
        } else if ((c == 't' || c == 'T') && StartsNoCase(text, i, "transparent") &&
                   (i + 11 >= n || (!IsNameChar(text[i + 11]) && text[i + 11] != '('))) {
            emit(CSS_VALUE_TRANSPARENT, view(i, i + 11), std::string_view());
            i += 11;
        } else if ((c == 'u' || c == 'U') && StartsNoCase(text, i, "url") && FollowedByParen(text, i, 3)) {
            size_t j = i + 3;
            SkipCssBlanks(text, j);
            // j is at the '(' and the search starts after it. Quotes count here, so a ')' inside a
            // quoted address does not close it.
            size_t close = CloseParen(text, j + 1, true);
            if (close == std::string::npos) {
                // An unclosed url( keeps the rest of the value as it stands.
                emit(CSS_VALUE_WORD, view(i, n), std::string_view());
                i = n;
                continue;
            }
            // Most addresses hold no space: they are read in place, not copied (a data: address
            // may be megabytes long).
            std::string_view inside = text.substr(j + 1, close - j - 1);
            // spaced is declared in this scope so that inside, which may point into it, stays
            // valid through the emit call.
            std::string spaced;
            if (inside.find(' ') != std::string_view::npos) {
                spaced = RemoveSpaces(inside);
                inside = spaced;
            }
            // The step past ')' puts close where a hack suffix would begin.
            ++close;
            const std::string_view hack = HackSuffix(text, close);
            emit(CSS_VALUE_URL, inside, hack);
            i = close;
        } else if (IsDigit(c) || (c == '-' && i + 1 < n && IsDigit(text[i + 1]))) {
            size_t j = i + 1;
            while (j < n && (IsDigit(text[j]) || text[j] == '.'))
                ++j;
            const std::string_view number = view(i, j);
            if (j < n && text[j] == '%') {
                ++j;
                emit(CSS_VALUE_PERCENT, number, HackSuffix(text, j));
                i = j;
                continue;
            }
            size_t k = j;
            while (k < n && IsLetter(text[k]))
                ++k;
            int32_t kind = CSS_VALUE_NUMBER;
            // Only a two-letter suffix is compared with the known units, case-insensitively: "1PX"
            // gives CSS_VALUE_PX, while "1rem" stays CSS_VALUE_NUMBER.
            if (k - j == 2) {
                const char a = LowerAscii(text[j]), b = LowerAscii(text[j + 1]);
                for (const auto& u : kUnits)
                    if (a == u.name[0] && b == u.name[1])
                        kind = u.kind;
            }
            if (kind == CSS_VALUE_NUMBER && k > j) {
                // Another unit travels verbatim with the number, up to the next blank or ','.
                k = WordEnd(text, j);
                emit(kind, number, view(j, k));
            } else {
                emit(kind, number, HackSuffix(text, k));
            }
            i = k;
        } else {
            // WordEnd respects quotes, so a quoted string with blanks in it comes out as one word.
            const size_t end = WordEnd(text, i);
            emit(CSS_VALUE_WORD, view(i, end), std::string_view());
            i = end;
        }
    }
}

}  // namespace

void TokenizeCssValue(std::string_view text, std::vector<css_attribute_part_tag*>& tokens,
                      const CssColorList* colors) {
    ClearCssValueTokens(tokens);
    ScanCssValue(text, [&tokens, colors](int32_t kind, std::string_view t, std::string_view arg) {
        // The text is copied because t points into the scanned text, which the token must not
        // depend on.
        std::string word(t);
        // Only words that colors lists become named colours; every other kind is kept as the
        // scanner gave it.
        if (kind == CSS_VALUE_WORD && FindCssColor(colors, word, true))
            kind = CSS_VALUE_NAMED_COLOR;
        tokens.push_back(new css_attribute_part_tag{kind, std::move(word), std::string(arg)});
    });
}

namespace {

template <class Out>
void AppendTokenText(Out& out, int32_t kind, std::string_view text, std::string_view arg) {
    // Indexed by kind - CSS_VALUE_CM. For CSS_VALUE_PERCENT (13), 13 - 7 = 6 selects "%".
    static const char* const kUnitNames[] = {"cm", "em", "ex", "in", "mm", "pc", "%", "pt", "px"};
    // A number's or colour's argument is what was written right after it (another unit, a
    // backslash hack), kept as written.
    switch (kind) {
        case CSS_VALUE_COMMA:
            out += ',';
            return;
        case CSS_VALUE_NUMBER:
            out += text;
            out += arg;
            return;
        case CSS_VALUE_TRANSPARENT:
        case CSS_VALUE_NAMED_COLOR:
        case CSS_VALUE_WORD:  // as written, quotes included
            out += text;
            return;
        case CSS_VALUE_URL:
            // The address is written back in url() with the spaces that the scan removed left out;
            // any hack follows the ')'.
            out += "url(";
            out += text;
            out += ')';
            out += arg;
            return;
        case CSS_VALUE_HASH_COLOR:
            out += '#';
            out += text;
            out += arg;
            return;
        case CSS_VALUE_RGB:
            out += "rgb(";
            out += text;
            out += ')';
            out += arg;
            return;
        case CSS_VALUE_RGBA:
            out += "rgba(";
            out += text;
            out += ')';
            out += arg;
            return;
        default:
            // Kinds that appear neither in the cases above nor in the unit range write nothing.
            if (kind >= CSS_VALUE_CM && kind <= CSS_VALUE_PX) {
                out += text;
                out += kUnitNames[kind - CSS_VALUE_CM];
                out += arg;
            }
            return;
    }
}

template <class Out>
void AppendValueText(std::string_view value, Out& out) {
    bool first = true;
    ScanCssValue(value, [&out, &first](int32_t kind, std::string_view t, std::string_view arg) {
        // Each token is preceded by one blank except the first, commas included: "a,b" is written
        // as "a , b".
        if (!first)
            out += ' ';
        first = false;
        // The most frequent kinds here, the rest as AppendTokenText writes them.
        if (kind == CSS_VALUE_WORD) {
            out += t;
        } else if (kind == CSS_VALUE_COMMA) {
            out += ',';
        } else if (kind == CSS_VALUE_NUMBER) {
            out += t;
            out += arg;
        } else {
            AppendTokenText(out, kind, t, arg);
        }
    });
}

}  // namespace

void AppendCssValueTokenText(CssTextOut& out, int32_t kind, std::string_view text, std::string_view arg) {
    // Each of these overloads instantiates the template for its output type, so the sink versions
    // pass the pieces on instead of building one string.
    AppendTokenText(out, kind, text, arg);
}

void AppendCssValueTokenText(CssSinkOut& out, int32_t kind, std::string_view text, std::string_view arg) {
    AppendTokenText(out, kind, text, arg);
}

void AppendCssValueText(std::string_view value, CssTextOut& out) {
    AppendValueText(value, out);
}

void AppendCssValueText(std::string_view value, CssSinkOut& out) {
    AppendValueText(value, out);
}

CssValueTokenList::~CssValueTokenList() {
    // Defer frees any held vector; resetting m_held to 0 afterwards leaves the list in the empty
    // state.
    Defer(nullptr);
    m_held = 0;
}

const CssString& CssValueTokenList::Source() const {
    // The list is the first member of a standard-layout CssDeclarationValue: the two share an
    // address.
    return reinterpret_cast<const CssDeclarationValue*>(this)->value;
}

const CssString* CssValueTokenList::DeferredText() const {
    // Only in the deferred state does the value text still stand for tokens that have not been
    // read.
    return (m_held & kDeferred) ? &Source() : nullptr;
}

void CssValueTokenList::Defer(const CssColorList* colors) {
    // A word without the low bit set is the owned vector, and both it and its tokens are freed.
    // The deferred state owns nothing, so it needs no freeing.
    if (m_held && !(m_held & kDeferred)) {
        auto* tokens = reinterpret_cast<Vector*>(m_held);
        ClearCssValueTokens(*tokens);
        delete tokens;
    }
    // Even with a null colour list the word becomes 1, which keeps the deferred state apart from
    // the empty state, 0.
    m_held = reinterpret_cast<uintptr_t>(colors) | kDeferred;
}

CssValueTokenList::Vector& CssValueTokenList::Held() {
    // Deferred tokens are dropped, along with the colour list, and replaced by a new empty vector;
    // a vector already held is returned as it is.
    if (!m_held || (m_held & kDeferred))
        m_held = reinterpret_cast<uintptr_t>(new Vector);
    return *reinterpret_cast<Vector*>(m_held);
}

void CssValueTokenList::VisitColours(const std::function<void(int32_t, std::string_view)>& found) const {
    if (m_held & kDeferred) {
        const auto* colors = reinterpret_cast<const CssColorList*>(m_held & ~kDeferred);
        // The scan keeps nothing and leaves m_held unchanged, so the list stays deferred.
        ScanCssValue(
            Source().view(), [&found, colors](int32_t kind, std::string_view text, std::string_view) {
                // Without a colour list no word is taken as a named colour.
                if (kind == CSS_VALUE_WORD && colors && FindCssColor(colors, std::string(text), true))
                    kind = CSS_VALUE_NAMED_COLOR;
                if (IsCssColorKind(kind))
                    found(kind, text);
            });
        return;
    }
    // A list holding nothing, with m_held at 0, reports no colours.
    if (m_held)
        for (const css_attribute_part_tag* token : *reinterpret_cast<const Vector*>(m_held))
            if (IsCssColorKind(token->type))
                found(token->type, token->text);
}

CssValueTokenList::Vector& CssValueTokenList::Tokens() const {
    if (!m_held || (m_held & kDeferred)) {
        // The vector stays in the unique_ptr until tokenizing ends, so if TokenizeCssValue throws,
        // nothing leaks and the list stays deferred.
        auto tokens = std::make_unique<Vector>();
        if (m_held & kDeferred) {
            const auto* colors = reinterpret_cast<const CssColorList*>(m_held & ~kDeferred);
            TokenizeCssValue(Source().view(), *tokens, colors);
        }
        // m_held is mutable, which is what lets this const method replace it with the new vector.
        m_held = reinterpret_cast<uintptr_t>(tokens.release());
    }
    return *reinterpret_cast<Vector*>(m_held);
}
