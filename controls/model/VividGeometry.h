// How the gradient tree looks and where it draws: its colours and modes with their defaults, and
// the pieces of one item (text colour, the band behind it, the dotted lines), worked out without
// the toolkit so that the window only paints what these give.
#pragma once

#include <vector>

#include "controls/model/ThemeValues.h"

namespace controls {

enum class VividBackground { kBitmap = 0, kGradient = 1, kPlain = 2 };

struct VividLook {
    // A band whose two colours are both this one is not drawn.
    static constexpr ColorRef kNoBand = 1;

    ColorRef lineColor = 0x00C0C0C0;
    ColorRef rootColor1 = 0x00EAEAEA, rootColor2 = 0x00FFFFFF;
    ColorRef backgroundColor1 = 0x00FFFFFF, backgroundColor2 = 0x00E0D5D5;
    bool horizontalGradient = true;  // false: top to bottom
    ColorRef rootText = 0, folderText = 0, leafText = 0;
    ColorRef selectedText = 0x00FFFFFF;
    ColorRef selectedColor1 = 0x00E09B9B, selectedColor2 = 0x00E0ACAC;
    ColorRef folderColor1 = 0x00EAEAEA, folderColor2 = 0x00FFFFFF;
    ColorRef leafColor1 = kNoBand, leafColor2 = kNoBand;
    VividBackground backgroundMode = VividBackground::kGradient;
    bool tileBitmap = false;  // bitmap mode: tiled, else stretched
};

// What the tree knows of one shown item. Top-level items count as having children.
struct VividItemState {
    bool topLevel = false;
    bool hasChildren = false;
    bool selected = false;
};

enum class VividKind { kSelected, kRoot, kFolder, kLeaf };

struct VividBand {
    bool drawn = false;
    int left = 0, right = 0;  // x, right exclusive
    ColorRef color1 = 0, color2 = 0;
};

struct VividSegment {
    int x1, y1, x2, y2;
    bool operator==(const VividSegment& o) const {
        return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2;
    }
};

// The content area: where the scrolled content starts and how wide it is.
struct VividContent {
    int originX = 0;
    int width = 0;
};

// selectionShown: the tree has the focus or shows its selection always.
VividKind KindOf(const VividItemState& item, bool selectionShown);
ColorRef TextColorOf(const VividLook& look, const VividItemState& item, bool selectionShown);
// textLeft: the item text's left edge; fullRow: the whole row is highlighted.
VividBand BandOf(const VividLook& look, const VividItemState& item, bool selectionShown,
                 const VividContent& content, int textLeft, bool fullRow);
// The dotted lines of an item whose text starts at textLeft, over top..bottom (bottom
// exclusive). nextIsLeaf: the next shown item exists and has no children.
std::vector<VividSegment> LinesOf(const VividItemState& item, int indent, int originX, int textLeft, int top,
                                  int bottom, bool nextIsLeaf);

}  // namespace controls
