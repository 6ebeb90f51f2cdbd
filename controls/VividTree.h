// A tree that paints itself: a gradient, bitmap or plain background over the scrolled content, a
// gradient band behind each item chosen by its kind (selected, top-level, with children, leaf),
// folder icons, bold items and dotted tree lines. The look is VividLook, set by the tree's user.
// Top-level items are the children of a hidden root (wxTR_HIDE_ROOT).
#pragma once

#include <wx/bitmap.h>
#include <wx/bmpbndl.h>
#include <wx/font.h>
#include <wx/treectrl.h>

#include "controls/model/VividGeometry.h"

namespace controls {

class VividTree : public wxTreeCtrl {
public:
    VividTree(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = wxTR_HIDE_ROOT);

    VividLook& Look() { return m_look; }
    const VividLook& Look() const { return m_look; }
    // The bitmap of the bitmap background mode.
    void SetBackgroundBitmap(const wxBitmap& bitmap) { m_backgroundBitmap = bitmap; }
    // The selection shows in its colours even when the tree has no focus.
    void SetShowSelectionAlways(bool always) { m_showSelAlways = always; }

    // The icon drawn before leaf items (none at first).
    virtual void SetItemIcon(const wxBitmapBundle& icon) { m_leafIcon = icon; }
    virtual wxBitmapBundle GetItemIcon(const wxTreeItemId& item) const;

    // Paints the whole tree into dc (the client area's size), as the window shows it.
    void Draw(wxDC& dc);

protected:
    // The whole tree must be painted again.
    virtual void InvalidateAll() { Refresh(); }

private:
    void OnPaint(wxPaintEvent& event);
    void OnExpandChange(wxTreeEvent& event);
    void DrawBackground(wxDC& dc, const wxRect& content);
    void DrawItem(wxDC& dc, const wxTreeItemId& item, const wxTreeItemId& next, const VividContent& content);

    VividLook m_look;
    wxBitmap m_backgroundBitmap;
    bool m_showSelAlways = false;
    wxBitmapBundle m_openFolder;
    wxBitmapBundle m_closedFolder;
    wxBitmapBundle m_leafIcon;
    wxFont m_boldFont;  // made at the first paint
};

}  // namespace controls
