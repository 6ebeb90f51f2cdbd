// The Editor page's tool bar: the editing commands in their order, each with its tooltip and
// status text. The page decides every button's state: the tool bar's update events reach it.
#pragma once

#include <wx/toolbar.h>

namespace views {

class CCSSEditViewToolBar : public wxToolBar {
public:
    explicit CCSSEditViewToolBar(wxWindow* parent, wxWindowID id = wxID_ANY);
};

}  // namespace views
