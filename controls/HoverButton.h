// A small image button with three looks (normal, pressed, pointer over it) and a tooltip: the
// clear-filter buttons of the pages. A click sends wxEVT_BUTTON with the button's id.
#pragma once

#include <wx/bitmap.h>
#include <wx/control.h>

#include "controls/model/LinkControls.h"

namespace controls {

class CHoverButton : public wxControl {
public:
    static constexpr int kImageSize = 16;

    CHoverButton(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition);

    // Makes the three images (normal, pressed, hovered side by side, magenta as the mask).
    bool LoadStateImages();
    // An empty text leaves the button without a tooltip.
    void SetToolTipText(const wxString& text);

    HoverImage GetShownImage() const { return HoverImageFor(m_pressed, m_hover); }

protected:
    wxSize DoGetBestSize() const override { return wxSize(kImageSize, kImageSize); }

private:
    void OnPaint(wxPaintEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void SetHover(bool hover);

    wxBitmap m_images;
    bool m_hover = false;
    bool m_pressed = false;
};

}  // namespace controls
