// The completion list of property names: a child list of the grid under the value editor,
// showing its model's entries and selection and reporting the user's choice to it.
#pragma once

#include <wx/listbox.h>

#include "views/model/CompletionList.h"

namespace views {

class CAutoCompleteListBox : public wxListBox {
public:
    // list outlives the window.
    CAutoCompleteListBox(wxWindow* grid, CAutoCompleteListBoxModel& list, const wxRect& rect);

    // Shows the model's entries, selection and visibility.
    void Follow();

private:
    CAutoCompleteListBoxModel& m_list;
};

}  // namespace views
