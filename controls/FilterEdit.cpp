/*
 * Builds the borderless filter field and, under GTK only, raises its best height to the widget's
 * own preferred height.
 */
#include "controls/FilterEdit.h"

#include <algorithm>

namespace controls {

CFilterEdit::CFilterEdit(wxWindow* parent, wxWindowID id)
    : wxTextCtrl(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE) {}

wxSize CFilterEdit::DoGetBestSize() const {
    wxSize size = wxTextCtrl::DoGetBestSize();
#ifdef __WXGTK__
    size.y = std::max(size.y, GTKGetPreferredSize(m_widget).y);
#endif
    return size;
}

}  // namespace controls
