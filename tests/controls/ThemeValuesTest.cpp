/*
 * Pins GreyLevel's output for sample inputs and fixes ColorRef's byte order, with red in the low
 * byte and blue in the third.
 */
#include "controls/model/ThemeValues.h"

#include <gtest/gtest.h>

using namespace controls;

TEST(ThemeValuesTest, GreyLevels) {
    struct Case {
        float x;
        ColorRef grey;
    } cases[] = {
        {0.25f, 0x003E3E3E}, {0.3f, 0x00404040},  // single precision first: 64, not 65
        {-1.0f, 0x00000000}, {-3.0f, 0x00000000}, {4.1f, 0x00FEFEFE}, {5.0f, 0x00FFFFFF},
    };
    // Negative inputs give black and 5.0 gives full white, while 4.1 stops one step short at 0xFE.
    for (const Case& c : cases)
        EXPECT_EQ(c.grey, GreyLevel(c.x)) << c.x;
    EXPECT_EQ(GreyLevel(0.25f), ThemeValues::kAddRow.text);
}

TEST(ThemeValuesTest, ColorRefIsBlueGreenRed) {
    EXPECT_EQ(0xFD, RedOf(ThemeValues::kBackground));
    EXPECT_EQ(0xCE, GreenOf(ThemeValues::kBackground));
    EXPECT_EQ(0xA5, BlueOf(ThemeValues::kBackground));
    // MakeColorRef packs red, green and blue as 0x00BBGGRR, so 0xFD lands in the lowest byte.
    EXPECT_EQ(0x00A5CEFDu, MakeColorRef(0xFD, 0xCE, 0xA5));
}
