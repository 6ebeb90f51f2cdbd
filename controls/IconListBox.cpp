/*
 * Draws a virtual list box whose rows are owned in m_items, each with an icon, a clipped text and
 * a data value. AddItem puts each new item where IconListInsertAt says among the current texts and
 * tells wxVListBox the new count; OnMeasureItem, OnDrawBackground and OnDrawItem then paint each
 * row. m_lastSelected follows both selection events and clicks and is moved along when items are
 * inserted in front of it.
 */
#include "controls/IconListBox.h"

#include <wx/dc.h>
#include <wx/renderer.h>
#include <wx/settings.h>

#include <algorithm>
#include <string>

#include "controls/model/IconListLayout.h"

namespace controls {

namespace {

IconListRect ToLayout(const wxRect& rect) {
    return {rect.x, rect.y, rect.width, rect.height};
}

}  // namespace

CIconListBox::CIconListBox(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxVListBox(parent, id, pos, size, wxBORDER_THEME) {
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
    Bind(wxEVT_LEFT_UP, &CIconListBox::OnLeftUp, this);
    Bind(wxEVT_LISTBOX, [this](wxCommandEvent& event) {
        m_lastSelected = GetSelection();
        event.Skip();
    });
}

int CIconListBox::AddItem(const wxString& text, const wxBitmap& icon, std::intptr_t data) {
    std::vector<std::string> texts;
    // The current texts, in list order, are what IconListInsertAt compares the new text against.
    texts.reserve(m_items.size());
    for (const auto& item : m_items)
        texts.push_back(item->text.utf8_string());
    // The clipped text is used both for choosing the place and for storing.
    const std::string clipped = ClipIconListText(text.utf8_string());
    const size_t at = IconListInsertAt(texts, clipped);

    auto item = std::make_unique<CExtItem>();
    item->text = wxString::FromUTF8(clipped);
    item->icon = icon;
    item->data = data;
    // The selection is read before the insert, because every index from at onwards moves down by
    // one.
    const int selected = GetSelection();
    m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
    SetItemCount(m_items.size());
    // The selection stays on its entry.
    if (selected != wxNOT_FOUND && static_cast<size_t>(selected) >= at)
        SetSelection(selected + 1);
    // A value of wxNOT_FOUND is never at or past a valid position, so it stays unchanged.
    if (m_lastSelected >= static_cast<int>(at))
        ++m_lastSelected;
    Refresh();
    return static_cast<int>(at);
}

void CIconListBox::SetThemed(bool themed) {
    m_themed = themed;
    Refresh();
}

wxCoord CIconListBox::OnMeasureItem(size_t) const {
    // Every row has the same fixed height.
    return IconListLayout::kItemHeight;
}

void CIconListBox::OnDrawBackground(wxDC& dc, const wxRect& rect, size_t n) const {
    // Unselected rows are filled with the window colour, pen and brush alike.
    if (!IsSelected(n)) {
        const wxColour window = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
        dc.SetBrush(wxBrush(window));
        dc.SetPen(wxPen(window));
        dc.DrawRectangle(rect);
        return;
    }
    // A selected row gets its native selection rectangle only when themed, marked focused while
    // the list has focus.
    if (!m_themed)
        return;
    int flags = wxCONTROL_SELECTED;
    if (HasFocus())
        flags |= wxCONTROL_FOCUSED;
    wxRendererNative::Get().DrawItemSelectionRect(const_cast<CIconListBox*>(this), dc, rect, flags);
}

void CIconListBox::OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const {
    const CExtItem& item = *m_items[n];
    if (item.icon.IsOk()) {
        const IconListRect icon = IconListLayout::IconAt(ToLayout(rect));
        dc.DrawBitmap(item.icon, icon.x, icon.y, true);
    }
    const IconListRect text = IconListLayout::TextRect(ToLayout(rect));
    // The text area is cut to the row, so text never spills into a neighbouring row; if nothing is
    // left, no text is drawn.
    const wxRect textRect = wxRect(text.x, text.y, text.width, text.height).Intersect(rect);
    if (textRect.IsEmpty())
        return;
    wxDCClipper clip(dc, textRect);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT));
    wxString line = item.text;
    // Line breaks are shown as spaces, so each entry stays on one line.
    line.Replace("\n", " ");
    dc.DrawText(line, textRect.GetTopLeft());
}

void CIconListBox::OnLeftUp(wxMouseEvent& event) {
    // The hit test uses the click's vertical position only; a click below the last row leaves
    // m_lastSelected as it was.
    const int hit = VirtualHitTest(event.GetPosition().y);
    if (hit != wxNOT_FOUND)
        m_lastSelected = hit;
    event.Skip();
}

}  // namespace controls
