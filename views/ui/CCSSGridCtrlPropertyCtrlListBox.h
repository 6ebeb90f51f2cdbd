// The keyword list helper: the keywords of the caret's parameter; a pick inserts the keyword,
// a double click also moves the caret to the next word.
#pragma once

#include <wx/listbox.h>

#include "views/model/ValueEditKeywordList.h"
#include "views/ui/ValueHelperWindow.h"

namespace views {

class CCSSGridCtrlPropertyCtrlListBox : public wxListBox, public CValueHelperWindow {
public:
    CCSSGridCtrlPropertyCtrlListBox(wxWindow* grid, CCSSGridCtrlPropertyCtrlListBoxModel& model,
                                    IHelperActions& editor, ViewPoint at);

    wxWindow* Window() override { return this; }
    IValueHelper* Helper() const override { return m_model; }
    void Follow(ViewPoint at) override;
    void Detach() override;

private:
    void ShowModel();
    void RunAction(bool doubleClick);

    CCSSGridCtrlPropertyCtrlListBoxModel* m_model;
    IHelperActions* m_editor;
};

}  // namespace views
