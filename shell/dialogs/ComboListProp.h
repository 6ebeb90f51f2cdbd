// A grid row whose value is an index into a list of option texts, chosen from the list only
// (no typing). Shows the text at its index.
#pragma once

#include <wx/propgrid/props.h>

#include <string>
#include <vector>

class CComboListProp : public wxEnumProperty {
public:
    CComboListProp(const wxString& label, const wxString& name, const std::vector<std::string>& options,
                   int index);
    // The chosen index, -1 when none.
    int GetIndex() const;
};
