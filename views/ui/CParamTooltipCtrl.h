// The parameter tip: a child window of the grid showing the property name and its parameter
// names, the current one in bold.
#pragma once

#include <wx/font.h>
#include <wx/window.h>

#include "views/model/ValueEditHost.h"
#include "views/model/ValueEditTip.h"

namespace views {

class CParamTooltipCtrl : public wxWindow {
public:
    explicit CParamTooltipCtrl(wxWindow* grid);

    // Lays the tip out at (x, y) of the grid, on top of the grid's other children, and shows it.
    void ShowAt(const CParamTooltipCtrlModel& tip, ViewPoint at);
    // What the last ShowAt laid out.
    const CParamTooltipCtrlModel::Layout& CurrentLayout() const { return m_layout; }
    ViewPoint Position() const { return m_position; }

private:
    void OnPaint(wxPaintEvent& event);

    wxColour m_background;
    wxFont m_normal;
    wxFont m_bold;
    CParamTooltipCtrlModel::Layout m_layout;
    ViewPoint m_position;
};

}  // namespace views
