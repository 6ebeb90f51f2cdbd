// The colour dialog of the colour list: the toolkit's colour dialog, modal over a window.
#pragma once

#include <wx/window.h>

#include "views/model/ValueEditHost.h"

namespace views {

class CColourDialogPicker : public IColourPicker {
public:
    // parent: the dialog's parent window; it must outlive this object.
    explicit CColourDialogPicker(wxWindow* parent) : m_parent(parent) {}
    std::optional<uint32_t> PickColour(uint32_t current) override;

private:
    wxWindow* m_parent;
};

}  // namespace views
