// The in-place editor of a declaration row: a text control over the value editor's model. It
// keeps the model's child windows on the grid (parameter tip, helper control, completion list),
// converts the model's UTF-8 byte offsets to the control's character positions, and runs the
// model's delays on toolkit timers. The grid places it, forwards Enter (AcceptHelper, then
// NextWord), Up and Down (NavigateHelper) and their release (HelperKeyUp).
#pragma once

#include <memory>
#include <string>
#include <type_traits>  // before the weak reference header, which needs it
#include <vector>

#include <wx/window.h>

#include <wx/weakref.h>

#include "views/model/ValueEditModel.h"
#include "views/ui/CAutoCompleteListBox.h"
#include "views/ui/CCSSEscapeEdit.h"
#include "views/ui/CParamTooltipCtrl.h"
#include "views/ui/ModelTimer.h"
#include "views/ui/ValueHelperWindow.h"

namespace views {

class CCSSGridCtrlPropertyValueEdit : public CCSSEscapeEdit, public IValueEditWindow, public IHelperActions {
public:
    using EditPart = CCSSGridCtrlPropertyValueEditModel::EditPart;

    // picker: the colour dialog; null for the toolkit's dialog over the grid.
    CCSSGridCtrlPropertyValueEdit(wxWindow* grid, wxWindowID id, IValueEditHost& host,
                                  std::vector<uint32_t> escapeChars,
                                  std::shared_ptr<const CssPropertyCatalog> catalogue,
                                  std::shared_ptr<const CssColorList> colours,
                                  const std::string& propertyName, EditPart editPart, const wxString& text,
                                  const wxPoint& pos, const wxSize& size, IColourPicker* picker = nullptr);
    ~CCSSGridCtrlPropertyValueEdit() override;

    CCSSGridCtrlPropertyValueEditModel& Model() { return *m_valueModel; }

    // The grid's keys.
    void CatchUpTyping() { m_valueModel->CatchUpTyping(); }
    void AcceptHelper() { m_valueModel->AcceptHelper(); }
    bool NextWord(bool fromEnter) { return m_valueModel->NextWord(fromEnter); }
    // Moving onto "Pick Color..." opens the colour dialog: it runs as a helper's action.
    bool NavigateHelper(int direction);
    // The release of Up or Down goes to the open helper; true when it used it.
    bool HelperKeyUp(int keyCode);

    // True while a helper's action runs (the colour dialog may be open): the grid keeps the edit.
    bool IsInHelperAction() const { return m_actionDepth > 0; }
    // The grid is done with the editor: it hides, its helpers insert nothing more, and it is
    // destroyed once no helper's action runs.
    void Retire();

    CParamTooltipCtrl* Tip() const { return m_tip.get(); }
    // The open helper's window, or null.
    wxWindow* HelperWindow() const;
    CAutoCompleteListBox* CompletionWindow() const { return m_completionWindow.get(); }

    // IValueEditWindow
    std::string GetText() const override;
    size_t GetCaret() const override;
    void SetText(const std::string& text) override;
    void SetCaret(size_t offset) override;
    void TakeFocus() override;
    int TextWidth(const std::string& text) const override;
    int TextHeight(const std::string& text) const override;
    void ShowTip(const CParamTooltipCtrlModel& tip, ViewPoint at) override;
    void HideTip() override;
    void HelperCreated(IValueHelper& helper, ViewPoint at) override;
    void HelperChanged(IValueHelper& helper, ViewPoint at) override;
    void HelperDestroyed(IValueHelper& helper) override;
    void CompletionChanged(const CAutoCompleteListBoxModel& list) override;

    // IHelperActions
    void RunHelperAction(const std::function<void()>& action) override;

private:
    void OnTextEvent(wxCommandEvent& event) override;
    void OnKeyUp(wxKeyEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void PostRelease();
    void ReleaseRetired();
    void FinishHelperSetup(wxWeakRef<wxWindow> window);

    wxWindow* m_grid;
    SteadyClock m_clock;
    std::unique_ptr<IColourPicker> m_ownPicker;
    std::unique_ptr<IColourPicker> m_modalPicker;                // tells the host while the dialog is open
    CCSSGridCtrlPropertyValueEditModel* m_valueModel = nullptr;  // owned by the base
    std::unique_ptr<CModelTimer> m_completionTimer;
    // Siblings on the grid: the grid may destroy them first.
    wxWeakRef<CParamTooltipCtrl> m_tip;
    CValueHelperWindow* m_helperWindow = nullptr;
    wxWeakRef<wxWindow> m_helperWindowRef;
    std::vector<wxWeakRef<wxWindow>> m_retiredWindows;
    wxWeakRef<CAutoCompleteListBox> m_completionWindow;
    int m_actionDepth = 0;
    bool m_releasePending = false;
    bool m_retired = false;
};

}  // namespace views
