/*
 * Gives each option text its position in the list as its enum value. The row's value is therefore
 * the chosen index, and GetIndex reads it back as -1 when the value is null.
 */
#include "shell/dialogs/ComboListProp.h"

namespace {

wxPGChoices MakeChoices(const std::vector<std::string>& options) {
    wxPGChoices choices;
    for (size_t i = 0; i < options.size(); ++i)
        choices.Add(wxString::FromUTF8(options[i]), static_cast<int>(i));
    return choices;
}

}  // namespace

CComboListProp::CComboListProp(const wxString& label, const wxString& name,
                               const std::vector<std::string>& options, int index)
    : wxEnumProperty(label, name) {
    SetChoices(MakeChoices(options));
    SetValue(static_cast<long>(index));
}

int CComboListProp::GetIndex() const {
    const wxVariant value = GetValue();
    return value.IsNull() ? -1 : static_cast<int>(value.GetLong());
}
