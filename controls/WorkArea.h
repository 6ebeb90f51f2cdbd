// Keeps a top-level window inside the work area of the screen it is on (or of the first
// screen when it is on none): see FitInWorkArea. The place given before the window is shown
// is the one it opens at, under a window manager too.
#pragma once

class wxTopLevelWindow;

namespace controls {

void PlaceInWorkArea(wxTopLevelWindow& window);

// Centres the window over its parent when the parent is shown, else in the work area, and
// keeps it inside the work area (a dialog over its main window, the main window at its start).
void PlaceCentred(wxTopLevelWindow& window);

}  // namespace controls
