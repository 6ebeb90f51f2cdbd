// A drop-down list box and a list box that show an item's whole text as a tip when the item is
// wider than the box: the combo box for its chosen text while the pointer is over its text area
// (not the drop-down button), the list box for the item under the pointer.
#pragma once

#include <wx/choice.h>
#include <wx/listbox.h>

namespace controls {

class CXTipComboBox : public wxChoice {
public:
    CXTipComboBox(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                  const wxSize& size = wxDefaultSize);

    // The tip shown now ("" for none).
    wxString ShownTip() const { return m_tip; }
    // The pointer is at point (client coordinates).
    void PointerAt(const wxPoint& point);

private:
    void ShowTip(const wxString& tip);

    wxString m_tip;
    wxPoint m_pointer = wxDefaultPosition;
};

class CXTipListBox : public wxListBox {
public:
    CXTipListBox(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                 const wxSize& size = wxDefaultSize);

    wxString ShownTip() const { return m_tip; }
    void PointerAt(const wxPoint& point);

private:
    void ShowTip(const wxString& tip);

    wxString m_tip;
};

}  // namespace controls
