// The Editor page's layout arithmetic, headless.
#include "views/ui/EditViewLayout.h"

#include <gtest/gtest.h>

namespace {

using views::EditViewLayout;
using Rect = EditViewLayout::Rect;

TEST(EditViewLayoutTest, LayoutPlacesTheChildren) {
    EXPECT_EQ(EditViewLayout::FilterHeight(2, 10), 16);
    EXPECT_EQ(EditViewLayout::FilterHeight(2, 17), 19);
    // In an 800 by 600 area with heights 30, 26 and 20: the combos split the width 200 and 600,
    // the toolbar sits at 30, the filter at 56, and the grid starts at 77 with 600 - 77 = 523
    // left.
    const EditViewLayout layout = EditViewLayout::Compute({0, 0, 800, 600}, 30, 26, 20);
    EXPECT_EQ(layout.sessionCombo, (Rect{0, 0, 200, 30}));
    EXPECT_EQ(layout.fileCombo, (Rect{200, 0, 600, 30}));
    EXPECT_EQ(layout.toolBar, (Rect{0, 30, 800, 26}));
    EXPECT_EQ(layout.clearButton, (Rect{780, 58, 16, 16}));
    EXPECT_EQ(layout.filterEdit, (Rect{5, 56, 775, 20}));
    EXPECT_EQ(layout.grid, (Rect{0, 77, 800, 523}));
}

}  // namespace
