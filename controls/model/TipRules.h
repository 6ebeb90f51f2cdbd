// When the tip boxes show an item's whole text: the combo box when its text is wider than its
// area (the client width less the drop-down button) less 6 pixels, the list box when an item's
// text is wider than the item less 3 pixels.
#pragma once

namespace controls {

struct TipRules {
    static constexpr int kComboMargin = 6;
    static constexpr int kListMargin = 3;
    static constexpr int kFallbackThumbWidth = 16;  // where the system gives none

    // The width left for the text: the client width less the button (thumb width + 2).
    static int ComboArea(int clientWidth, int thumbWidth);
    static bool ComboNeedsTip(int textWidth, int areaWidth) { return textWidth > areaWidth - kComboMargin; }
    static bool ListNeedsTip(int textWidth, int itemWidth) { return textWidth > itemWidth - kListMargin; }
};

}  // namespace controls
