// The colour list helper: "Pick Color...", inherit, auto, transparent, the document's colours
// and the named colours, each drawn with a swatch; the user's picks go to the model.
#pragma once

#include <wx/vlbox.h>

#include "views/model/ValueEditColourList.h"
#include "views/ui/ValueHelperWindow.h"

namespace views {

class CCSSGridCtrlPropertyCtrlColor : public wxVListBox, public CValueHelperWindow {
public:
    static constexpr int kSeparatorHeight = 6;

    CCSSGridCtrlPropertyCtrlColor(wxWindow* grid, CCSSGridCtrlPropertyCtrlColorModel& model,
                                  IHelperActions& editor, ViewPoint at);

    wxWindow* Window() override { return this; }
    IValueHelper* Helper() const override { return m_model; }
    void Follow(ViewPoint at) override;
    void Detach() override;

protected:
    wxCoord OnMeasureItem(size_t n) const override;
    void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override;
    void OnDrawBackground(wxDC& dc, const wxRect& rect, size_t n) const override;

private:
    void OnSelected(wxCommandEvent& event);
    void ShowModel();

    CCSSGridCtrlPropertyCtrlColorModel* m_model;
    IHelperActions* m_editor;
};

}  // namespace views
