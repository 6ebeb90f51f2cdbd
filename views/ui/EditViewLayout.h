// Where the Editor page's children lie in its client area: the session and file combos side by
// side at the top, the tool bar under them, the filter line with its clear button at its right
// end, and the grid down to the bottom. Plain arithmetic without toolkit types, tested headless.
#pragma once

namespace views {

struct EditViewLayout {
    struct Rect {
        int x, y, width, height;
        bool operator==(const Rect& o) const {
            return x == o.x && y == o.y && width == o.width && height == o.height;
        }
    };
    Rect sessionCombo, fileCombo, toolBar, clearButton, filterEdit, grid;

    // The filter line's height for the system's edge width and the text height.
    static int FilterHeight(int edgeWidth, int textHeight);
    // The children's places for a client area, given the combo, tool bar and filter heights.
    static EditViewLayout Compute(const Rect& client, int comboHeight, int toolBarHeight, int filterHeight);
};

}  // namespace views
