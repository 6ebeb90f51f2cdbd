// Windows placed into the work area: moved in from every side, shrunk when larger than it (not
// below their minimum), left alone when inside.
#include "controls/model/WorkAreaFit.h"

#include <gtest/gtest.h>

using controls::AreaRect;
using controls::FitInWorkArea;

TEST(WorkAreaFitTest, WindowsEndInsideTheWorkArea) {
    const AreaRect area{0, 24, 1600, 976};  // a 1600x1000 screen below a 24-pixel panel
    struct Case {
        AreaRect window;
        AreaRect expected;
    } cases[] = {
        {{791, 440, 518, 575}, {791, 425, 518, 575}},     // the first start's place: bottom edge off
        {{100, 100, 518, 575}, {100, 100, 518, 575}},     // inside: unchanged
        {{-300, -50, 518, 575}, {0, 24, 518, 575}},       // off the left and under the panel
        {{5000, 3000, 518, 575}, {1082, 425, 518, 575}},  // stored on a larger screen
        {{10, 10, 2000, 1200}, {0, 24, 1600, 976}},       // larger than the area
    };
    for (const Case& c : cases) {
        const AreaRect fitted = FitInWorkArea(c.window, area, 300, 450);
        EXPECT_TRUE(fitted == c.expected) << c.window.x << "," << c.window.y << " -> " << fitted.x << ","
                                          << fitted.y << " " << fitted.width << "x" << fitted.height;
    }
    // The minimum size wins over a smaller area.
    const AreaRect small = FitInWorkArea({0, 0, 520, 600}, {0, 0, 400, 300}, 300, 450);
    EXPECT_TRUE((small == AreaRect{0, 0, 400, 450}));
}
