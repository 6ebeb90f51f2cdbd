// The colours of the program's shared look, as 0x00BBGGRR numbers, and the grey helper. The
// toolkit's brushes and fonts made from them are in controls/ThemeResources.h.
#pragma once

#include <cstdint>

namespace controls {

using ColorRef = uint32_t;  // 0x00BBGGRR

constexpr int RedOf(ColorRef c) {
    return static_cast<int>(c & 0xFF);
}
constexpr int GreenOf(ColorRef c) {
    return static_cast<int>((c >> 8) & 0xFF);
}
constexpr int BlueOf(ColorRef c) {
    return static_cast<int>((c >> 16) & 0xFF);
}
constexpr ColorRef MakeColorRef(int red, int green, int blue) {
    return static_cast<ColorRef>(red) | (static_cast<ColorRef>(green) << 8) |
           (static_cast<ColorRef>(blue) << 16);
}

// The grey of level trunc(float(x + 1.0) * 50.0), clamped to 0..255.
ColorRef GreyLevel(float x);

// The colours of one kind of grid row.
struct RowColorValues {
    ColorRef text;
    ColorRef normal;  // background
    ColorRef selectedText;
    ColorRef selected;  // background of the selected row
    ColorRef frame;     // frame around the selected row
};

struct ThemeValues {
    static constexpr ColorRef kBackground = 0x00A5CEFD;
    static constexpr ColorRef kDisabledRow = 0x00E6E6E6;
    static constexpr ColorRef kGroup = 0x00A5CEFD;
    static constexpr ColorRef kText = 0x00323232;
    static constexpr ColorRef kGroupText = 0x00323232;
    static constexpr ColorRef kLine = 0x007EB9FD;
    static constexpr int kTextFontHeight = 18;  // pixels
    static constexpr int kFrameWidth = 1;
    static constexpr ColorRef kTreeRootBackground = 0x0087BEFD;
    static constexpr ColorRef kTreeRootText = 0x00FFFFFF;
    static constexpr ColorRef kTreeFolderText = 0x00323232;
    static constexpr ColorRef kTreeLeafBackground = 0x00FFFFFF;
    static constexpr ColorRef kTreeSelectedBackground = 0x00FFBFA3;
    static constexpr ColorRef kTreeLeafText = 0x00595959;
    static constexpr ColorRef kTreeSelectedText = 0x001E1E1E;
    static constexpr RowColorValues kComment = {0x00168116, 0x00CAFFC4, 0x000B810B, 0x00ACFFA3, 0x006FCA65};
    static constexpr RowColorValues kRule = {0x00FFFFFF, 0x0087BEFD, 0x002185FF, 0x006AAFFD, 0x002185FF};
    static constexpr RowColorValues kDeclaration = {0x00595959, 0x00FFFFFF, 0x001E1E1E, 0x00FFBFA3,
                                                    0x00FF996E};
    // The "Add" rows' text is GreyLevel(0.25).
    static constexpr RowColorValues kAddRow = {0x003E3E3E, 0x00A5CEFD, 0x00323232, 0x00A5CEFD, 0x002185FF};
    static constexpr ColorRef kUrl = 0x00FD4D43;
    static constexpr ColorRef kSwatchOutline = 0x00D3D3D3;
};

}  // namespace controls
