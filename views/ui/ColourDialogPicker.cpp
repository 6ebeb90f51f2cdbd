/*
 * Converts between the packed colour values and the toolkit's colour dialog, with red in the low
 * byte and blue in the third.
 */
#include "views/ui/ColourDialogPicker.h"

#include <wx/colordlg.h>

namespace views {

std::optional<uint32_t> CColourDialogPicker::PickColour(uint32_t current) {
    wxColourData data;
    // Only the low three bytes are read, so the top byte does not affect the starting colour.
    data.SetColour(wxColour(current & 0xFF, (current >> 8) & 0xFF, (current >> 16) & 0xFF));
    wxColourDialog dialog(m_parent, &data);
    if (dialog.ShowModal() != wxID_OK)
        return std::nullopt;
    const wxColour chosen = dialog.GetColourData().GetColour();
    // Alpha is always set to 0xFF. For red 0x12, green 0x34 and blue 0x56, the result is
    // 0xFF563412.
    return 0xFF000000u | static_cast<uint32_t>(chosen.Blue()) << 16 |
           static_cast<uint32_t>(chosen.Green()) << 8 | static_cast<uint32_t>(chosen.Red());
}

}  // namespace views
