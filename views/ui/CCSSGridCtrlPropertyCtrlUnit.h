// The number-and-unit helper: a drag control that steps the number at the caret, the unit
// choice and an "Inherit" button.
#pragma once

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/panel.h>

#include "views/model/ValueEditUnit.h"
#include "views/ui/CDragCtrl.h"
#include "views/ui/ValueHelperWindow.h"

namespace views {

class CCSSGridCtrlPropertyCtrlUnit : public wxPanel, public CValueHelperWindow {
public:
    CCSSGridCtrlPropertyCtrlUnit(wxWindow* grid, CCSSGridCtrlPropertyCtrlUnitModel& model,
                                 IHelperActions& editor, ViewPoint at);

    wxWindow* Window() override { return this; }
    IValueHelper* Helper() const override { return m_model; }
    void Follow(ViewPoint at) override;
    void Detach() override;
    // Up steps the number up by one, Down down by one (a tenth with Control held).
    bool OnNavKeyUp(int keyCode) override;

    CDragCtrl* DragControl() const { return m_drag; }
    wxChoice* UnitChoice() const { return m_units; }
    wxButton* InheritButton() const { return m_inherit; }

private:
    void ShowModel();
    void Run(const std::function<void(CCSSGridCtrlPropertyCtrlUnitModel&)>& action);

    CCSSGridCtrlPropertyCtrlUnitModel* m_model;
    IHelperActions* m_editor;
    CDragCtrl* m_drag = nullptr;
    wxChoice* m_units = nullptr;
    wxButton* m_inherit = nullptr;
};

}  // namespace views
