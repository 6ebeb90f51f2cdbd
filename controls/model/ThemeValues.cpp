/*
 * Maps a number to a grey: x = 0.25 gives trunc(1.25 × 50) = 62 on every channel.
 */
#include "controls/model/ThemeValues.h"

namespace controls {

ColorRef GreyLevel(float x) {
    const float shifted = static_cast<float>(x + 1.0);
    const double scaled = static_cast<double>(shifted) * 50.0;
    int level = scaled >= 255.0 ? 255 : scaled <= 0.0 ? 0 : static_cast<int>(scaled);
    return MakeColorRef(level, level, level);
}

}  // namespace controls
