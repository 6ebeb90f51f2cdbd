/*
 * Checks that a fresh ThemeResources holds no usable brush until Create runs. After Create, every
 * brush and the font are set, the sizes are filled in, and the colours equal the ThemeValues
 * constants.
 */
#include "controls/ThemeResources.h"

#include <gtest/gtest.h>

using namespace controls;

// Made once the toolkit runs: every object is usable and the colours are the values' own.
TEST(ThemeResourcesTest, CreatedOnceTheToolkitRuns) {
    ThemeResources theme;
    EXPECT_FALSE(theme.IsCreated());
    EXPECT_FALSE(theme.backgroundBrush.IsOk());
    theme.Create();
    ASSERT_TRUE(theme.IsCreated());
    for (const wxBrush* brush :
         {&theme.backgroundBrush, &theme.disabledRowBrush, &theme.groupBrush, &theme.commentColors.normal,
          &theme.ruleColors.selected, &theme.declarationColors.normal, &theme.addRowColors.selected})
        EXPECT_TRUE(brush->IsOk());
    EXPECT_TRUE(theme.textFont.IsOk());
    EXPECT_GT(theme.textHeight, 0);
    EXPECT_EQ(1, theme.frameWidth);
    // These are the three components ThemeValuesTest reads from ThemeValues::kBackground, so the
    // brush carries that blue-green-red value turned into red, green and blue.
    EXPECT_EQ(wxColour(0xFD, 0xCE, 0xA5), theme.backgroundBrush.GetColour());
    // 0x3E comes from GreyLevel(0.25), which ThemeValuesTest ties to kAddRow.text.
    EXPECT_EQ(wxColour(0x3E, 0x3E, 0x3E), theme.addRowColors.text);
    EXPECT_EQ(wxColour(0x43, 0x4D, 0xFD), theme.urlColor);
    EXPECT_EQ(wxFONTWEIGHT_NORMAL, theme.textFont.GetWeight());
}
