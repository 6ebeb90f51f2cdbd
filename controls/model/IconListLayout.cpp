/*
 * Computes an icon list entry's icon and text placement, its sort order and its text clipping, as
 * plain functions on rectangles and strings.
 */
#include "controls/model/IconListLayout.h"

#include <algorithm>
#include <cctype>

namespace controls {

IconListRect IconListLayout::IconAt(const IconListRect& item) {
    return {item.x + 2, item.y + 2, 0, 0};
}

// For the entry {0, 0, 100, 40} this gives {44, 12, 56, 36}: x moves 40 + 2 + 2, y moves 2 + 10,
// width loses 40 + 4, height loses 4.
IconListRect IconListLayout::TextRect(const IconListRect& item) {
    IconListRect text{item.x + kTextLeft, item.y, item.width - kTextLeft, item.height};
    text.x += 2;
    text.y += 2;
    text.width -= 4;
    text.height -= 4;
    text.x += 2;
    text.y += 10;
    return text;
}

bool IconListLess(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

std::size_t IconListInsertAt(const std::vector<std::string>& texts, const std::string& text) {
    // upper_bound places text after any case-insensitive equal, so equal texts keep their
    // insertion order.
    return static_cast<std::size_t>(std::upper_bound(texts.begin(), texts.end(), text, IconListLess) -
                                    texts.begin());
}

std::string ClipIconListText(const std::string& text) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A byte not of the form 10xxxxxx starts a character; the cut falls before the lead byte
        // of character 256.
        const bool starts = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        if (starts && ++characters > IconListLayout::kMaxText)
            return text.substr(0, i);
    }
    return text;
}

}  // namespace controls
