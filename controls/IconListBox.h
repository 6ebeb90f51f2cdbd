// A list of tall entries, each an icon and a text, sorted by text; the selected entry is drawn
// with the desktop theme's list selection. The browser choice of the bookmarklet dialog.
// Selecting sends wxEVT_LISTBOX, a double-click wxEVT_LISTBOX_DCLICK.
#pragma once

#include <wx/bitmap.h>
#include <wx/vlbox.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace controls {

class CIconListBox : public wxVListBox {
public:
    struct CExtItem {
        wxString text;  // at most 255 characters
        wxBitmap icon;
        std::intptr_t data = 0;  // the owner's value for the entry
    };

    CIconListBox(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                 const wxSize& size = wxDefaultSize);

    // Adds an entry in its sorted place; returns its index.
    int AddItem(const wxString& text, const wxBitmap& icon, std::intptr_t data = 0);
    const CExtItem& GetItem(size_t n) const { return *m_items[n]; }
    // The entry last clicked or selected; -1 until one is.
    int GetLastSelected() const { return m_lastSelected; }
    // Without the theme the selected entry gets no background of its own.
    void SetThemed(bool themed);
    bool IsThemed() const { return m_themed; }

    wxCoord OnMeasureItem(size_t n) const override;
    void OnDrawBackground(wxDC& dc, const wxRect& rect, size_t n) const override;
    void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override;

private:
    void OnLeftUp(wxMouseEvent& event);

    std::vector<std::unique_ptr<CExtItem>> m_items;
    int m_lastSelected = -1;
    bool m_themed = true;
};

}  // namespace controls
