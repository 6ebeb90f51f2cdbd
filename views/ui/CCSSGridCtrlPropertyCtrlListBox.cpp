/*
 * Shows the model's keyword entries in a single-selection list box over the grid and hands a pick
 * or a double click to the model through the editor's RunHelperAction. Follow and each action
 * re-read the model; after Detach nulls both pointers, nothing reaches the model.
 */
#include "views/ui/CCSSGridCtrlPropertyCtrlListBox.h"

#include <wx/weakref.h>

#include "views/ui/WideText.h"

namespace views {

namespace {

constexpr int kHelperId = 4;
const wxSize kHelperSize(220, 150);

}  // namespace

CCSSGridCtrlPropertyCtrlListBox::CCSSGridCtrlPropertyCtrlListBox(wxWindow* grid,
                                                                 CCSSGridCtrlPropertyCtrlListBoxModel& model,
                                                                 IHelperActions& editor, ViewPoint at)
    : m_model(&model), m_editor(&editor) {
    Hide();
    // Unsorted: the model sorts.
    Create(grid, kHelperId, wxPoint(at.x, at.y), kHelperSize, 0, nullptr, wxLB_SINGLE | wxBORDER_SIMPLE);
    Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { RunAction(false); });
    Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { RunAction(true); });
    ShowModel();
}

void CCSSGridCtrlPropertyCtrlListBox::Follow(ViewPoint at) {
    Move(at.x, at.y);
    ShowModel();
}

void CCSSGridCtrlPropertyCtrlListBox::Detach() {
    m_model = nullptr;
    m_editor = nullptr;
}

void CCSSGridCtrlPropertyCtrlListBox::ShowModel() {
    if (!m_model)
        return;
    const auto& entries = m_model->Entries();
    // Compares the shown strings with the entries and refills only when any differs, so an
    // unchanged list keeps its items between calls.
    bool same = GetCount() == entries.size();
    for (unsigned n = 0; same && n < entries.size(); ++n)
        same = GetString(n) == ToWx(entries[n]);
    if (!same) {
        wxArrayString items;
        for (const auto& entry : entries)
            items.Add(ToWx(entry));
        Set(items);
    }
    const int selection = m_model->Selection();
    SetSelection(selection >= 0 && selection < static_cast<int>(GetCount()) ? selection : wxNOT_FOUND);
}

void CCSSGridCtrlPropertyCtrlListBox::RunAction(bool doubleClick) {
    if (!m_model || !m_editor)
        return;
    const int selection = GetSelection();
    wxWeakRef<CCSSGridCtrlPropertyCtrlListBox> self(this);
    // self goes null if the window is destroyed while the action runs, and m_model does if Detach
    // runs; either one stops the model call, and ShowModel afterwards runs only on a living
    // window.
    m_editor->RunHelperAction([&] {
        if (!self || !m_model)
            return;
        if (doubleClick)
            m_model->OnDoubleClick(selection);
        else
            m_model->OnSelectionChanged(selection);
    });
    if (self)
        ShowModel();
}

}  // namespace views
