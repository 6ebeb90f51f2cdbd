/*
 * Checks, as plain width arithmetic, when a tooltip is needed for a combo box's text and for a
 * list item.
 */
#include "controls/model/TipRules.h"

#include <gtest/gtest.h>

namespace {

using controls::TipRules;

TEST(TipRulesTest, ComboShowsTheTipOnlyForTextWiderThanItsArea) {
    // A 200-pixel combo with a 17-pixel system thumb width leaves 181 pixels for text.
    const int area = TipRules::ComboArea(200, 17);
    EXPECT_EQ(area, 181);
    struct Case {
        int textWidth;
        bool tip;
    };
    // The boundary lies between area - 6 and area - 5: with an area of 181, a width of 175 shows
    // no tip and 176 does.
    const Case cases[] = {{40, false}, {area - 6, false}, {area - 5, true}, {area + 7, true}};
    for (const Case& c : cases)
        EXPECT_EQ(TipRules::ComboNeedsTip(c.textWidth, area), c.tip) << c.textWidth;
}

TEST(TipRulesTest, ComboAreaWithoutASystemThumbWidth) {
    // A missing or zero thumb width gives 182, one pixel more than the 17-pixel case.
    EXPECT_EQ(TipRules::ComboArea(200, -1), 182);
    EXPECT_EQ(TipRules::ComboArea(200, 0), 182);
}

TEST(TipRulesTest, ListShowsTheTipOnlyForItemsWiderThanTheItemLessThree) {
    // For a 100-pixel item, 97 needs no tip and 98 does, so the tip starts above the item width
    // minus three.
    EXPECT_FALSE(TipRules::ListNeedsTip(97, 100));
    EXPECT_TRUE(TipRules::ListNeedsTip(98, 100));
    EXPECT_FALSE(TipRules::ListNeedsTip(10, 100));
}

}  // namespace
