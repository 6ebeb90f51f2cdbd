#include "controls/TipBoxes.h"

#include <wx/dcclient.h>
#include <wx/settings.h>

#include "controls/model/TipRules.h"

namespace controls {

namespace {

int TextWidth(wxWindow* window, const wxString& text) {
    wxClientDC dc(window);
    dc.SetFont(window->GetFont());
    return dc.GetTextExtent(text).x;
}

// Shows tip on window unless it is the one shown already ("" takes the tip away).
void ShowTipOn(wxWindow& window, wxString& shown, const wxString& tip) {
    if (tip == shown)
        return;
    shown = tip;
    if (tip.empty())
        window.UnsetToolTip();
    else
        window.SetToolTip(tip);
}

}  // namespace

CXTipComboBox::CXTipComboBox(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxChoice(parent, id, pos, size) {
    Bind(wxEVT_MOTION, [this](wxMouseEvent& event) {
        PointerAt(event.GetPosition());
        event.Skip();
    });
    Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& event) {
        PointerAt(wxDefaultPosition);
        event.Skip();
    });
    Bind(wxEVT_CHOICE, [this](wxCommandEvent& event) {
        PointerAt(m_pointer);
        event.Skip();
    });
}

void CXTipComboBox::PointerAt(const wxPoint& point) {
    m_pointer = point;
    const wxSize client = GetClientSize();
    const int area = TipRules::ComboArea(client.x, wxSystemSettings::GetMetric(wxSYS_HTHUMB_X, this));
    const bool inside = point.x >= 0 && point.y >= 0 && point.x < area && point.y < client.y;
    const wxString text = GetStringSelection();
    ShowTip(inside && TipRules::ComboNeedsTip(TextWidth(this, text), area) ? text : wxString());
}

void CXTipComboBox::ShowTip(const wxString& tip) {
    ShowTipOn(*this, m_tip, tip);
}

CXTipListBox::CXTipListBox(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxListBox(parent, id, pos, size) {
    Bind(wxEVT_MOTION, [this](wxMouseEvent& event) {
        PointerAt(event.GetPosition());
        event.Skip();
    });
    Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& event) {
        ShowTip(wxString());
        event.Skip();
    });
}

void CXTipListBox::PointerAt(const wxPoint& point) {
    if (!GetClientRect().Contains(point)) {
        ShowTip(wxString());
        return;
    }
    const int item = HitTest(point);
    // Between items the tip stays as it is.
    if (item == wxNOT_FOUND)
        return;
    const wxString text = GetString(static_cast<unsigned>(item));
    ShowTip(TipRules::ListNeedsTip(TextWidth(this, text), GetClientSize().x) ? text : wxString());
}

void CXTipListBox::ShowTip(const wxString& tip) {
    ShowTipOn(*this, m_tip, tip);
}

}  // namespace controls
