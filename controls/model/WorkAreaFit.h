// Where a window goes so that it lies inside the screen's work area (the screen without the
// panels and docks): a window partly or wholly outside is moved in, one larger than the area is
// shrunk to it but not below its minimum size, and one inside stays where it is.
#pragma once

namespace controls {

struct AreaRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const AreaRect& other) const {
        return x == other.x && y == other.y && width == other.width && height == other.height;
    }
};

AreaRect FitInWorkArea(const AreaRect& window, const AreaRect& workArea, int minWidth = 0, int minHeight = 0);

}  // namespace controls
