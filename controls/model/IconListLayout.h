// Where an icon list box puts things, without the toolkit: the entries' size, the icon's and the
// text's place in an entry, the list's order (by text, ignoring case) and the texts' length.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace controls {

struct IconListRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const IconListRect& other) const {
        return x == other.x && y == other.y && width == other.width && height == other.height;
    }
};

struct IconListLayout {
    static constexpr int kItemWidth = 100;
    static constexpr int kItemHeight = 40;
    static constexpr int kTextLeft = 40;          // from the entry's left
    static constexpr std::size_t kMaxText = 255;  // characters

    // The icon's top-left corner in the entry item: 2 pixels in from its left and top.
    static IconListRect IconAt(const IconListRect& item);
    // The text's rectangle: the entry from kTextLeft, 2 pixels smaller on every side, moved
    // 2 pixels right and 10 down.
    static IconListRect TextRect(const IconListRect& item);
};

// Whether text a comes before text b in the list: by bytes with ASCII letters folded to lower
// case.
bool IconListLess(const std::string& a, const std::string& b);
// Where text goes in texts (kept in list order): after every text that does not come after it.
std::size_t IconListInsertAt(const std::vector<std::string>& texts, const std::string& text);
// text (UTF-8) cut to kMaxText characters, never inside a character.
std::string ClipIconListText(const std::string& text);

}  // namespace controls
