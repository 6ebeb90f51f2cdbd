// What the test's X server shows, read back as pixels: other programs' windows (a notification
// area's) included, which wxScreenDC leaves out here.
#pragma once

#include <wx/image.h>
#include <wx/window.h>

namespace testutil {

// The whole screen, after the pending events ran; an empty image when it cannot be read.
wxImage ScreenImage();
// The pixel at (x, y) of window's client area as it is on the screen.
wxColour ScreenPixel(wxWindow* window, int x, int y);

}  // namespace testutil
