// What the session server accepts from a page: the parse of its text into a message, the members
// of the message, and the checks and cuts of what a page says (its site, its style-sheet paths,
// its selector text) before the server acts on it or shows it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Json {
class Value;
}

class PageInput {
public:
    // Limits on what a page may send with its "connect".
    static constexpr size_t kMaxSheetsPerConnect = 256;
    static constexpr size_t kMaxSheetPathLength = 1024;
    // A message of more values than any page sends is no message, so that 1 MiB of "[0,0,0,…]"
    // cannot cost a hundred times its size in the reader's tree.
    static constexpr size_t kMaxMessageValues = 16384;

    // The page's text as a message; false for text that is none (not JSON, more values than
    // kMaxMessageValues, nested deeper than the reader allows).
    static bool Parse(const std::string& text, Json::Value& root);

    // The member of an object, or null for anything else.
    static const Json::Value& Member(const Json::Value& value, const char* name);
    // A value as text: strings as they are, numbers and booleans written out, anything else "".
    static std::string Text(const Json::Value& value);

    // A connect's "base": lower-cased, then URL-decoded.
    static std::string SiteBase(const Json::Value& context);
    // A connect's "protocol": lower-cased, without trailing ':'.
    static std::string SiteProtocol(const Json::Value& context);

    // The style sheets of a "connect": folder -> names (an object, members in name order) or a
    // list of name lists; each path URL-decoded and trimmed of '/' and '\', empty ones and repeats
    // left out. False when an entry may not be used or there are too many.
    static bool CollectSheets(const Json::Value& css, std::vector<std::string>& paths);

    // Text that came from a page, made fit to show in a question: control characters removed,
    // at most maxLength bytes (cut on a character boundary).
    static std::string SanitizeForPrompt(const std::string& text, size_t maxLength = 200);
    // The selector list at the start of text: cut before the first '{', '}', ';', '<', "/*" or
    // control character, trimmed, at most CssSelectorCheck::kMaxLength bytes.
    static std::string CutToSelectorList(const std::string& text);
    // Whether a decoded, trimmed style-sheet path from a page may be used: bounded length, no
    // NUL or control character, no "." or ".." segment, no drive or absolute form.
    static bool IsAcceptableSheetPath(const std::string& path);
    // Whether a page whose handshake carried origin may act for the site (base, protocol).
    static bool OriginMatchesSite(const std::string& origin, const std::string& siteBase,
                                  const std::string& protocol);
};
