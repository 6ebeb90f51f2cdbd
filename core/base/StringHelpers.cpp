/*
 * Helpers for narrow byte strings. Case mapping and trimming touch only ASCII, so UTF-8 sequences
 * are never split or changed. Conversion to and from wide text decodes UTF-8 and maps each byte
 * that is not part of a valid sequence to a private code point, which WideToAnsi turns back into
 * the same byte. The two validators share the UTF-8 rules but not the raw-byte exception. The URL
 * helpers work byte by byte, and GetElementText collects TinyXML text nodes.
 */
#include "core/base/StringHelpers.h"

#include <tinyxml.h>

namespace base {

namespace {

// For example, a lone byte 0xC3 becomes 0x10FFC3, and 0x10FFC3 - 0x10FF00 gives back 0xC3.
constexpr wchar_t kRawByteBase = 0x10FF00;  // raw byte b (0x80..0xFF) <-> kRawByteBase + b

// Length of the valid UTF-8 sequence at text[i] and its code point; 0 when invalid.
size_t DecodeUtf8(const std::string& text, size_t i, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    size_t len;
    char32_t min;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > text.size())
        return 0;
    for (size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // The minimum rejects overlong forms: E0 80 80 decodes to 0, which is below 0x800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    // A real code point in the raw-byte range would come back as a raw byte: keep it raw.
    if (cp >= static_cast<char32_t>(kRawByteBase + 0x80))
        return 0;
    return len;
}

// Expects a code point up to 0x10FFFF that is not a surrogate; WideToAnsi filters out the rest
// before calling it.
void EncodeUtf8(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

// Works in place and returns the same string so calls can be chained. Bytes of 0x80 and above are
// never changed.
std::string& ToLower(std::string& text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string& ToUpper(std::string& text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string ToLowerCopy(std::string text) {
    return ToLower(text);
}

// When every character is in the set, find_first_not_of gives npos and erase(0, npos) empties the
// text.
std::string& TrimLeft(std::string& text, const std::string& chars) {
    if (text.empty() || chars.empty())
        return text;
    text.erase(0, text.find_first_not_of(chars));
    return text;
}

// When every character is in the set, last is npos and the whole text is erased.
std::string& TrimRight(std::string& text, const std::string& chars) {
    if (text.empty() || chars.empty())
        return text;
    const size_t last = text.find_last_not_of(chars);
    text.erase(last == std::string::npos ? 0 : last + 1);
    return text;
}

std::string& Trim(std::string& text, const std::string& chars) {
    return TrimRight(TrimLeft(text, chars), chars);
}

// A maxParts of 0 or less means no limit, because remaining never reaches 1. Runs of separators
// produce no empty parts. For example, "a,,b,c" with "," and 2 gives "a" and then "b,c". With no
// separators, the text from pos becomes one part. The count returned includes any parts the vector
// already held.
int Split(const std::string& text, const std::string& separators, int maxParts,
          std::vector<std::string>& parts) {
    int remaining = maxParts;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t start = separators.empty() ? pos : text.find_first_not_of(separators, pos);
        if (start == std::string::npos)
            break;
        if (remaining == 1) {
            parts.push_back(text.substr(start));
            break;
        }
        const size_t end = separators.empty() ? std::string::npos : text.find_first_of(separators, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (remaining > 0)
            --remaining;
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    return static_cast<int>(parts.size());
}

// The exact length is computed first so the output is allocated once.
std::string Join(const std::vector<std::string>& parts, const std::string& separator) {
    if (parts.empty())
        return {};
    size_t total = separator.size() * (parts.size() - 1);
    for (const auto& p : parts)
        total += p.size();
    std::string out;
    out.reserve(total);
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += separator;
        out += parts[i];
    }
    return out;
}

// Resuming after the inserted text stops replacements from feeding on themselves: "aa" with "a" to
// "ab" gives "abab" and ends.
std::string& ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty() || from == to)
        return text;
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
    return text;
}

// Stops at the first L'\0'. A code point that is out of range or a surrogate becomes '?'.
std::string WideToAnsi(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        if (wc == L'\0')
            break;
        const auto cp = static_cast<char32_t>(wc);
        if (cp >= static_cast<char32_t>(kRawByteBase + 0x80) && cp <= 0x10FFFF)
            out += static_cast<char>(cp - kRawByteBase);
        else if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            out += '?';
        else
            EncodeUtf8(cp, out);
    }
    return out;
}

// The 2-byte overlong forms are already excluded by leads of 0xC2 and above. The checks after the
// loop cover the 3- and 4-byte cases: ED A0 80 decodes to the surrogate 0xD800, and F4 90 80 80
// decodes to 0x110000; both give 0.
size_t Utf8SequenceLength(const char* text, size_t size, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char b0 = byte(at);
    if (b0 < 0x80)
        return 1;
    size_t length;
    unsigned cp;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        cp = b0 & 0x07;
    } else {
        return 0;
    }
    if (at + length > size)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        cp = cp << 6 | (byte(at + i) & 0x3F);
    }
    if ((length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    return length;
}

// Empty input is valid. The first bad sequence ends the scan.
bool IsValidUtf8(const char* text, size_t size) {
    for (size_t at = 0; at < size;) {
        const size_t n = Utf8SequenceLength(text, size, at);
        if (n == 0)
            return false;
        at += n;
    }
    return true;
}

// Stops at the first zero byte. Each invalid byte advances by one, so "\xFF" gives U+10FFFF and
// its continuation bytes are mapped one by one.
std::wstring AnsiToWide(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '\0')
            break;
        char32_t cp = 0;
        const size_t len = DecodeUtf8(text, i, cp);
        if (len == 0) {
            out += static_cast<wchar_t>(kRawByteBase + static_cast<unsigned char>(text[i]));
            ++i;
        } else {
            out += static_cast<wchar_t>(cp);
            i += len;
        }
    }
    return out;
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Letters, digits, '-', '.' and '_' stay, and a space becomes '+'. Every other byte becomes %XX in
// uppercase hex, so the UTF-8 é (C3 A9) becomes "%C3%A9".
std::string UrlEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (c == ' ') {
            out += '+';
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                   c == '.' || c == '_') {
            out += c;
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 0x0F];
        }
    }
    return out;
}

// Only '%' sequences are decoded; '+' stays '+'. A '%' followed by non-hex characters is kept as
// the three literal characters, so "%G1" stays "%G1".
std::string UrlDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
        } else if (i + 2 < text.size()) {
            if (HexDigitValue(text[i + 1]) >= 0 && HexDigitValue(text[i + 2]) >= 0)
                out += static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
            else
                out.append(text, i, 3);
            i += 2;
        }
        // A '%' with fewer than two characters after it is dropped.
    }
    return out;
}

// With no '?', substr takes the whole text and nothing is appended.
std::string EscapeUrlPath(const std::string& text) {
    const size_t q = text.find('?');
    std::string path = text.substr(0, q);
    ReplaceAll(path, " ", "%20");
    if (q != std::string::npos)
        path += text.substr(q);
    return path;
}

// Text inside nested child elements is not collected.
std::string GetElementText(const TiXmlElement* element) {
    std::string out;
    if (!element)
        return out;
    for (const TiXmlNode* child = element->FirstChild(); child; child = child->NextSibling()) {
        if (const TiXmlText* t = child->ToText())
            out += t->Value();
    }
    return out;
}

}  // namespace base
