/*
 * Keeps the menus handed to SetMenus and one exact-fit flat button for each in a horizontal sizer;
 * a click on a button pops up the menu at the same index just below it, and the panel sizes itself
 * to its buttons.
 */
#include "shell/windows/ChildViewMenuBar.h"

#include <wx/button.h>
#include <wx/sizer.h>

namespace {

constexpr int kItemPadding = 5;  // each side of an item's text

}  // namespace

CChildViewMenuBar::CChildViewMenuBar(wxWindow* parent, wxWindowID id)
    : wxPanel(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxTAB_TRAVERSAL) {
    SetSizer(new wxBoxSizer(wxHORIZONTAL));
}

CChildViewMenuBar::~CChildViewMenuBar() = default;

void CChildViewMenuBar::SetMenus(std::vector<Entry> menus) {
    // The old buttons go before the menus are replaced, since their click handlers index m_menus
    // by position.
    for (wxButton* button : m_buttons)
        button->Destroy();
    m_buttons.clear();
    m_menus = std::move(menus);
    wxSizer* sizer = GetSizer();
    sizer->Clear();
    for (size_t i = 0; i < m_menus.size(); ++i) {
        auto* button = new wxButton(this, wxID_ANY, m_menus[i].title, wxDefaultPosition, wxDefaultSize,
                                    wxBU_EXACTFIT | wxBORDER_NONE);
        // The index is captured by value; ShowMenu checks it against m_menus again.
        button->Bind(wxEVT_BUTTON, [this, i](wxCommandEvent&) { ShowMenu(i); });
        sizer->Add(button, 0, wxLEFT | wxRIGHT | wxALIGN_CENTER_VERTICAL, kItemPadding);
        m_buttons.push_back(button);
    }
    // Width: the items' widths (each button with its padding) + 4; height: the tallest.
    int width = 4, height = 0;
    for (wxButton* button : m_buttons) {
        const wxSize best = button->GetBestSize();
        // Example: two buttons of best width 40 and 50 give 4 + (40 + 10) + (50 + 10) = 114.
        width += best.x + 2 * kItemPadding;
        height = std::max(height, best.y);
    }
    SetSize(wxSize(width, height));
    SetMinSize(wxSize(width, height));
    Layout();
}

void CChildViewMenuBar::ShowMenu(size_t index) {
    // An index out of range, or an entry without a menu, is ignored.
    if (index >= m_menus.size() || !m_menus[index].menu)
        return;
    const wxRect button = m_buttons[index]->GetRect();
    PopupMenu(m_menus[index].menu.get(), button.GetLeft(), button.GetBottom() + 1);
}
