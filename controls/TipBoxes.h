// A drop-down list box and a list box that show an item's whole text as a tip when the item is
// wider than the box: the combo box for its chosen text while the pointer is over its text area
// (not the drop-down button), the list box for the item under the pointer. The combo box's
// drop-down list is such a list box, so a cut entry of the open list shows its tip too.
#pragma once

#include <wx/combo.h>
#include <wx/listbox.h>
#include <wx/timer.h>

namespace controls {

class CXTipListBox : public wxListBox {
public:
    CXTipListBox() = default;
    CXTipListBox(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                 const wxSize& size = wxDefaultSize);
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize);

    wxString ShownTip() const { return m_tip; }
    // The window that shows the tip (hidden while there is none).
    wxWindow* GetTipWindow() const;
    void PointerAt(const wxPoint& point);

private:
    class TipWindow;

    // tip at the top of the item under client y ("" hides it).
    void ShowTip(const wxString& tip, int y = 0);
    void OnTipTimer(wxTimerEvent& event);

    wxString m_tip;
    TipWindow* m_tipWindow = nullptr;  // a child window, made with the first tip
    wxTimer m_tipTimer;
};

// A drop-down list (no typing) over a CXTipListBox. Choosing an entry raises wxEVT_CHOICE.
class CXTipComboBox : public wxComboCtrl {
public:
    CXTipComboBox(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                  const wxSize& size = wxDefaultSize);

    // The entries, as a choice control has them.
    void Append(const wxString& item);
    void Clear() override;
    unsigned GetCount() const;
    wxString GetString(unsigned index) const;
    int FindString(const wxString& item, bool caseSensitive = false) const;
    using wxComboCtrl::GetSelection;
    using wxComboCtrl::SetSelection;
    // The chosen entry, wxNOT_FOUND for none; setting it raises no event.
    int GetSelection() const;
    void SetSelection(int index);
    wxString GetStringSelection() const;

    // The drop-down list part.
    CXTipListBox* GetList() const;

    // The tip shown now ("" for none).
    wxString ShownTip() const { return m_tip; }
    // The pointer is at point (client coordinates).
    void PointerAt(const wxPoint& point);

private:
    class ListPart;

    void ShowTip(const wxString& tip);

    ListPart* m_popup = nullptr;  // owned by the combo control
    wxString m_tip;
    wxPoint m_pointer = wxDefaultPosition;
};

}  // namespace controls
