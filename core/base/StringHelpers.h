// Free functions on narrow (UTF-8 byte) text used by every subsystem: case, trimming,
// splitting, joining, replacing, lossless narrow/wide conversion, URL helpers and XML text.
#pragma once

#include <string>
#include <vector>

class TiXmlElement;

namespace base {

// The trimming set every caller uses: space, LF, CR, TAB.
inline constexpr const char* kBlanks = " \n\r\t";

// Only 'A'..'Z' / 'a'..'z' change; every other byte stays.
std::string& ToLower(std::string& text);
std::string& ToUpper(std::string& text);
std::string ToLowerCopy(std::string text);

std::string& TrimLeft(std::string& text, const std::string& chars = kBlanks);
std::string& TrimRight(std::string& text, const std::string& chars = kBlanks);
std::string& Trim(std::string& text, const std::string& chars = kBlanks);

// Appends the non-empty stretches between separators to parts; with maxParts > 0 the last
// allowed part takes the rest of the text. Returns parts.size().
int Split(const std::string& text, const std::string& separators, int maxParts,
          std::vector<std::string>& parts);
std::string Join(const std::vector<std::string>& parts, const std::string& separator);

// Replaces every occurrence; the search resumes after the inserted text.
std::string& ReplaceAll(std::string& text, const std::string& from, const std::string& to);

// Narrow text is UTF-8. Bytes that are not valid UTF-8 map to private code points
// (U+10FF80..U+10FFFF) and back, so a round trip never loses a byte.
std::string WideToAnsi(const std::wstring& text);
std::wstring AnsiToWide(const std::string& text);
// The length of the valid UTF-8 sequence at text[at] (at < size), 0 when there is none (a
// stray byte, an overlong form, a surrogate, a code point past U+10FFFF, a cut sequence).
size_t Utf8SequenceLength(const char* text, size_t size, size_t at);
bool IsValidUtf8(const char* text, size_t size);

// The value of a hexadecimal digit (either case); -1 for any other character.
int HexDigitValue(char c);

std::string UrlEncode(const std::string& text);
std::string UrlDecode(const std::string& text);
// Spaces before the first '?' become "%20"; the query stays as it is.
std::string EscapeUrlPath(const std::string& text);

// The direct text children (CDATA included) of an element, concatenated; "" for null.
std::string GetElementText(const TiXmlElement* element);

}  // namespace base
