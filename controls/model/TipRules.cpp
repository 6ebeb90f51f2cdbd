/*
 * A non-positive thumb width becomes 16, so client width 200 leaves 182.
 */
#include "controls/model/TipRules.h"

namespace controls {

int TipRules::ComboArea(int clientWidth, int thumbWidth) {
    const int thumb = thumbWidth > 0 ? thumbWidth : kFallbackThumbWidth;
    return clientWidth - (thumb + 2);
}

}  // namespace controls
