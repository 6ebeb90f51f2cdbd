/*
 * Builds a unit helper row of a drag control, a unit choice and an Inherit button, and turns each
 * of their inputs, plus the Up and Down keys, into a call on the model through Run. Run wraps each
 * call in the editor's RunHelperAction and then re-reads the model's selected unit; Detach nulls
 * both pointers, so later inputs are dropped.
 */
#include "views/ui/CCSSGridCtrlPropertyCtrlUnit.h"

#include <wx/sizer.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include "views/ui/WideText.h"

namespace views {

namespace {

constexpr int kDragId = 1009;
constexpr int kUnitId = 1010;
constexpr int kInheritId = 1024;

}  // namespace

CCSSGridCtrlPropertyCtrlUnit::CCSSGridCtrlPropertyCtrlUnit(wxWindow* grid,
                                                           CCSSGridCtrlPropertyCtrlUnitModel& model,
                                                           IHelperActions& editor, ViewPoint at)
    : m_model(&model), m_editor(&editor) {
    Hide();
    Create(grid, wxID_ANY, wxPoint(at.x, at.y), wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE);
    m_drag = new CDragCtrl(this, kDragId, wxDefaultPosition, wxSize(24, 24), [this](int steps, bool fine) {
        Run([&](CCSSGridCtrlPropertyCtrlUnitModel& unit) { unit.OnDragChange(steps, fine); });
    });
    m_units = new wxChoice(this, kUnitId);
    // The choice is filled once here from the model's units; ShowModel only moves the selection,
    // so its indices stay the model's unit indices.
    for (const auto& unit : model.Units())
        m_units->Append(ToWx(unit.text));
    m_inherit = new wxButton(this, kInheritId, "Inherit", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(m_drag, 0, wxALIGN_CENTER_VERTICAL);
    sizer->Add(m_units, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 2);
    sizer->Add(m_inherit, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 4);
    // Sizes the helper to fit the three controls side by side.
    SetSizerAndFit(sizer);

    m_units->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
        const int index = m_units->GetSelection();
        if (index != wxNOT_FOUND)
            Run([&](CCSSGridCtrlPropertyCtrlUnitModel& unit) { unit.OnUnitSelected(index); });
    });
    m_inherit->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        Run([](CCSSGridCtrlPropertyCtrlUnitModel& unit) { unit.OnInherit(); });
    });
    ShowModel();
}

void CCSSGridCtrlPropertyCtrlUnit::Follow(ViewPoint at) {
    Move(at.x, at.y);
    ShowModel();
}

void CCSSGridCtrlPropertyCtrlUnit::Detach() {
    m_model = nullptr;
    m_editor = nullptr;
}

bool CCSSGridCtrlPropertyCtrlUnit::OnNavKeyUp(int keyCode) {
    if (!m_model || (keyCode != WXK_UP && keyCode != WXK_DOWN))
        return false;
    // Up steps by +1 and Down by -1, and holding Ctrl makes the step fine; any other key, or no
    // model, returns false so the key is left to the caller.
    const int steps = keyCode == WXK_UP ? 1 : -1;
    const bool fine = wxGetKeyState(WXK_CONTROL);
    Run([&](CCSSGridCtrlPropertyCtrlUnitModel& unit) { unit.OnDragChange(steps, fine); });
    return true;
}

void CCSSGridCtrlPropertyCtrlUnit::ShowModel() {
    if (!m_model)
        return;
    const int selection = m_model->SelectedUnit();
    m_units->SetSelection(selection >= 0 && selection < static_cast<int>(m_units->GetCount()) ? selection
                                                                                              : wxNOT_FOUND);
}

void CCSSGridCtrlPropertyCtrlUnit::Run(
    const std::function<void(CCSSGridCtrlPropertyCtrlUnitModel&)>& action) {
    if (!m_model || !m_editor)
        return;
    // self turns null if this window is destroyed inside the action, and m_model does if Detach
    // runs, so neither the model call nor ShowModel touches a destroyed object.
    wxWeakRef<CCSSGridCtrlPropertyCtrlUnit> self(this);
    m_editor->RunHelperAction([&] {
        if (self && m_model)
            action(*m_model);
    });
    if (self)
        ShowModel();
}

}  // namespace views
