#include "controls/WorkArea.h"

#include <wx/display.h>
#include <wx/toplevel.h>

#include "controls/model/WorkAreaFit.h"

namespace controls {

void PlaceInWorkArea(wxTopLevelWindow& window) {
    int index = wxDisplay::GetFromWindow(&window);
    if (index == wxNOT_FOUND)
        index = 0;
    const wxRect area = wxDisplay(static_cast<unsigned>(index)).GetClientArea();
    const wxRect rect = window.GetRect();
    const wxSize minimum = window.GetMinSize();
    const AreaRect fitted = FitInWorkArea({rect.x, rect.y, rect.width, rect.height},
                                          {area.x, area.y, area.width, area.height}, minimum.x, minimum.y);
    if (fitted.width != rect.width || fitted.height != rect.height)
        window.SetSize(fitted.x, fitted.y, fitted.width, fitted.height);
    else if (fitted.x != rect.x || fitted.y != rect.y)
        window.Move(fitted.x, fitted.y);
}

}  // namespace controls
