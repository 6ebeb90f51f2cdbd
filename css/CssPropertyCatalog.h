// The CSS property catalogue read from "css-properties.xml": for every property name, forms
// (option groups) of parameters (options), each with the value patterns it accepts.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "css/CssValueTokens.h"

// One value pattern: a sequence of pattern tokens, with a hint text.
struct CssOptionValue {
    std::string hint;
    std::vector<css_attribute_part_tag*> tokens;  // owned
    CssOptionValue() = default;
    CssOptionValue(const CssOptionValue&) = delete;
    CssOptionValue& operator=(const CssOptionValue&) = delete;
    ~CssOptionValue() { ClearCssValueTokens(tokens); }
};

// The value patterns of one option name.
struct CssOption {
    std::vector<std::unique_ptr<CssOptionValue>> values;
};

// One form: its options (owned by the catalogue) and their names, in parallel.
struct CssPropertyOptionGroup {
    std::vector<CssOption*> options;
    std::vector<std::string> optionNames;
};

// One property element, shared by all of its names.
struct CssPropertyDef {
    std::vector<std::unique_ptr<CssPropertyOptionGroup>> groups;
    int32_t refCount = 0;  // the number of property names that share this record
};

class CssPropertyCatalog {
public:
    CssPropertyCatalog() = default;
    ~CssPropertyCatalog();
    CssPropertyCatalog(const CssPropertyCatalog&) = delete;
    CssPropertyCatalog& operator=(const CssPropertyCatalog&) = delete;

    // Replaces the content with the file's. False (content kept, ErrorText set) when the file
    // is missing, not well-formed XML, or its root element is not `css`.
    bool LoadCssPropertyCatalog(const std::string& path);
    void ClearCssPropertyCatalog();
    // Exact, case-sensitive; null when unknown.
    const CssPropertyDef* FindCssPropertyDef(const std::string& name) const;
    // Appends every property name in byte order.
    void ListCssPropertyNames(std::vector<std::string>& names) const;
    const std::string& ErrorText() const { return m_errorText; }

    const std::map<std::string, std::unique_ptr<CssOption>>& Options() const { return m_options; }

private:
    std::map<std::string, std::unique_ptr<CssOption>> m_options;
    std::map<std::string, CssPropertyDef*> m_properties;  // records shared by their names
    std::string m_errorText;
};

// Turns one pattern word into a token: "{unit:px,em}" gives kind 6, text "{unit}", argument
// "px,em"; words that are no placeholder are literal keywords (26).
css_attribute_part_tag* MakeCssPatternToken(const std::string& word);
