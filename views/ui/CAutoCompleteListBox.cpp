/*
 * Mirrors a CAutoCompleteListBoxModel in a wx list box. Follow copies the model's entries,
 * selection and visibility into the window, and the list's selection event reports the row the
 * user picked back to the model.
 */
#include "views/ui/CAutoCompleteListBox.h"

#include "views/ui/WideText.h"

namespace views {

namespace {

constexpr int kCompletionListId = 5;

}  // namespace

CAutoCompleteListBox::CAutoCompleteListBox(wxWindow* grid, CAutoCompleteListBoxModel& list,
                                           const wxRect& rect)
    : m_list(list) {
    // Hiding before Create makes the window start hidden, so it shows only when Follow finds the
    // model visible.
    Hide();
    Create(grid, kCompletionListId, rect.GetPosition(), rect.GetSize(), 0, nullptr,
           wxLB_SINGLE | wxLB_ALWAYS_SB | wxBORDER_SIMPLE);
    Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { m_list.OnSelectionChanged(GetSelection()); });
}

void CAutoCompleteListBox::Follow() {
    const auto& entries = m_list.Entries();
    // Items are replaced only when the count or any string differs, and Freeze and Thaw batch that
    // redraw.
    bool same = GetCount() == entries.size();
    for (unsigned n = 0; same && n < entries.size(); ++n)
        same = GetString(n) == ToWx(entries[n]);
    if (!same) {
        wxArrayString items;
        for (const auto& entry : entries)
            items.Add(ToWx(entry));
        Freeze();
        Set(items);
        Thaw();
    }
    const int selection = m_list.Selection();
    // A model selection out of range, including -1, clears the list's selection.
    if (selection >= 0 && selection < static_cast<int>(GetCount()))
        SetSelection(selection);
    else
        SetSelection(wxNOT_FOUND);
    if (m_list.IsVisible()) {
        Raise();
        Show();
        Refresh();
        Update();
    } else {
        Hide();
    }
}

}  // namespace views
