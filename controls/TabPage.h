// The base of the main window's tab pages: a page may refuse to be left or entered. A tab
// control guarded by GuardTabChanges asks the page being left, then the page being entered, and
// keeps its tab when either refuses.
#pragma once

#include <wx/bookctrl.h>
#include <wx/panel.h>

namespace controls {

class CTabPage : public wxPanel {
public:
    using wxPanel::wxPanel;

    virtual bool OnPageLeaving() { return true; }
    virtual bool OnPageEntering() { return true; }

    // Whether the change from leaving to entering may happen; a page that is no CTabPage (or
    // none) does not refuse.
    static bool AllowsChange(wxWindow* leaving, wxWindow* entering);
};

void GuardTabChanges(wxBookCtrlBase& book);

}  // namespace controls
