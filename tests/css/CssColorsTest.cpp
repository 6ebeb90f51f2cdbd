/*
 * Tests the colour helpers: parsing colour text, the built-in named table, loading a colour list
 * from a file, and exact and prefix lookups. Test files are written with TempFile and loaded with
 * LoadCssColorList. The loaded entries are read back in file order through the list's entries
 * vector.
 */
#include "css/CssColors.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/support/TempFolder.h"

namespace {

using testutil::TempFile;

// Entry names in list order, so a whole list can be compared at once.
std::vector<std::string> Names(const CssColorList& list) {
    std::vector<std::string> out;
    for (const auto& e : list.entries)
        out.push_back(e->name);
    return out;
}

}  // namespace

TEST(CssColors, ParseCssColorCases) {
    // Three-, six- and eight-digit hex give the same value, and text after a blank or tab
    // following the hex is ignored; rgb() needs exactly three parts and rgba() four; names match
    // in any case, even with a blank, as in "dark gray"; zero means no colour.
    const struct {
        const char* text;
        uint32_t color;
    } cases[] = {
        {"#F80", 0xFF0088FF},
        {"#ff8800", 0xFF0088FF},
        {"#ff880080", 0xFF0088FF},
        {"#ff88", 0},
        {"#", 0},
        {"#abc xyz", 0xFFCCBBAA},
        {"#abcdef1", 0xFFEFCDAB},
        {"#abc\txyz", 0xFFCCBBAA},
        {"#12g", 0},
        {"RGB( 255 , 0 , 0 )", 0xFF0000FF},
        {"rgb(100%,50%,0%)", 0xFF007FFF},
        {"rgb(1,2)", 0},
        {"rgb(1,2,3,4)", 0},
        {"rgb(123456,0,0)", 0},
        {"rgb(256,300,0)", 0xFF002C00},
        {"rgb(1,2,3", 0},
        {"rgba(0,0,255,0.5)", 0xFFFF0000},
        {"rgba(0,0,255)", 0},
        {"Orange", 0xFF00A5FF},
        {"dark gray", 0xFFA9A9A9},
        {"notacolour", 0},
        {"black", 0xFF000000},
        {"DarkSlateGrey", 0xFF4F4F2F},
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseCssColor(c.text), c.color) << c.text;
}

TEST(CssColors, NamedTableHoldsBothGreySpellings) {
    for (const char* name : {"gray", "grey", "darkgray", "darkgrey", "dimgray", "dimgrey", "lightgray",
                             "lightgrey", "slategray", "slategrey", "lightslategrey", "darkslategray"})
        EXPECT_NE(LookupNamedCssColor(name), 0u) << name;
    EXPECT_EQ(LookupNamedCssColor("aliceblue"), 0xFFFFF8F0u);
    EXPECT_EQ(LookupNamedCssColor("yellowgreen"), 0xFF32CD9Au);
    EXPECT_EQ(LookupNamedCssColor("rebeccapurple"), 0u);  // not a CSS3 keyword
    EXPECT_EQ(LookupNamedCssColor("Red"), 0u);            // the table is lower case
}

TEST(CssColors, LoadSkipsShortWordsAndLaterDuplicates) {
    const std::string longLine = "#123456 " + std::string(300, 'x') + "\n";
    // "ab" is dropped as too short, words after a name are ignored, and "RED" repeats "Red" in
    // another case, so only the first of the two is kept.
    TempFile file("#abc ab\n  #abc abc extra words\nred Red\nred RED\n\tfoo Unknown\n" + longLine +
                  "#F0F8FF AliceBlue\n");
    CssColorList list;
    ASSERT_TRUE(LoadCssColorList(list, file.Path()));
    // The long line is read in pieces of 255 bytes: its tail is a line of its own.
    const std::vector<std::string> names = Names(list);
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(names[0], "abc");
    EXPECT_EQ(names[1], "Red");
    EXPECT_EQ(names[2], "Unknown");
    EXPECT_EQ(names.back(), "AliceBlue");
    EXPECT_EQ(list.entries[0]->color, static_cast<int32_t>(0xFFCCBBAA));
    EXPECT_EQ(list.entries[1]->color, static_cast<int32_t>(0xFF0000FF));
    EXPECT_EQ(list.entries[2]->color, 0);  // unreadable colour text still makes an entry
    EXPECT_EQ(list.entries[1]->lowerName, "red");
    EXPECT_EQ(list.entries[1]->nameLength, 3);
    EXPECT_EQ(names.size(), 5u);  // the 300-byte line's first piece has a 247-byte name
}

TEST(CssColors, FailedLoadKeepsTheList) {
    TempFile file("#F0F8FF AliceBlue\n");
    CssColorList list;
    ASSERT_TRUE(LoadCssColorList(list, file.Path()));
    // A failed load returns false and leaves the entries that an earlier load made.
    EXPECT_FALSE(LoadCssColorList(list, "/nonexistent/css-colors.dat"));
    EXPECT_EQ(Names(list), std::vector<std::string>{"AliceBlue"});
    DestroyCssColorList(list);
    EXPECT_TRUE(list.entries.empty());
}

TEST(CssColors, FindExactAndByPrefixInListOrder) {
    TempFile file("#808080 Grey\n#008000 Green\n#ADFF2F GreenYellow\n");
    CssColorList list;
    ASSERT_TRUE(LoadCssColorList(list, file.Path()));
    EXPECT_EQ(FindCssColor(&list, "Gre", false)->name, "Grey");  // list order, not alphabetical
    EXPECT_EQ(FindCssColor(&list, "GREEN", false)->name, "Green");
    EXPECT_EQ(FindCssColor(&list, "greenyellow", true)->name, "GreenYellow");
    // An exact lookup needs the whole name, and a prefix lookup fails when the text is longer than
    // every name.
    EXPECT_EQ(FindCssColor(&list, "Gre", true), nullptr);
    EXPECT_EQ(FindCssColor(&list, "Greenish", false), nullptr);
    // A null list gives no match rather than being read.
    EXPECT_EQ(FindCssColor(nullptr, "Grey", true), nullptr);
}
