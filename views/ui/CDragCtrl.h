// The drag control of the unit control: pressed and dragged sideways, it reports one step for
// every two pixels, with whether Control was held.
#pragma once

#include <wx/window.h>

#include <functional>

#include "views/model/ValueEditDrag.h"

namespace views {

class CDragCtrl : public wxWindow {
public:
    using Sink = std::function<void(int steps, bool controlDown)>;

    CDragCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, Sink sink);

    const CDragCtrlModel& Model() const { return m_model; }

private:
    void OnLeftDown(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnPaint(wxPaintEvent& event);

    Sink m_sink;
    bool m_controlDown = false;
    CDragCtrlModel m_model;
};

}  // namespace views
