#include "core/base/XmlNesting.h"

#include <algorithm>
#include <cstring>

namespace base {

namespace {

// Reads text the way TinyXML's parser does, step for step, with a counter where the parser
// recurses. Wherever the parser would stop with an error, the scan stops too: what it measured so
// far is all the parser can have descended.
class CNestingScan {
public:
    explicit CNestingScan(const std::string& text) : m_text(text) {}

    size_t Run() {
        size_t i = 0;
        if (At(0) == '\xEF' && At(1) == '\xBB' && At(2) == '\xBF') {
            m_utf8 = true;
            m_encodingKnown = true;
        }
        for (i = SkipBlanks(i); At(i) == '<';) {
            if (IsDeclaration(i)) {
                std::string encoding;
                if (!Declaration(i, m_encodingKnown ? nullptr : &encoding))
                    break;
                if (!m_encodingKnown) {
                    // A declaration without an encoding, or one naming UTF-8, reads what follows
                    // as UTF-8; any other encoding byte by byte.
                    encoding.resize(std::strlen(encoding.c_str()));
                    m_utf8 = encoding.empty() || StartsNoCase(encoding, 0, "utf-8") ||
                             StartsNoCase(encoding, 0, "utf8");
                    m_encodingKnown = true;
                }
            } else if (IsElementStart(i)) {
                if (!Element(i))
                    break;
            } else if (!OtherNode(i)) {
                break;
            }
            i = SkipBlanks(i);
        }
        return m_deepest;
    }

private:
    static constexpr size_t kStop = std::string::npos;

    // The byte at i; the text ends at its size as at a NUL (the parser reads it from a buffer
    // padded with NULs).
    char At(size_t i) const { return i < m_text.size() ? m_text[i] : '\0'; }
    unsigned char Byte(size_t i) const { return static_cast<unsigned char>(At(i)); }

    static bool IsBlank(unsigned char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    }
    // Every byte above the ASCII letters counts as a letter.
    static bool IsLetter(unsigned char c) {
        return c >= 127 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }
    static bool IsNameByte(unsigned char c) {
        return IsLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.' || c == ':';
    }
    static unsigned char Lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

    bool Starts(size_t i, const char* prefix) const {
        for (size_t k = 0; prefix[k]; ++k)
            if (At(i + k) != prefix[k])
                return false;
        return true;
    }
    static bool StartsNoCase(const std::string& text, size_t i, const char* prefix) {
        for (size_t k = 0; prefix[k]; ++k) {
            if (i + k >= text.size() || text[i + k] == '\0' ||
                Lower(static_cast<unsigned char>(text[i + k])) != static_cast<unsigned char>(prefix[k]))
                return false;
        }
        return true;
    }

    // Blanks; in UTF-8 also byte-order marks and the two non-characters EF BF BE and EF BF BF.
    size_t SkipBlanks(size_t i) const {
        for (;;) {
            if (m_utf8 && Byte(i) == 0xEF &&
                ((Byte(i + 1) == 0xBB && Byte(i + 2) == 0xBF) ||
                 (Byte(i + 1) == 0xBF && (Byte(i + 2) == 0xBE || Byte(i + 2) == 0xBF)))) {
                i += 3;
                continue;
            }
            if (At(i) == '\0' || !IsBlank(Byte(i)))
                return i;
            ++i;
        }
    }

    // The end of the bytes at i outside a NUL: in UTF-8 a lead byte takes its whole sequence,
    // whatever follows it; '&' may start a character reference.
    size_t NextChar(size_t i, std::string* out) const {
        const unsigned char c = Byte(i);
        size_t length = 1;
        if (m_utf8)
            length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 1;
        if (length > 1)
            return i + length;
        if (c == '&')
            return Reference(i, out);
        if (out)
            *out += static_cast<char>(c);
        return i + 1;
    }

    // "&#digits;" and "&#xhex;" take everything up to the next ';' when only digits stand
    // between it and the nearest '#' (or 'x') before it; other digits there end the parse.
    size_t Reference(size_t i, std::string* out) const {
        if (At(i + 1) != '#' || At(i + 2) == '\0') {
            if (out)
                *out += '&';
            return i + 1;
        }
        const bool hex = At(i + 2) == 'x';
        if (hex && At(i + 3) == '\0')
            return kStop;
        size_t semicolon = hex ? i + 3 : i + 2;
        while (At(semicolon) != '\0' && At(semicolon) != ';')
            ++semicolon;
        if (At(semicolon) != ';')
            return kStop;
        unsigned long value = 0, scale = 1;
        for (size_t k = semicolon - 1; At(k) != (hex ? 'x' : '#'); --k) {
            const unsigned char c = Byte(k);
            unsigned digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                return kStop;
            value += scale * digit;
            scale *= hex ? 16 : 10;
        }
        if (out)
            *out += static_cast<char>(value);
        return semicolon + 1;
    }

    // Text up to the end character, which it passes; kStop when the text ends first.
    size_t TextUntil(size_t i, char end, std::string* out) const {
        while (i != kStop && At(i) != '\0' && At(i) != end)
            i = NextChar(i, out);
        return i == kStop || At(i) == '\0' ? kStop : i + 1;
    }

    size_t SkipPast(size_t i, const char* end) const {
        for (; At(i) != '\0'; ++i)
            if (Starts(i, end))
                return i + std::strlen(end);
        return kStop;
    }

    size_t Name(size_t i) const {
        if (!IsLetter(Byte(i)) && At(i) != '_')
            return kStop;
        while (At(i) != '\0' && IsNameByte(Byte(i)))
            ++i;
        return i;
    }

    // name = "value", 'value' or a value without quotes; kStop where the parser fails.
    size_t Attribute(size_t i, std::string* value) const {
        i = Name(SkipBlanks(i));
        if (i == kStop || At(i) == '\0')
            return kStop;
        i = SkipBlanks(i);
        if (At(i) != '=')
            return kStop;
        i = SkipBlanks(i + 1);
        const char quote = At(i);
        if (quote == '\0')
            return kStop;
        if (quote == '"' || quote == '\'')
            return TextUntil(i + 1, quote, value);
        for (; At(i) != '\0' && !IsBlank(Byte(i)) && At(i) != '/' && At(i) != '>'; ++i) {
            if (At(i) == '"' || At(i) == '\'')
                return kStop;
            if (value)
                *value += At(i);
        }
        return i;
    }

    bool IsDeclaration(size_t i) const { return StartsNoCase(m_text, i, "<?xml"); }
    bool IsElementStart(size_t i) const { return IsLetter(Byte(i + 1)) || At(i + 1) == '_'; }

    // "<?xml" and its version, encoding and standalone up to the first '>' outside their values.
    bool Declaration(size_t& i, std::string* encoding) const {
        i += 5;
        while (At(i) != '\0') {
            if (At(i) == '>') {
                ++i;
                return true;
            }
            i = SkipBlanks(i);
            std::string value;
            const bool isEncoding = StartsNoCase(m_text, i, "encoding");
            if (StartsNoCase(m_text, i, "version") || isEncoding || StartsNoCase(m_text, i, "standalone")) {
                i = Attribute(i, isEncoding && encoding ? &value : nullptr);
                if (i == kStop)
                    return false;
                if (isEncoding && encoding)
                    *encoding = value;
            } else {
                while (At(i) != '\0' && At(i) != '>' && !IsBlank(Byte(i)))
                    ++i;
            }
        }
        return false;
    }

    // Comments, CDATA sections and other markup ("<!...>", "<?...>", a '<' before no name):
    // nothing nests in them.
    bool OtherNode(size_t& i) const {
        if (Starts(i, "<!--"))
            i = SkipPast(i + 4, "-->");
        else if (Starts(i, "<![CDATA["))
            i = SkipPast(i + 9, "]]>");
        else
            i = SkipPast(i + 1, ">");
        return i != kStop;
    }

    // An element and everything in it, without recursion: depth counts the open elements.
    bool Element(size_t& i) {
        size_t depth = 0;
        for (;;) {
            // A start tag at i.
            m_deepest = std::max(m_deepest, ++depth);
            i = Name(SkipBlanks(i + 1));
            if (i == kStop || At(i) == '\0')
                return false;
            for (;;) {
                i = SkipBlanks(i);
                if (At(i) == '\0')
                    return false;
                if (At(i) == '/') {
                    if (At(i + 1) != '>')
                        return false;
                    i += 2;
                    --depth;
                    break;
                }
                if (At(i) == '>') {
                    ++i;
                    break;
                }
                i = Attribute(i, nullptr);
                if (i == kStop || At(i) == '\0')
                    return false;
            }
            if (depth == 0)
                return true;
            // The content of the innermost open element, until a child element starts.
            bool child = false;
            while (!child) {
                i = SkipBlanks(i);
                if (At(i) == '\0')
                    return false;
                if (At(i) != '<') {
                    i = TextUntil(i, '<', nullptr);
                    if (i == kStop)
                        return false;
                    --i;  // the '<' stays
                } else if (At(i + 1) == '/') {
                    // An end tag: the parser closes the element with it or fails.
                    i = SkipPast(i + 2, ">");
                    if (i == kStop)
                        return false;
                    if (--depth == 0)
                        return true;
                } else if (IsDeclaration(i)) {
                    if (!Declaration(i, nullptr))
                        return false;
                } else if (IsElementStart(i)) {
                    child = true;
                } else if (!OtherNode(i)) {
                    return false;
                }
            }
        }
    }

    const std::string& m_text;
    bool m_utf8 = false;
    bool m_encodingKnown = false;
    size_t m_deepest = 0;
};

}  // namespace

size_t XmlNestingDepth(const std::string& text) {
    return CNestingScan(text).Run();
}

}  // namespace base
