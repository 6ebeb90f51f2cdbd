// The formatting dialog's preview: a styled text window set up for CSS with the program's
// colours.
#pragma once

#include <wx/stc/stc.h>

class CCssEditor : public wxStyledTextCtrl {
public:
    CCssEditor(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size);
    // Replaces the text.
    void ShowText(const std::string& text);
};
