// The choices of the small link-like controls without the toolkit: which of a hover button's
// three images shows, a hyperlink's colour by its state, and which addresses a hyperlink opens.
#pragma once

#include <string>

#include "controls/model/ThemeValues.h"

namespace controls {

// The images of a hover button, side by side in its bitmap.
enum class HoverImage { Normal = 0, Pressed = 1, Hovered = 2 };
HoverImage HoverImageFor(bool pressed, bool hovered);

struct HyperLinkColors {
    static constexpr ColorRef kHover = 0x000000FF;
    static constexpr ColorRef kLink = 0x00FF0000;
    static constexpr ColorRef kVisited = 0x008F2205;
};
ColorRef HyperLinkColor(bool hover, bool visited);

// Whether a hyperlink may open address: an http or https address with a host, nothing else
// (no files, no other schemes, no options for the opener).
bool IsOpenableLink(const std::string& address);

}  // namespace controls
