// The one-line text field of the pages' filter lines, without a border. Its best size is at
// least the height the toolkit needs to draw the field under the current theme and font: for
// a field without a border wx would ask the font alone, and a line that high squeezes it.
#pragma once

#include <wx/textctrl.h>

namespace controls {

class CFilterEdit : public wxTextCtrl {
public:
    CFilterEdit(wxWindow* parent, wxWindowID id);

protected:
    wxSize DoGetBestSize() const override;
};

}  // namespace controls
