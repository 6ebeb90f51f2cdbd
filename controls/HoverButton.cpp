/*
 * Paints a borderless 16x16 button from a strip of three images drawn in code and picks the one to
 * show from hover and press state kept by mouse events. A press captures the mouse; a release
 * sends wxEVT_BUTTON only when the press began on the button and the release is inside it. Losing
 * the capture clears the press.
 */
#include "controls/HoverButton.h"

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>

namespace controls {

namespace {

// The clear-filter cross in the colour of each look, on magenta.
wxBitmap MakeStateImages() {
    // Three 16-pixel images side by side, one per look in the order of the colours below.
    const int size = CHoverButton::kImageSize;
    wxBitmap images(size * 3, size, 24);
    wxMemoryDC dc(images);
    dc.SetBackground(wxBrush(wxColour(255, 0, 255)));
    dc.Clear();
    const wxColour looks[3] = {wxColour(128, 128, 128), wxColour(64, 64, 64), wxColour(200, 40, 40)};
    for (int i = 0; i < 3; ++i) {
        const int left = i * size;
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(looks[i]));
        // For a size of 16 the circle has radius 7 and the cross runs from 5 to 11 on both axes.
        dc.DrawCircle(left + size / 2, size / 2, size / 2 - 1);
        dc.SetPen(wxPen(*wxWHITE, 2));
        dc.DrawLine(left + 5, 5, left + size - 5, size - 5);
        dc.DrawLine(left + size - 5, 5, left + 5, size - 5);
    }
    dc.SelectObject(wxNullBitmap);
    // Magenta becomes transparent, so only the circle and its cross are painted over the
    // background.
    images.SetMask(new wxMask(images, wxColour(255, 0, 255)));
    return images;
}

}  // namespace

CHoverButton::CHoverButton(wxWindow* parent, wxWindowID id, const wxPoint& pos)
    : wxControl(parent, id, pos, wxSize(kImageSize, kImageSize), wxBORDER_NONE) {
    // The paint style is needed by the buffered paint DC and keeps the background from being
    // erased before each paint.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CHoverButton::OnPaint, this);
    Bind(wxEVT_ENTER_WINDOW, [this](wxMouseEvent&) { SetHover(true); });
    Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent&) { SetHover(false); });
    Bind(wxEVT_LEFT_DOWN, &CHoverButton::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &CHoverButton::OnLeftUp, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) {
        m_pressed = false;
        Refresh();
    });
}

bool CHoverButton::LoadStateImages() {
    m_images = MakeStateImages();
    Refresh();
    return true;
}

void CHoverButton::SetToolTipText(const wxString& text) {
    if (text.empty())
        return;
    SetToolTip(text);
}

void CHoverButton::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    // The parent's colour fills the masked corners so they match the surroundings.
    wxColour background = GetParent() ? GetParent()->GetBackgroundColour() : GetBackgroundColour();
    dc.SetBackground(wxBrush(background));
    dc.Clear();
    if (!m_images.IsOk())
        return;
    const int image = static_cast<int>(GetShownImage());
    // The look's index picks its 16-pixel column of the strip.
    const wxBitmap shown = m_images.GetSubBitmap(wxRect(image * kImageSize, 0, kImageSize, kImageSize));
    dc.DrawBitmap(shown, 0, 0, true);
}

void CHoverButton::OnLeftDown(wxMouseEvent&) {
    m_pressed = true;
    // Capture lets the release arrive even when it happens outside the button.
    if (!HasCapture())
        CaptureMouse();
    Refresh();
}

void CHoverButton::OnLeftUp(wxMouseEvent& event) {
    if (HasCapture())
        ReleaseMouse();
    const bool wasPressed = m_pressed;
    m_pressed = false;
    // Hover is taken from where the button was released.
    m_hover = GetClientRect().Contains(event.GetPosition());
    Refresh();
    if (wasPressed && m_hover) {
        wxCommandEvent click(wxEVT_BUTTON, GetId());
        click.SetEventObject(this);
        ProcessWindowEvent(click);
    }
}

void CHoverButton::SetHover(bool hover) {
    if (m_hover == hover)
        return;
    m_hover = hover;
    Refresh();
}

}  // namespace controls
