/*
 * Reads the property catalogue from an XML file into two maps and answers lookups by name. Before
 * TinyXML parses the file, loading checks its kind, its size and how deeply it nests, and it
 * replaces the content only after parsing succeeds. Options are read first, each into value
 * patterns whose tokens MakeCssPatternToken makes. Each property element then becomes one record
 * whose groups point at options by name; the record is shared by all of its names and counted, so
 * ClearCssPropertyCatalog deletes it once.
 */
#include "css/CssPropertyCatalog.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <tinyxml.h>

#include "core/base/StringHelpers.h"
#include "core/base/XmlNesting.h"
#include "platform/FileContents.h"

namespace {

// Far beyond the catalogue the program ships (four levels, under a megabyte); larger or deeper
// text is not handed to the parser, which descends once per level.
constexpr size_t kMaxCatalogBytes = 64u << 20;
constexpr size_t kMaxCatalogNesting = 64;

// The element's text with TAB, LF and CR as spaces, pairs of spaces halved once, trimmed.
std::string NormalisedText(const TiXmlElement* element) {
    std::string text = base::GetElementText(element);
    for (char& c : text)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    base::ReplaceAll(text, "  ", " ");
    return base::Trim(text);
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    base::Split(text, " ", -1, words);
    return words;
}

// One pattern under the given hint, holding one token per word in order.
void AddPattern(CssOption& option, const std::string& hint, const std::vector<std::string>& words) {
    auto value = std::make_unique<CssOptionValue>();
    value->hint = hint;
    for (const auto& word : words)
        value->tokens.push_back(MakeCssPatternToken(word));
    option.values.push_back(std::move(value));
}

std::string Attribute(const TiXmlElement* element, const char* name) {
    const char* value = element->Attribute(name);
    // A missing attribute reads as empty, the same as an empty one.
    return value ? value : "";
}

}  // namespace

css_attribute_part_tag* MakeCssPatternToken(const std::string& word) {
    std::string text = word, suffix, arg;
    // With "{unit:px,em}", cutting at the last '}' leaves "{unit:px,em" and sets the '}' aside;
    // the last ':' splits off "px,em"; putting the '}' back gives "{unit}", the number
    // placeholder. A word that does not start with '{' is also split at its last ':'.
    if (!text.empty() && text[0] == '{') {
        const size_t close = text.rfind('}');
        if (close != std::string::npos) {
            text.resize(close);  // anything after the last '}' is dropped
            suffix = "}";
        }
    }
    const size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        arg = text.substr(colon + 1);
        text.resize(colon);
    }
    text += suffix;
    int32_t kind = CSS_VALUE_WORD;
    if (text == "{unit}") {
        kind = CSS_VALUE_NUMBER;
    } else if (text == "{none}") {
        kind = CSS_VALUE_NONE;
    } else if (text == "{color}") {
        kind = CSS_VALUE_COLOR;
    } else if (text == "{url}") {
        kind = CSS_VALUE_URL;
    } else if (text == "{auto}") {
        kind = CSS_VALUE_AUTO;
    } else if (text == "{inherit}") {
        kind = CSS_VALUE_INHERIT;
    }
    return new css_attribute_part_tag{kind, text, arg};
}

CssPropertyCatalog::~CssPropertyCatalog() {
    ClearCssPropertyCatalog();
}

void CssPropertyCatalog::ClearCssPropertyCatalog() {
    // Each name entry holds one count on its record, so a record shared by several names is
    // deleted once, when its last name goes.
    for (auto& [name, def] : m_properties)
        if (--def->refCount == 0)
            delete def;
    m_properties.clear();
    m_options.clear();
}

bool CssPropertyCatalog::LoadCssPropertyCatalog(const std::string& path) {
    struct stat info {};
    // Only a path that exists and is not a regular file is refused here; any other failure shows
    // up in the read below.
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        m_errorText = "\"" + path + "\" is not a regular file";
        return false;
    }
    std::string text;
    platform::ReadFileOptions options;
    options.maxBytes = kMaxCatalogBytes;
    if (!platform::ReadFileContents(path, text, options)) {
        m_errorText = "cannot read \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    // Line ends as a file load of the parser makes them; the text is measured as it is parsed.
    base::ReplaceAll(text, "\r\n", "\n");
    base::ReplaceAll(text, "\r", "\n");
    // The depth is measured before parsing, since the parser recurses once per level.
    if (base::XmlNestingDepth(text) > kMaxCatalogNesting) {
        m_errorText = "\"" + path + "\" nests its elements more than " + std::to_string(kMaxCatalogNesting) +
                      " levels deep";
        return false;
    }
    text.append(base::kXmlParserPadding, '\0');
    TiXmlDocument document;
    // Parse takes a C string, so it reads the text up to its first NUL.
    document.Parse(text.c_str());
    if (document.Error()) {
        m_errorText = document.ErrorDesc() ? document.ErrorDesc() : "";
        return false;
    }
    const TiXmlElement* root = document.RootElement();
    if (!root || root->ValueStr() != "css") {
        m_errorText = "the xml root node `css` node was not found";
        return false;
    }
    // The old content goes only now; every failure above returns with it still in place.
    ClearCssPropertyCatalog();

    // All options are read before any property, because property groups look options up by name.
    if (const TiXmlElement* options = root->FirstChildElement("options")) {
        for (const TiXmlElement* e = options->FirstChildElement("option"); e;
             e = e->NextSiblingElement("option")) {
            const std::string name = Attribute(e, "name");
            if (name.empty())
                continue;
            auto option = std::make_unique<CssOption>();
            if (const TiXmlElement* value = e->FirstChildElement("value")) {
                for (; value; value = value->NextSiblingElement("value")) {
                    const std::string text = NormalisedText(value);
                    // An empty value still adds a pattern, one with no tokens and no hint.
                    if (text.empty()) {
                        option->values.push_back(std::make_unique<CssOptionValue>());
                    } else {
                        AddPattern(*option, Attribute(value, "hint"), Words(text));
                    }
                }
            } else {
                // Without value children, the option's own text is used: each word becomes a
                // pattern of its own under the option's hint, and an option with no text is not
                // stored.
                const std::string text = NormalisedText(e);
                if (text.empty())
                    continue;
                for (const auto& word : Words(text))
                    AddPattern(*option, Attribute(e, "hint"), {word});
            }
            m_options.emplace(name, std::move(option));  // a taken name keeps its first entry
        }
    }

    if (const TiXmlElement* properties = root->FirstChildElement("properties")) {
        for (const TiXmlElement* e = properties->FirstChildElement("property"); e;
             e = e->NextSiblingElement("property")) {
            const std::string names = Attribute(e, "name");
            if (names.empty() || !e->FirstChildElement("options"))
                continue;
            auto* def = new CssPropertyDef;
            for (const TiXmlElement* g = e->FirstChildElement("options"); g;
                 g = g->NextSiblingElement("options")) {
                auto group = std::make_unique<CssPropertyOptionGroup>();
                for (const auto& optionName : Words(NormalisedText(g))) {
                    auto it = m_options.find(optionName);
                    // An unknown option name is dropped from the group; a group can end up empty
                    // and is still kept.
                    if (it == m_options.end())
                        continue;
                    group->options.push_back(it->second.get());
                    group->optionNames.push_back(optionName);
                }
                def->groups.push_back(std::move(group));
            }
            // Each name still free takes the record and adds a count to it. With names "margin
            // padding" where padding is already taken, the count is 1; if both are taken it is 0
            // and the record is deleted.
            for (const auto& name : Words(names)) {
                if (m_properties.emplace(name, def).second)
                    ++def->refCount;
            }
            if (def->refCount == 0)
                delete def;
        }
    }
    return true;
}

const CssPropertyDef* CssPropertyCatalog::FindCssPropertyDef(const std::string& name) const {
    auto it = m_properties.find(name);
    return it == m_properties.end() ? nullptr : it->second;
}

void CssPropertyCatalog::ListCssPropertyNames(std::vector<std::string>& names) const {
    // Names are added to what the vector already holds; std::map gives them in byte order.
    for (const auto& entry : m_properties)
        names.push_back(entry.first);
}
