/*
 * Picks a hover button's image, a hyperlink's colour from its state, and whether an address may be
 * opened.
 */
#include "controls/model/LinkControls.h"

#include <cctype>

namespace controls {

HoverImage HoverImageFor(bool pressed, bool hovered) {
    if (pressed)
        return HoverImage::Pressed;
    return hovered ? HoverImage::Hovered : HoverImage::Normal;
}

ColorRef HyperLinkColor(bool hover, bool visited) {
    if (hover)
        return HyperLinkColors::kHover;
    return visited ? HyperLinkColors::kVisited : HyperLinkColors::kLink;
}

bool IsOpenableLink(const std::string& address) {
    std::string lower;
    for (char c : address.substr(0, 8))
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t hostAt = 0;
    if (lower.rfind("http://", 0) == 0)
        hostAt = 7;
    else if (lower.rfind("https://", 0) == 0)
        hostAt = 8;
    else
        return false;
    if (hostAt >= address.size() || address[hostAt] == '/')
        return false;
    for (char c : address)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F)
            return false;
    return true;
}

}  // namespace controls
