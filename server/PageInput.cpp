/*
 * Turns a page's raw text into a bounded Json::Value and reads and checks its parts before the
 * server acts on them. Parse counts the values the text could make before jsoncpp builds a tree;
 * Member and Text give null or "" for anything missing or of the wrong kind, so callers need no
 * type checks. The site, sheet-path and selector functions cut or refuse page text, and the local
 * helpers keep cuts on UTF-8 character boundaries and treat C0 bytes and DEL as control
 * characters.
 */
#include "server/PageInput.h"

#include <json/json.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "core/base/StringHelpers.h"
#include "css/CssSelectorCheck.h"

namespace {

bool IsControl(unsigned char c) {
    // Bytes from 0x80 up count as text, so UTF-8 sequences pass.
    return c < 0x20 || c == 0x7f;
}

// Cuts text to at most maxLength bytes without splitting a UTF-8 sequence.
void CutAtCharacter(std::string& text, size_t maxLength) {
    if (text.size() <= maxLength)
        return;
    size_t end = maxLength;
    // Steps back over continuation bytes (10xxxxxx) from the first dropped byte: for "aé" (61 C3
    // A9) and maxLength 2, text[2] is A9, so end becomes 1 and "a" is kept.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
}

// Counts the values that text would make: each '[', '{' and ',' outside strings starts one.
bool HasAtMostValues(const std::string& text, size_t limit) {
    size_t count = 0;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // A backslash inside a string skips the next byte, so an escaped quote does not end
            // it.
            if (c == '\\')
                ++i;
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if ((c == '[' || c == '{' || c == ',') && ++count > limit) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool PageInput::Parse(const std::string& text, Json::Value& root) {
    if (!HasAtMostValues(text, kMaxMessageValues))
        return false;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    try {
        // The reader's error text is not used; any parse failure is just false.
        return reader->parse(text.data(), text.data() + text.size(), &root, &errors);
    } catch (const Json::Exception&) {
        return false;  // nested deeper than the reader allows
    }
}

const Json::Value& PageInput::Member(const Json::Value& value, const char* name) {
    if (!value.isObject())
        return Json::Value::nullSingleton();
    const Json::Value* member = value.find(name, name + std::char_traits<char>::length(name));
    return member ? *member : Json::Value::nullSingleton();
}

std::string PageInput::Text(const Json::Value& value) {
    if (value.isString() || value.isNumeric() || value.isBool())
        return value.asString();
    return "";
}

std::string PageInput::SiteBase(const Json::Value& context) {
    std::string siteBase = Text(Member(context, "base"));
    base::ToLower(siteBase);
    return base::UrlDecode(siteBase);
}

std::string PageInput::SiteProtocol(const Json::Value& context) {
    std::string protocol = Text(Member(context, "protocol"));
    base::ToLower(protocol);
    // "HTTPS:" becomes "https".
    while (!protocol.empty() && protocol.back() == ':')
        protocol.pop_back();
    return protocol;
}

bool PageInput::CollectSheets(const Json::Value& css, std::vector<std::string>& paths) {
    // A missing or scalar css member is no error: no paths are added.
    if (!css.isObject() && !css.isArray())
        return true;
    for (auto member = css.begin(); member != css.end(); ++member) {
        const std::string folder = css.isObject() ? member.name() : std::string();
        const Json::Value& names = *member;
        if (!names.isArray() && !names.isObject())
            continue;
        for (auto element = names.begin(); element != names.end(); ++element) {
            // Folder name and entry are joined as they stand, with no separator: "css/" and
            // "a.css" give "css/a.css", "css" and "a.css" give "cssa.css".
            std::string path = base::UrlDecode(folder + Text(*element));
            base::Trim(path, "\\/");
            if (path.empty())
                continue;
            if (!IsAcceptableSheetPath(path))
                return false;
            // Repeats are skipped before the count check, so only distinct paths count toward
            // kMaxSheetsPerConnect; paths is appended to, not cleared.
            if (std::find(paths.begin(), paths.end(), path) != paths.end())
                continue;
            if (paths.size() >= kMaxSheetsPerConnect)
                return false;
            paths.push_back(path);
        }
    }
    return true;
}

std::string PageInput::SanitizeForPrompt(const std::string& text, size_t maxLength) {
    std::string shown;
    for (char c : text)
        if (!IsControl(static_cast<unsigned char>(c)))
            shown += c;
    CutAtCharacter(shown, maxLength);
    return shown;
}

std::string PageInput::CutToSelectorList(const std::string& text) {
    std::string selectors;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The first of these ends the list: "a,\tb { color: red }" yields "a, b " and, after
        // trimming, "a, b".
        if (c == '{' || c == '}' || c == ';' || c == '<' ||
            (c == '/' && i + 1 < text.size() && text[i + 1] == '*'))
            break;
        if (c == '\t' || c == '\n' || c == '\r') {
            selectors += ' ';
            continue;
        }
        if (IsControl(static_cast<unsigned char>(c)))
            break;
        selectors += c;
    }
    base::Trim(selectors);
    CutAtCharacter(selectors, CssSelectorCheck::kMaxLength);
    return selectors;
}

bool PageInput::IsAcceptableSheetPath(const std::string& path) {
    if (path.empty() || path.size() > kMaxSheetPathLength)
        return false;
    if (std::any_of(path.begin(), path.end(),
                    [](char c) { return IsControl(static_cast<unsigned char>(c)); }))
        return false;
    if (path[0] == '/' || path[0] == '\\')
        return false;
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])))
        return false;  // a drive
    size_t start = 0;
    // start may reach size(), so a trailing separator still yields a final empty segment; "a/../b"
    // fails on its second segment.
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = path.size();
        const std::string segment = path.substr(start, end - start);
        if (segment == "." || segment == "..")
            return false;
        start = end + 1;
    }
    return true;
}

bool PageInput::OriginMatchesSite(const std::string& origin, const std::string& siteBase,
                                  const std::string& protocol) {
    // Schemes and host names compare without case.
    std::string lowered = origin;
    base::ToLower(lowered);
    std::string site = siteBase;
    base::ToLower(site);
    if (protocol == "file" || protocol == "smb") {
        // Pages opened from files send "null" and may act only for file sites.
        return (lowered == "null" || lowered.compare(0, 7, "file://") == 0) &&
               site.compare(0, 5, "file:") == 0;
    }
    return !lowered.empty() && lowered == protocol + "://" + site;
}
