/*
 * Stacks the page's children top to bottom: the combos, then the tool bar, then the filter line,
 * then the grid. Each child spans the full width except the fixed-width session combo.
 */
#include "views/ui/EditViewLayout.h"

#include <algorithm>

namespace views {

int EditViewLayout::FilterHeight(int edgeWidth, int textHeight) {
    // Never under 16 pixels, the clear button's height; an edge of 2 and text of 13 give 16.
    return std::max(16, edgeWidth + textHeight);
}

// For an 800 by 600 area at the origin, with heights 22, 26 and 20: the filter is {5, 48, 775,
// 20}, the clear button is {780, 50, 16, 16} and the grid is {0, 69, 800, 531}.
EditViewLayout EditViewLayout::Compute(const Rect& client, int comboHeight, int toolBarHeight,
                                       int filterHeight) {
    const int left = client.x, top = client.y, right = client.x + client.width;
    const int bottom = client.y + client.height;
    const int c = comboHeight, t = toolBarHeight, f = filterHeight;
    EditViewLayout layout;
    layout.sessionCombo = {left, top, 200, c};
    layout.fileCombo = {left + 200, top, right - left - 200, c};
    layout.toolBar = {left, top + c, right - left, t};
    layout.clearButton = {right - 20, top + c + t + f / 2 - 8, 16, 16};
    layout.filterEdit = {left + 5, top + c + t, right - left - 25, f};
    const int gridTop = top + c + t + f + 1;
    // The grid's height is clamped at zero when the client area is too short for the rows above
    // it.
    layout.grid = {left, gridTop, right - left, std::max(0, bottom - gridTop)};
    return layout;
}

}  // namespace views
