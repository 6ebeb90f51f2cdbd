// Keeps a top-level window inside the work area of the screen it is on (or of the first
// screen when it is on none): see FitInWorkArea.
#pragma once

class wxTopLevelWindow;

namespace controls {

void PlaceInWorkArea(wxTopLevelWindow& window);

}  // namespace controls
