// The icon list box's geometry, order and text length, without windows.
#include "controls/model/IconListLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using controls::IconListLayout;
using controls::IconListRect;

// The icon sits 2 pixels in from the entry's corner. The text starts 44 right and 12 down, with
// the width shrunk by 44 and a height of 36. The width is not clamped, so a 30-wide entry gives
// -14.
TEST(IconListLayoutTest, PlacesTheIconAndTheTextInAnEntry) {
    struct Case {
        IconListRect item;
        IconListRect icon;  // only x, y
        IconListRect text;
    };
    const Case cases[] = {
        {{0, 0, 100, 40}, {2, 2, 0, 0}, {44, 12, 56, 36}},
        {{0, 80, 260, 40}, {2, 82, 0, 0}, {44, 92, 216, 36}},
        {{-5, 40, 30, 40}, {-3, 42, 0, 0}, {39, 52, -14, 36}},  // narrower than the icon column
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item.y);
        EXPECT_EQ(IconListLayout::IconAt(c.item), c.icon);
        EXPECT_EQ(IconListLayout::TextRect(c.item), c.text);
    }
}

// Each text goes in at the index IconListInsertAt returns, so the final order shows the sort. Case
// is ignored, '_x' precedes letters, 'a b' precedes 'b', and a later 'B' stays after the earlier
// equal 'b'. IconListLess is false both ways for texts that differ only in case.
TEST(IconListLayoutTest, SortsIgnoringCaseAndPutsANewTextAfterEqualOnes) {
    std::vector<std::string> texts;
    for (const char* text : {"b", "A", "c", "B", "a b", "Épée", "_x"}) {
        texts.insert(texts.begin() + controls::IconListInsertAt(texts, text), text);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"_x", "A", "a b", "b", "B", "c", "Épée"}));
    EXPECT_FALSE(controls::IconListLess("Chromium", "chromium"));
    EXPECT_FALSE(controls::IconListLess("chromium", "Chromium"));
    EXPECT_TRUE(controls::IconListLess("Chrome", "chromium"));
}

// The limit counts characters, not bytes. Each 'é' takes two bytes, so 255 of them keep 510 bytes,
// and after a leading 'a' only 254 fit.
TEST(IconListLayoutTest, CutsTextsAfter255CharactersNeverInsideOne) {
    const std::string ascii(300, 'x');
    std::string accented;
    for (int i = 0; i < 300; ++i)
        accented += "é";
    struct Case {
        std::string text;
        std::string clipped;
    };
    const Case cases[] = {
        {"", ""},
        {"Firefox", "Firefox"},
        {ascii.substr(0, 255), ascii.substr(0, 255)},
        {ascii, ascii.substr(0, 255)},
        {accented, accented.substr(0, 2 * 255)},
        {"a" + accented, "a" + accented.substr(0, 2 * 254)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(controls::ClipIconListText(c.text), c.clipped) << c.text.size();
}

}  // namespace
