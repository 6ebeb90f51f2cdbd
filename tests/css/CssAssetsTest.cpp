// The committed asset files: generated from the published data, and read by the program.
#include <gtest/gtest.h>
#include <json/json.h>
#include <tinyxml.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "core/base/StringHelpers.h"
#include "css/CssColors.h"
#include "css/CssPropertyCatalog.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// The committed asset folder under the source tree; each test reads its files from here, so a
// stale or broken asset fails the tests as well as the generator check.
const fs::path kAssets = fs::path(GLIMMORA_SOURCE_DIR) / "assets";

using testutil::ReadFile;

// True when a pattern of the option holds more than the CSS-wide "{inherit}".
bool HasOwnPatterns(const CssOption& option) {
    // Returns true at the first token, in any value, whose type is not CSS_VALUE_INHERIT; an
    // option with no values, or with only inherit tokens, gives false.
    for (const auto& value : option.values)
        for (const auto* token : value->tokens)
            if (token->type != CSS_VALUE_INHERIT)
                return true;
    return false;
}

// The pattern words of all of a property's options, numbers as "{unit:UNIT}" for each unit.
std::set<std::string> PatternWords(const CssPropertyDef& def) {
    // A set, so a word that comes from several groups or options counts once, and callers can test
    // for it with count() == 1.
    std::set<std::string> words;
    for (const auto& group : def.groups)
        for (const CssOption* option : group->options)
            for (const auto& value : option->values)
                for (const auto* token : value->tokens) {
                    // Each token's text goes in whatever its type, so keywords, function openers
                    // such as "rotate(" and placeholders such as "{color}" are all matched as
                    // plain text.
                    words.insert(token->text);
                    if (token->type == CSS_VALUE_NUMBER) {
                        std::vector<std::string> units;
                        // A number token's arg holds a comma-separated unit list, and each unit
                        // becomes its own word: an arg of "px,%" adds "{unit:px}" and "{unit:%}".
                        base::Split(token->arg, ",", -1, units);
                        for (const auto& unit : units)
                            words.insert("{unit:" + unit + "}");
                    }
                }
    return words;
}

// The bare keywords among the top-level alternatives of a value syntax: «a | <b> | [ c d ] | e»
// gives a and e.
std::vector<std::string> TopLevelKeywords(const std::string& syntax) {
    // Starts with one empty alternative so that the text before the first top-level bar has
    // somewhere to go; an empty syntax leaves one empty alternative, which the filter below drops.
    std::vector<std::string> alternatives(1);
    int depth = 0;
    for (size_t i = 0; i < syntax.size(); ++i) {
        const char c = syntax[i];
        // A quoted literal is copied whole, so bars and brackets inside quotes neither split
        // alternatives nor change the depth; with no closing quote, close is npos, substr copies
        // the rest and i jumps to the end, which stops the loop.
        if (c == '\'') {
            const size_t close = syntax.find('\'', i + 1);
            alternatives.back() += syntax.substr(i, close - i + 1);
            i = close == std::string::npos ? syntax.size() : close;
            continue;
        }
        // All three bracket kinds share one counter, so «[ c d ]» and «<b>» stay whole; the
        // counter is not clamped, so a stray closer drives it negative and no later bar splits.
        if (c == '[' || c == '(' || c == '<')
            ++depth;
        else if (c == ']' || c == ')' || c == '>')
            --depth;
        // A bar counts only when neither neighbour is a bar, so both characters of the «||»
        // combinator stay in the text; «a || b» stays one alternative, and the keyword filter then
        // drops it because of its blanks and bars.
        const bool bar =
            c == '|' && (i + 1 == syntax.size() || syntax[i + 1] != '|') && (i == 0 || syntax[i - 1] != '|');
        // A top-level bar starts a new alternative and is dropped; every other character, nested
        // bars included, goes onto the current alternative.
        if (bar && depth == 0)
            alternatives.emplace_back();
        else
            alternatives.back() += c;
    }
    std::vector<std::string> keywords;
    for (auto& word : alternatives) {
        base::Trim(word);
        // After trimming, a keyword must start with a letter and hold only letters, digits and
        // hyphens; «a | <b> | [ c d ] | e» splits into "a", "<b>", "[ c d ]" and "e", of which
        // only a and e pass.
        if (!word.empty() && std::isalpha(static_cast<unsigned char>(word[0])) &&
            word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-") ==
                std::string::npos)
            keywords.push_back(word);
    }
    return keywords;
}

}  // namespace

// Runs the node generator into a temporary folder and compares its output byte for byte with the
// committed files, so a change to the published data or to the script fails here until the assets
// are regenerated.
TEST(CssAssets, CommittedFilesAreWhatTheGeneratorWrites) {
    const testutil::TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    const std::string command = "node '" + std::string(GLIMMORA_SOURCE_DIR) +
                                "/scripts/generate-css-assets.mjs' '" + folder.Path() + "' > /dev/null";
    // The script's standard output is discarded, so a failure shows only what it writes to
    // standard error and the non-zero status that system returns.
    ASSERT_EQ(std::system(command.c_str()), 0) << "the generator failed (npm packages installed?)";
    // Compared with EXPECT_TRUE rather than EXPECT_EQ, so a mismatch prints the short stale
    // message instead of the contents of both files.
    for (const char* file : {"css-properties.xml", "css-colors.dat"})
        EXPECT_TRUE(ReadFile(folder / file) == ReadFile(kAssets / file))
            << file << " is stale: run npm run generate-css-assets";
}

TEST(CssAssets, CatalogueLoadsWithTheCommonProperties) {
    CssPropertyCatalog catalog;
    ASSERT_TRUE(catalog.LoadCssPropertyCatalog((kAssets / "css-properties.xml").string()))
        << catalog.ErrorText();
    std::vector<std::string> names;
    catalog.ListCssPropertyNames(names);
    // A lower bound rather than an exact count, so the published data can grow without breaking
    // the test.
    EXPECT_GE(names.size(), 400u);  // the standard properties in current use
    for (const char* property :
         {"margin", "padding-left", "color", "background-color", "border", "border-style", "display",
          "font-family", "font-size", "width", "grid-template-columns", "transition", "opacity", "z-index",
          "flex-direction", "position"}) {
        SCOPED_TRACE(property);
        const CssPropertyDef* def = catalog.FindCssPropertyDef(property);
        ASSERT_NE(def, nullptr);
        // ASSERT stops at a property with no groups; SCOPED_TRACE puts the property's name on
        // every failure, including those for empty groups and options.
        ASSERT_FALSE(def->groups.empty());
        for (const auto& group : def->groups) {
            EXPECT_FALSE(group->options.empty());
            for (const CssOption* option : group->options)
                EXPECT_FALSE(option->values.empty());
        }
    }
    const CssPropertyDef* margin = catalog.FindCssPropertyDef("margin");
    EXPECT_EQ(margin->groups.size(), 4u);  // one to four lengths
    // The fourth group, the four-value form, names four options.
    EXPECT_EQ(margin->groups[3]->optionNames.size(), 4u);
}

TEST(CssAssets, EveryPropertyAndOptionHasValuePatterns) {
    CssPropertyCatalog catalog;
    ASSERT_TRUE(catalog.LoadCssPropertyCatalog((kAssets / "css-properties.xml").string()))
        << catalog.ErrorText();

    // Every standard property of the published data, with patterns of its own in every option and
    // the keywords its syntax offers as alternatives.
    Json::Value properties;
    // The published property data comes from the installed mdn-data package; if the package is
    // missing, the parse fails and the message points to npm.
    std::istringstream json(
        ReadFile(fs::path(GLIMMORA_SOURCE_DIR) / "node_modules/mdn-data/css/properties.json"));
    std::string errors;
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), json, &properties, &errors))
        << errors << " (npm packages installed?)";
    int checked = 0;
    for (const auto& name : properties.getMemberNames()) {
        const Json::Value& property = properties[name];
        // Skips non-standard entries, names that start with '-', names containing '*' and entries
        // with no syntax text, so only properties the catalogue must carry are checked.
        if (property["status"].asString() != "standard" || name[0] == '-' ||
            name.find('*') != std::string::npos || property["syntax"].asString().empty())
            continue;
        // The count guards against a filter or data change that leaves almost nothing checked; at
        // least 400 properties must pass.
        ++checked;
        const CssPropertyDef* def = catalog.FindCssPropertyDef(name);
        ASSERT_NE(def, nullptr) << name;
        EXPECT_FALSE(def->groups.empty()) << name;
        for (const auto& group : def->groups) {
            EXPECT_FALSE(group->options.empty()) << name;
            // An indexed loop, so the failure message can name the option through optionNames[i],
            // which is read as running parallel to options.
            for (size_t i = 0; i < group->options.size(); ++i)
                EXPECT_TRUE(HasOwnPatterns(*group->options[i]))
                    << name << ": option " << group->optionNames[i] << " has no patterns";
        }
        const auto words = PatternWords(*def);
        // Every bare keyword at the top level of the syntax must be among the property's pattern
        // words; keywords nested in brackets or joined with other terms are not checked here.
        for (const auto& keyword : TopLevelKeywords(property["syntax"].asString()))
            EXPECT_EQ(words.count(keyword), 1u) << name << " does not offer " << keyword;
    }
    EXPECT_GE(checked, 400);

    // Every option of the file has patterns, and every option a form names is defined.
    TiXmlDocument xml;
    ASSERT_TRUE(xml.LoadFile((kAssets / "css-properties.xml").string()));
    const TiXmlElement* root = xml.RootElement();
    // Walks the XML itself rather than the catalogue, so an option that is in the file but that
    // the loader lost fails the count check.
    for (const TiXmlElement* option = root->FirstChildElement("options")->FirstChildElement("option"); option;
         option = option->NextSiblingElement("option")) {
        const char* name = option->Attribute("name");
        ASSERT_NE(name, nullptr);
        // ASSERT before at(), because at() throws on a missing name.
        ASSERT_EQ(catalog.Options().count(name), 1u) << name;
        EXPECT_TRUE(HasOwnPatterns(*catalog.Options().at(name))) << "option " << name;
    }
    // Each of a property's <options> elements is a form holding option names separated by blanks;
    // every name must be one the catalogue defined.
    for (const TiXmlElement* property = root->FirstChildElement("properties")->FirstChildElement("property");
         property; property = property->NextSiblingElement("property"))
        for (const TiXmlElement* form = property->FirstChildElement("options"); form;
             form = form->NextSiblingElement("options")) {
            std::vector<std::string> names;
            base::Split(base::GetElementText(form), " ", -1, names);
            for (const auto& name : names)
                EXPECT_EQ(catalog.Options().count(name), 1u)
                    << property->Attribute("name") << " names the undefined option " << name;
        }
}

TEST(CssAssets, PropertiesTheValueEditorLeansOnHaveSoundPatterns) {
    CssPropertyCatalog catalog;
    ASSERT_TRUE(catalog.LoadCssPropertyCatalog((kAssets / "css-properties.xml").string()))
        << catalog.ErrorText();
    // Each case lists words the property's patterns must offer: keywords, function openers ending
    // in '(', placeholders such as "{url}" and "{color}", and units.
    const struct {
        const char* property;
        std::vector<std::string> words;
    } cases[] = {
        {"transform",
         {"none", "matrix(", "translate(", "translateX(", "scale(", "rotate(", "skewY(", "matrix3d(",
          "rotate3d(", "perspective("}},
        {"background",
         {"{url}", "none", "linear-gradient(", "radial-gradient(", "image-set(", "{color}", "no-repeat",
          "repeat-x", "center", "left", "{unit:px}", "{unit:%}", "cover", "contain", "fixed", "scroll",
          "border-box", "content-box"}},
        {"font",
         {"italic", "oblique", "small-caps", "bold", "lighter", "{unit}", "condensed", "medium", "larger",
          "{unit:px}", "{unit:%}", "normal", "serif", "sans-serif", "monospace", "caption", "status-bar"}},
        {"grid-template-columns",
         {"none", "subgrid", "[", "repeat(", "minmax(", "fit-content(", "{unit:fr}", "{unit:px}", "{unit:%}",
          "auto", "min-content", "max-content"}},
        {"background-image", {"none", "{url}", "linear-gradient(", "conic-gradient(", "cross-fade("}},
        {"filter", {"none", "blur(", "drop-shadow(", "hue-rotate(", "{url}"}},
        {"fill", {"none", "{color}", "{url}", "context-fill", "context-stroke"}},
        {"stroke", {"none", "{color}", "{url}", "context-fill", "context-stroke"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.property);
        const CssPropertyDef* def = catalog.FindCssPropertyDef(c.property);
        ASSERT_NE(def, nullptr);
        const auto words = PatternWords(*def);
        for (const auto& word : c.words)
            EXPECT_EQ(words.count(word), 1u) << word;
    }
    // A colour parameter offers the colour placeholder and no keywords, so that the value editor
    // completes a typed prefix from the colour list.
    const CssPropertyDef* color = catalog.FindCssPropertyDef("color");
    ASSERT_NE(color, nullptr);
    // An exact set comparison, so any extra keyword in color's patterns fails as well.
    EXPECT_EQ(PatternWords(*color), (std::set<std::string>{"{color}", "{inherit}"}));
}

TEST(CssAssets, EveryColourOfTheColourFileIsKnown) {
    CssColorList list;
    ASSERT_TRUE(LoadCssColorList(list, (kAssets / "css-colors.dat").string()));
    // The same file is re-read as blank-separated pairs of colour text and name, and each name is
    // then checked against the loaded list.
    std::istringstream lines(ReadFile(kAssets / "css-colors.dat"));
    std::string colorText, name;
    int count = 0, builtIn = 0;
    while (lines >> colorText >> name) {
        ++count;
        // An exact lookup must find every name, and a zero colour would mean the loader could not
        // read the entry's colour text.
        const CssColorEntry* entry = FindCssColor(&list, name, true);
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_NE(entry->color, 0) << name;
        // Only names the built-in table knows are compared; the name is lowered first because the
        // table holds lower-case names only.
        if (const uint32_t named = LookupNamedCssColor(base::ToLowerCopy(name))) {
            EXPECT_EQ(static_cast<uint32_t>(entry->color), named) << name;
            ++builtIn;
        }
    }
    // Equal counts mean the loader neither dropped nor added an entry for any line of the
    // committed file.
    EXPECT_EQ(static_cast<size_t>(count), list.entries.size());
    EXPECT_EQ(builtIn, 147);  // the built-in table, cross-checked against the published data
    // A prefix lookup returns the first match in list order, so this relies on green coming before
    // the file's other names that start with "gre".
    EXPECT_EQ(FindCssColor(&list, "gre", false)->name, "green");
}
