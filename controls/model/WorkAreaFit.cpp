#include "controls/model/WorkAreaFit.h"

#include <algorithm>

namespace controls {

namespace {

// One axis: the length shrunk to the area (not below the minimum), the start moved in.
void FitAxis(int& start, int& length, int areaStart, int areaLength, int minLength) {
    if (areaLength <= 0)
        return;
    if (length > areaLength)
        length = std::max(areaLength, minLength);
    const int last = areaStart + areaLength - length;
    start = std::max(areaStart, std::min(start, last));
}

}  // namespace

AreaRect FitInWorkArea(const AreaRect& window, const AreaRect& workArea, int minWidth, int minHeight) {
    AreaRect fitted = window;
    FitAxis(fitted.x, fitted.width, workArea.x, workArea.width, minWidth);
    FitAxis(fitted.y, fitted.height, workArea.y, workArea.height, minHeight);
    return fitted;
}

}  // namespace controls
