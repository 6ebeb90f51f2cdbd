/*
 * Derives each tree item's paint pieces from its flags. KindOf picks one of four kinds: selected
 * when the selection shows, then top level, then having children. TextColorOf and BandOf read the
 * matching colours from VividLook, BandOf also placing the band across the content, and LinesOf
 * builds the dotted connector segments from the item's indent level. Every function here depends
 * only on its arguments.
 */
#include "controls/model/VividGeometry.h"

namespace controls {

namespace {

// Top-level items count as having children even when hasChildren is false.
bool HasChildren(const VividItemState& item) {
    return item.topLevel || item.hasChildren;
}

}  // namespace

VividKind KindOf(const VividItemState& item, bool selectionShown) {
    if (item.selected && selectionShown)
        return VividKind::kSelected;
    if (item.topLevel)
        return VividKind::kRoot;
    return item.hasChildren ? VividKind::kFolder : VividKind::kLeaf;
}

ColorRef TextColorOf(const VividLook& look, const VividItemState& item, bool selectionShown) {
    switch (KindOf(item, selectionShown)) {
        case VividKind::kSelected:
            return look.selectedText;
        case VividKind::kRoot:
            return look.rootText;
        case VividKind::kFolder:
            return look.folderText;
        case VividKind::kLeaf:
            break;
    }
    return look.leafText;
}

VividBand BandOf(const VividLook& look, const VividItemState& item, bool selectionShown,
                 const VividContent& content, int textLeft, bool fullRow) {
    VividBand band;
    switch (KindOf(item, selectionShown)) {
        case VividKind::kSelected:
            band.color1 = look.selectedColor1, band.color2 = look.selectedColor2;
            break;
        case VividKind::kRoot:
            band.color1 = look.rootColor1, band.color2 = look.rootColor2;
            break;
        case VividKind::kFolder:
            band.color1 = look.folderColor1, band.color2 = look.folderColor2;
            break;
        case VividKind::kLeaf:
            band.color1 = look.leafColor1, band.color2 = look.leafColor2;
            break;
    }
    // The band is skipped only when both colours are kNoBand, as for leaves by default; one
    // kNoBand colour alone still draws.
    band.drawn = !(band.color1 == VividLook::kNoBand && band.color2 == VividLook::kNoBand);
    if (fullRow) {
        band.left = 0;
        band.right = content.width;
    } else {
        // Items with children get the band from the content origin; leaves start it at their text.
        band.left = HasChildren(item) ? content.originX : content.originX + textLeft;
        band.right = content.originX + content.width;
    }
    return band;
}

std::vector<VividSegment> LinesOf(const VividItemState& item, int indent, int originX, int textLeft, int top,
                                  int bottom, bool nextIsLeaf) {
    std::vector<VividSegment> lines;
    if (indent <= 0)
        return lines;
    // The number of indents before the text: indent 16, originX 0 and textLeft 48 give level 3,
    // and the loop below adds ancestor lines at x 10 and 26.
    const int level = (textLeft - originX) / indent;
    const int first = indent / 2 + originX + 2;
    for (int k = 0; k <= level - 2; ++k) {
        const int x = first + k * indent;
        // Lines scrolled to x 0 or further left are dropped.
        if (x > 0)
            lines.push_back({x, top, x, bottom});
    }
    if (HasChildren(item))
        return lines;
    // A leaf's elbow: in the example, the vertical at x 42 and the horizontal to 48; it runs on to
    // bottom when the next item is a leaf, and otherwise stops at the middle.
    const int x = level <= 1 ? first : first + (level - 1) * indent;
    const int end = level <= 1 ? originX + indent : originX + indent * level;
    if (end <= 0)
        return lines;
    const int middle = (top + bottom) / 2;
    if (nextIsLeaf) {
        lines.push_back({x, top, x, bottom});
        lines.push_back({x + 1, middle, end, middle});
    } else {
        lines.push_back({x, top, x, middle});
        lines.push_back({x, middle, end, middle});
    }
    return lines;
}

}  // namespace controls
