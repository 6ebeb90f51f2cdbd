/*
 * Tests the pure geometry behind the gradient tree. It checks which text colour and band a
 * VividLook gives an item, and which dotted connector segments LinesOf returns. Items are
 * described by VividItemState flags and content by its left edge and width. Every case traces
 * fixed pixel numbers through these functions.
 */
#include "controls/model/VividGeometry.h"

#include <gtest/gtest.h>

using namespace controls;

namespace {

// The flag sets for the root, folder, leaf and selected-leaf cases, shared by all tests below.
const VividItemState kRoot{true, true, false};
const VividItemState kFolder{false, true, false};
const VividItemState kLeaf{false, false, false};
const VividItemState kSelectedLeaf{false, false, true};

}  // namespace

TEST(VividGeometryTest, TextColourAndBandFollowTheItemsKind) {
    VividLook look;
    // Distinct marker values show which of the three text colours each kind of item picks.
    look.rootText = 0x11, look.folderText = 0x22, look.leafText = 0x33;
    look.leafColor1 = 0x44, look.leafColor2 = 0x55;
    // The content starts at x 0 and is 300 wide, so every band below ends at 300.
    const VividContent content{0, 300};
    struct Case {
        VividItemState item;
        bool shown;  // focus or selection shown always
        bool fullRow;
        ColorRef text, color1;
        int left, right;
    } cases[] = {
        {kRoot, true, false, 0x11, look.rootColor1, 0, 300},
        {kFolder, true, false, 0x22, look.folderColor1, 0, 300},
        {kLeaf, true, false, 0x33, 0x44, 40, 300},  // a leaf's band starts at its text
        {kSelectedLeaf, true, false, look.selectedText, look.selectedColor1, 40, 300},
        {kSelectedLeaf, false, false, 0x33, 0x44, 40, 300},  // no focus, selection not kept
        {kSelectedLeaf, true, true, look.selectedText, look.selectedColor1, 0, 300},
    };
    for (const Case& c : cases) {
        // The case's index in the array labels any failure.
        SCOPED_TRACE(static_cast<int>(&c - cases));
        EXPECT_EQ(c.text, TextColorOf(look, c.item, c.shown));
        // The text starts at 40. A leaf's band starts there unless fullRow stretches it to the
        // content's left edge at 0.
        const VividBand band = BandOf(look, c.item, c.shown, content, 40, c.fullRow);
        EXPECT_TRUE(band.drawn);
        EXPECT_EQ(c.color1, band.color1);
        EXPECT_EQ(c.left, band.left);
        EXPECT_EQ(c.right, band.right);
    }
    // Scrolled to the right, bands follow the content.
    const VividBand scrolled = BandOf(look, kFolder, true, VividContent{-30, 500}, 10, false);
    // The right edge is the left edge plus the width: -30 + 500 = 470.
    EXPECT_EQ(-30, scrolled.left);
    EXPECT_EQ(470, scrolled.right);
}

TEST(VividGeometryTest, LeafColoursOneAndOneDrawNoBand) {
    const VividLook look;  // the defaults: leaves have no band
    // With the default look a leaf draws no band, while a folder does.
    EXPECT_FALSE(BandOf(look, kLeaf, true, VividContent{0, 200}, 40, false).drawn);
    EXPECT_TRUE(BandOf(look, kFolder, true, VividContent{0, 200}, 20, false).drawn);
    VividLook half = look;
    half.leafColor2 = 0x00FFFFFF;  // only both at 1 mean none
    // Changing only leafColor2 brings the leaf's band back, so the no-band case needs both leaf
    // colours at their defaults.
    EXPECT_TRUE(BandOf(half, kLeaf, true, VividContent{0, 200}, 40, false).drawn);
}

TEST(VividGeometryTest, DottedLines) {
    using S = VividSegment;
    // indent 19: indent / 2 + 2 = 11.
    struct Case {
        const char* what;
        VividItemState item;
        int originX, textLeft;
        bool nextIsLeaf;
        // Segments are start x, start y, end x, end y over a row from y 0 to 20 with its middle at
        // 10. Ancestor lines step by the indent (11, 30, 49). A leaf's elbow ends at 57 when its
        // text is at 60. A leaf below stretches the own vertical line to 20 and starts the
        // horizontal one a pixel further right.
        std::vector<S> lines;
    } cases[] = {
        {"top-level item, level 0", kRoot, 0, 5, false, {}},
        {"folder at level 2: one ancestor line", kFolder, 0, 40, false, {{11, 0, 11, 20}}},
        {"leaf at level 1, last", kLeaf, 0, 20, false, {{11, 0, 11, 10}, {11, 10, 19, 10}}},
        {"leaf at level 1, a leaf below", kLeaf, 0, 20, true, {{11, 0, 11, 20}, {12, 10, 19, 10}}},
        {"leaf at level 0 counts as level 1", kLeaf, 0, 5, false, {{11, 0, 11, 10}, {11, 10, 19, 10}}},
        {"leaf at level 3, last",
         kLeaf,
         0,
         60,
         false,
         {{11, 0, 11, 20}, {30, 0, 30, 20}, {49, 0, 49, 10}, {49, 10, 57, 10}}},
        {"leaf at level 2 below a folder",
         kLeaf,
         0,
         40,
         false,
         {{11, 0, 11, 20}, {30, 0, 30, 10}, {30, 10, 38, 10}}},
        {"scrolled: ancestor lines at x <= 0 are left out",
         kLeaf,
         -30,
         30,
         true,
         {{19, 0, 19, 20}, {20, 10, 27, 10}}},
        {"scrolled so far that the leaf's end is not positive", kLeaf, -60, -20, false, {}},
    };
    // In the scrolled case the origin -30 moves the ancestor lines to -19, 0 and 19. Only 19 is
    // positive, and the elbow runs from 20 to 27.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.lines, LinesOf(c.item, 19, c.originX, c.textLeft, 0, 20, c.nextIsLeaf));
    }
}
