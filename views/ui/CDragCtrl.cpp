/*
 * Adapts the drag model to a window: mouse events go in and steps come out through the sink. The
 * sink also gets the state of the Control key as of the last motion event. A press the model
 * accepts captures the mouse, so dragging past the control's edge keeps counting until release or
 * capture loss. Painting shows a double arrow that is filled while a drag is in progress.
 */
#include "views/ui/CDragCtrl.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>

#include <iterator>

namespace views {

CDragCtrl::CDragCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, Sink sink)
    : m_sink(std::move(sink)), m_model([this](int steps) {
          if (m_sink)
              m_sink(steps, m_controlDown);
      }) {
    Create(parent, id, pos, size, wxBORDER_NONE, "DRAG");
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetCursor(wxCursor(wxCURSOR_SIZEWE));
    Bind(wxEVT_LEFT_DOWN, &CDragCtrl::OnLeftDown, this);
    Bind(wxEVT_MOTION, &CDragCtrl::OnMotion, this);
    Bind(wxEVT_LEFT_UP, &CDragCtrl::OnLeftUp, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CDragCtrl::OnCaptureLost, this);
    Bind(wxEVT_PAINT, &CDragCtrl::OnPaint, this);
}

void CDragCtrl::OnLeftDown(wxMouseEvent& event) {
    // The model decides whether this press starts a drag, and only then is the mouse captured and
    // the filled arrow drawn at once.
    if (m_model.OnLeftDown(event.GetX())) {
        CaptureMouse();
        Refresh();
        Update();
    }
    event.Skip();
}

void CDragCtrl::OnMotion(wxMouseEvent& event) {
    // Latched before OnMouseMove, so the steps that move raises use the current state of the key.
    m_controlDown = event.ControlDown();
    // A captured motion is handled here and goes no further. Other motion passes on to other
    // handlers.
    if (m_model.IsCaptured())
        m_model.OnMouseMove(event.GetX());
    else
        event.Skip();
}

void CDragCtrl::OnLeftUp(wxMouseEvent& event) {
    if (m_model.OnLeftUp()) {
        // Capture may already have been taken away, and releasing it without holding it is not
        // allowed.
        if (HasCapture())
            ReleaseMouse();
        Refresh();
        Update();
    }
    event.Skip();
}

void CDragCtrl::OnCaptureLost(wxMouseCaptureLostEvent&) {
    // The model ends the drag without a button release, and the repaint clears the filled arrow.
    m_model.OnCaptureLost();
    Refresh();
}

void CDragCtrl::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
    dc.Clear();
    // A 16 by 16 double arrow at the centre, filled while dragging.
    const wxSize size = GetClientSize();
    // For a 40 by 20 client area, the arrow's box starts at (12, 2).
    const int x = size.x / 2 - 8;
    const int y = size.y / 2 - 8;
    const wxPoint arrow[] = {{x, y + 8},      {x + 5, y + 3},  {x + 5, y + 6},   {x + 10, y + 6},
                             {x + 10, y + 3}, {x + 15, y + 8}, {x + 10, y + 13}, {x + 10, y + 10},
                             {x + 5, y + 10}, {x + 5, y + 13}};
    const wxColour ink = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT);
    dc.SetPen(wxPen(ink));
    dc.SetBrush(m_model.Dragging() ? wxBrush(ink) : *wxTRANSPARENT_BRUSH);
    dc.DrawPolygon(static_cast<int>(std::size(arrow)), arrow);
}

}  // namespace views
