/*
 * Shows the whole text of an entry that is cut at the width of its box. CXTipListBox follows the
 * pointer and asks TipRules whether the entry under it is too wide. If so, it lays a popup
 * TipWindow exactly over that entry, and an 80 ms timer hides the popup once the pointer is gone.
 * CXTipComboBox uses such a list, the ListPart, as its drop-down and forwards its item calls to
 * it. It shows a too-wide chosen text as an ordinary tooltip while the pointer is over its text
 * area.
 */
#include "controls/TipBoxes.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/popupwin.h>
#include <wx/settings.h>

#include <algorithm>

#include "controls/model/TipRules.h"

namespace controls {

namespace {

// The width in pixels of text in the window's current font, so the window must have the font its
// entries are drawn with.
int TextWidth(wxWindow* window, const wxString& text) {
    wxClientDC dc(window);
    dc.SetFont(window->GetFont());
    return dc.GetTextExtent(text).x;
}

// Shows tip on window unless it is the one shown already ("" takes the tip away).
void ShowTipOn(wxWindow& window, wxString& shown, const wxString& tip) {
    // Skipping an unchanged tip stops every mouse move from setting the same tooltip again.
    if (tip == shown)
        return;
    shown = tip;
    if (tip.empty())
        window.UnsetToolTip();
    else
        window.SetToolTip(tip);
}

// The drop-down is never sized for more rows than this; further entries scroll.
constexpr int kMostVisibleEntries = 10;
constexpr int kTipCheckMs = 80;

}  // namespace

extern "C" {
void* cairo_region_create();
void cairo_region_destroy(void* region);
void gtk_widget_input_shape_combine_region(void* widget, void* region);
void gtk_scrolled_window_set_policy(void* window, int horizontal, int vertical);
}

// The tip over a cut entry: the entry's whole text in the highlight colours at the entry's
// top-left corner. The pointer's input passes through it to the list below.
class CXTipListBox::TipWindow : public wxPopupWindow {
public:
    explicit TipWindow(wxWindow* owner) : wxPopupWindow(owner, wxBORDER_NONE) {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        // An empty input region lets the pointer pass through the popup, so the list under it
        // keeps getting motion events and never sees the pointer leave into the tip.
        void* nowhere = cairo_region_create();
        gtk_widget_input_shape_combine_region(GetHandle(), nowhere);
        cairo_region_destroy(nowhere);
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
            wxAutoBufferedPaintDC dc(this);
            dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT)));
            dc.Clear();
            dc.SetFont(GetFont());
            dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT));
            // The text is centred vertically in the popup, which may be taller than the text.
            dc.DrawText(m_text, 0, (GetClientSize().y - dc.GetTextExtent(m_text).y) / 2);
        });
    }
    void ShowText(const wxString& text, const wxFont& font, const wxPoint& screen, int height) {
        m_text = text;
        SetFont(font);
        wxClientDC dc(this);
        dc.SetFont(font);
        const wxSize extent = dc.GetTextExtent(text);
        // The popup is one pixel wider than the text and at least as tall as the row. For example,
        // text 14 pixels high over a 20-pixel row gives a 20-pixel popup with the text drawn 3
        // pixels down.
        SetSize(screen.x, screen.y, extent.x + 1, std::max(extent.y, height));
        Show();
        Raise();
        Refresh();
    }

private:
    wxString m_text;
};

// The drop-down list part: a tip list box as the combo control's pop-up.
class CXTipComboBox::ListPart : public CXTipListBox, public wxComboPopup {
public:
    using CXTipListBox::Create;
    // The combo control calls this to build its drop-down as a child of parent.
    bool Create(wxWindow* parent) override {
        if (!CXTipListBox::Create(parent, wxID_ANY))
            return false;
        // The click is skipped first so that the list still handles it; a click on an entry then
        // chooses it and closes the drop-down.
        Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& event) {
            event.Skip();
            const int item = HitTest(event.GetPosition());
            if (item != wxNOT_FOUND)
                Choose(item);
        });
        Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { Choose(wxListBox::GetSelection()); });
        return true;
    }
    wxWindow* GetControl() override { return this; }
    wxString GetStringValue() const override { return wxListBox::GetStringSelection(); }
    void SetStringValue(const wxString& value) override {
        // The match is case-sensitive; a value not found gives wxNOT_FOUND, which clears the
        // selection.
        wxListBox::SetSelection(wxListBox::FindString(value, true));
    }
    void OnPopup() override {
        // The list takes the combo's font, so entry widths measured for the tips match the text
        // the combo shows.
        SetFont(GetComboCtrl()->GetFont());
        const int selection = wxListBox::GetSelection();
        if (selection != wxNOT_FOUND)
            EnsureVisible(selection);
    }
    // The default position lies outside the combo, so this takes away any tip left from before the
    // drop-down opened.
    void OnDismiss() override { PointerAt(wxDefaultPosition); }
    // As wide as the combo box (a longer entry is cut and shows its tip), as high as the entries
    // up to ten.
    wxSize GetAdjustedSize(int minWidth, int, int maxHeight) override {
        // Three entries with a character height of 16 and FromDIP(8) at 8 give 3 times 24 plus 4,
        // that is 76 pixels, capped at maxHeight. An empty list still gets one row.
        const int rows = std::clamp(static_cast<int>(wxListBox::GetCount()), 1, kMostVisibleEntries);
        const int rowHeight = GetComboCtrl()->GetCharHeight() + FromDIP(8);
        return wxSize(minWidth, std::min(rows * rowHeight + FromDIP(4), maxHeight));
    }
    // Up and Down on the closed box choose the entry before or after.
    void OnComboKeyEvent(wxKeyEvent& event) override {
        const int count = static_cast<int>(wxListBox::GetCount());
        const int selection = wxListBox::GetSelection();
        // Up with no selection gives 0, and Up on the first entry stays at 0. Down with no
        // selection gives 0, since -1 + 1 is 0, and Down on the last entry stays there.
        int next = selection;
        if (event.GetKeyCode() == WXK_UP)
            next = selection == wxNOT_FOUND ? 0 : std::max(selection - 1, 0);
        else if (event.GetKeyCode() == WXK_DOWN)
            next = std::min(selection + 1, count - 1);
        else {
            event.Skip();
            return;
        }
        // With no entries, next can be -1, so nothing is chosen. The closed box is not dismissed.
        if (count > 0 && next != selection)
            Choose(next, false);
    }

    // Makes item the combo box's entry and tells its owner.
    void Choose(int item, bool dismiss = true) {
        if (item == wxNOT_FOUND)
            return;
        wxListBox::SetSelection(item);
        if (dismiss)
            Dismiss();
        // The list knows its combo only as the combo control it was set into, and only
        // CXTipComboBox sets a ListPart, so this cast relies on that.
        auto* combo = static_cast<CXTipComboBox*>(GetComboCtrl());
        combo->SetText(wxListBox::GetString(static_cast<unsigned>(item)));
        wxCommandEvent chosen(wxEVT_CHOICE, combo->GetId());
        chosen.SetEventObject(combo);
        chosen.SetInt(item);
        chosen.SetString(wxListBox::GetString(static_cast<unsigned>(item)));
        // The event is processed at once on the combo, so handlers bound there, including its own
        // tip refresh, see the new text.
        combo->ProcessWindowEvent(chosen);
    }
};

CXTipComboBox::CXTipComboBox(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxComboCtrl(parent, id, wxEmptyString, pos, size, wxCB_READONLY) {
    // SetPopupControl gives the combo control ownership of the popup, so it is not deleted here.
    m_popup = new ListPart;
    SetPopupControl(m_popup);
    Bind(wxEVT_MOTION, [this](wxMouseEvent& event) {
        PointerAt(event.GetPosition());
        event.Skip();
    });
    Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& event) {
        PointerAt(wxDefaultPosition);
        event.Skip();
    });
    Bind(wxEVT_CHOICE, [this](wxCommandEvent& event) {
        // The text has changed, so the tip is worked out again at the last pointer position.
        PointerAt(m_pointer);
        event.Skip();
    });
}

void CXTipComboBox::Append(const wxString& item) {
    m_popup->Append(item);
}

void CXTipComboBox::Clear() {
    m_popup->wxListBox::Clear();
    SetText(wxEmptyString);
}

unsigned CXTipComboBox::GetCount() const {
    return m_popup->wxListBox::GetCount();
}

wxString CXTipComboBox::GetString(unsigned index) const {
    return m_popup->wxListBox::GetString(index);
}

int CXTipComboBox::FindString(const wxString& item, bool caseSensitive) const {
    return m_popup->wxListBox::FindString(item, caseSensitive);
}

int CXTipComboBox::GetSelection() const {
    return m_popup->wxListBox::GetSelection();
}

void CXTipComboBox::SetSelection(int index) {
    // An index outside the entries, such as -1 or the count, clears both the selection and the
    // shown text.
    const bool valid = index >= 0 && static_cast<unsigned>(index) < GetCount();
    m_popup->wxListBox::SetSelection(valid ? index : wxNOT_FOUND);
    SetText(valid ? GetString(static_cast<unsigned>(index)) : wxString());
}

wxString CXTipComboBox::GetStringSelection() const {
    return m_popup->wxListBox::GetStringSelection();
}

CXTipListBox* CXTipComboBox::GetList() const {
    return m_popup;
}

void CXTipComboBox::PointerAt(const wxPoint& point) {
    m_pointer = point;
    const wxSize client = GetClientSize();
    // The width that counts as text area, worked out by TipRules from the client width and the
    // system's scroll thumb width.
    const int area = TipRules::ComboArea(client.x, wxSystemSettings::GetMetric(wxSYS_HTHUMB_X, this));
    // The default position (-1, -1) fails this test, so passing it always takes the tip away.
    const bool inside = point.x >= 0 && point.y >= 0 && point.x < area && point.y < client.y;
    const wxString text = GetStringSelection();
    ShowTip(inside && TipRules::ComboNeedsTip(TextWidth(this, text), area) ? text : wxString());
}

void CXTipComboBox::ShowTip(const wxString& tip) {
    ShowTipOn(*this, m_tip, tip);
}

CXTipListBox::CXTipListBox(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size) {
    Create(parent, id, pos, size);
}

bool CXTipListBox::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size) {
    if (!wxListBox::Create(parent, id, pos, size))
        return false;
    // An entry wider than the box is cut, not scrolled to: its tip shows the rest.
    constexpr int kExternal = 3, kAutomatic = 1;  // GTK_POLICY_EXTERNAL, GTK_POLICY_AUTOMATIC
    gtk_scrolled_window_set_policy(GetHandle(), kExternal, kAutomatic);
    m_tipTimer.Bind(wxEVT_TIMER, &CXTipListBox::OnTipTimer, this);
    Bind(wxEVT_MOTION, [this](wxMouseEvent& event) {
        PointerAt(event.GetPosition());
        event.Skip();
    });
    // Leaving the list takes the tip away, because TipWindow lets the pointer pass through and
    // does not trigger a leave.
    Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& event) {
        ShowTip(wxString());
        event.Skip();
    });
    return true;
}

void CXTipListBox::PointerAt(const wxPoint& point) {
    // Positions outside the client area, including the default position, take the tip away.
    if (!GetClientRect().Contains(point)) {
        ShowTip(wxString());
        return;
    }
    const int item = HitTest(point);
    // Between items the tip stays as it is.
    if (item == wxNOT_FOUND)
        return;
    const wxString text = GetString(static_cast<unsigned>(item));
    // The pointer's y is passed on so that the tip can find the row it belongs to.
    ShowTip(TipRules::ListNeedsTip(TextWidth(this, text), GetClientSize().x) ? text : wxString(), point.y);
}

wxWindow* CXTipListBox::GetTipWindow() const {
    return m_tipWindow;
}

void CXTipListBox::ShowTip(const wxString& tip, int y) {
    // Unchanged text leaves the tip where it is, so moving within one cut entry does not move it.
    if (tip == m_tip)
        return;
    m_tip = tip;
    if (tip.empty()) {
        m_tipTimer.Stop();
        if (m_tipWindow)
            m_tipWindow->Hide();
        return;
    }
    // The item's rectangle: from the first row of the item under y to its last.
    const int item = HitTest(wxPoint(0, y));
    int top = y, bottom = y;
    while (top > 0 && HitTest(wxPoint(0, top - 1)) == item)
        --top;
    while (bottom + 1 < GetClientSize().y && HitTest(wxPoint(0, bottom + 1)) == item)
        ++bottom;
    if (!m_tipWindow)
        m_tipWindow = new TipWindow(this);
    m_tipWindow->ShowText(tip, GetFont(), ClientToScreen(wxPoint(0, top)), bottom - top + 1);
    // The timer runs only while a tip is shown; the empty-tip path stops it.
    m_tipTimer.Start(kTipCheckMs);
}

void CXTipListBox::OnTipTimer(wxTimerEvent&) {
    // The tip is also hidden when the list leaves the screen or the pointer moves away without a
    // leave event reaching the list.
    if (!IsShownOnScreen() || !GetClientRect().Contains(ScreenToClient(wxGetMousePosition())))
        ShowTip(wxString());
}

}  // namespace controls
