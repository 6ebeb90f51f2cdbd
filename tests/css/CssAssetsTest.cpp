// The committed asset files: generated from the published data, and read by the program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "core/base/StringHelpers.h"
#include "css/CssColors.h"
#include "css/CssPropertyCatalog.h"

namespace fs = std::filesystem;

namespace {

const fs::path kAssets = fs::path(GLIMMORA_SOURCE_DIR) / "assets";

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(CssAssets, CommittedFilesAreWhatTheGeneratorWrites) {
    char name[] = "/tmp/css-assets-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::string command = "node '" + std::string(GLIMMORA_SOURCE_DIR) +
                                "/scripts/generate-css-assets.mjs' '" + name + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << "the generator failed (npm packages installed?)";
    for (const char* file : {"css-properties.xml", "css-colors.dat"})
        EXPECT_TRUE(ReadBytes(fs::path(name) / file) == ReadBytes(kAssets / file))
            << file << " is stale: run npm run generate-css-assets";
    fs::remove_all(name);
}

TEST(CssAssets, CatalogueLoadsWithTheCommonProperties) {
    CssPropertyCatalog catalog;
    ASSERT_TRUE(catalog.LoadCssPropertyCatalog((kAssets / "css-properties.xml").string()))
        << catalog.ErrorText();
    std::vector<std::string> names;
    catalog.ListCssPropertyNames(names);
    EXPECT_GE(names.size(), 400u);  // the standard properties in current use
    for (const char* property :
         {"margin", "padding-left", "color", "background-color", "border", "border-style", "display",
          "font-family", "font-size", "width", "grid-template-columns", "transition", "opacity", "z-index",
          "flex-direction", "position"}) {
        SCOPED_TRACE(property);
        const CssPropertyDef* def = catalog.FindCssPropertyDef(property);
        ASSERT_NE(def, nullptr);
        ASSERT_FALSE(def->groups.empty());
        for (const auto& group : def->groups) {
            EXPECT_FALSE(group->options.empty());
            for (const CssOption* option : group->options)
                EXPECT_FALSE(option->values.empty());
        }
    }
    // Every option a form names is defined.
    for (const auto& name : names)
        for (const auto& group : catalog.FindCssPropertyDef(name)->groups)
            EXPECT_EQ(group->options.size(), group->optionNames.size()) << name;
    const CssPropertyDef* margin = catalog.FindCssPropertyDef("margin");
    EXPECT_EQ(margin->groups.size(), 4u);  // one to four lengths
    EXPECT_EQ(margin->groups[3]->optionNames.size(), 4u);
}

TEST(CssAssets, EveryColourOfTheColourFileIsKnown) {
    CssColorList list;
    ASSERT_TRUE(LoadCssColorList(list, (kAssets / "css-colors.dat").string()));
    std::istringstream lines(ReadBytes(kAssets / "css-colors.dat"));
    std::string colorText, name;
    int count = 0, builtIn = 0;
    while (lines >> colorText >> name) {
        ++count;
        const CssColorEntry* entry = FindCssColor(&list, name, true);
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_NE(entry->color, 0) << name;
        if (const uint32_t named = LookupNamedCssColor(base::ToLowerCopy(name))) {
            EXPECT_EQ(static_cast<uint32_t>(entry->color), named) << name;
            ++builtIn;
        }
    }
    EXPECT_EQ(static_cast<size_t>(count), list.entries.size());
    EXPECT_EQ(builtIn, 147);  // the built-in table, cross-checked against the published data
    EXPECT_EQ(FindCssColor(&list, "gre", false)->name, "green");
}
