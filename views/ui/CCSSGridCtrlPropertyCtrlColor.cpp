/*
 * Draws a colour helper as a virtual list box over the grid, taking each entry's height,
 * background, swatch and label from the model's Entries and handing a pick to the model through
 * the editor's RunHelperAction. Follow and each pick re-read the model through ShowModel. After
 * Detach both pointers are null, so picks are ignored and every row is measured and painted as an
 * empty separator.
 */
#include "views/ui/CCSSGridCtrlPropertyCtrlColor.h"

#include <wx/dc.h>
#include <wx/settings.h>
#include <wx/weakref.h>

#include "views/ui/WideText.h"

namespace views {

namespace {

constexpr int kHelperId = 4;
const wxSize kHelperSize(220, 150);

// Colour values are 0x00BBGGRR.
wxColour ToColour(uint32_t value) {
    // Each byte becomes one channel, with the low byte as red: 0x123456 gives red 0x56, green 0x34
    // and blue 0x12, and the top byte is ignored.
    return wxColour(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

}  // namespace

CCSSGridCtrlPropertyCtrlColor::CCSSGridCtrlPropertyCtrlColor(wxWindow* grid,
                                                             CCSSGridCtrlPropertyCtrlColorModel& model,
                                                             IHelperActions& editor, ViewPoint at)
    : m_model(&model), m_editor(&editor) {
    // Hiding before Create makes the window come up hidden.
    Hide();
    Create(grid, kHelperId, wxPoint(at.x, at.y), kHelperSize, wxBORDER_SIMPLE | wxVSCROLL);
    Bind(wxEVT_LISTBOX, &CCSSGridCtrlPropertyCtrlColor::OnSelected, this);
    ShowModel();
}

void CCSSGridCtrlPropertyCtrlColor::Follow(ViewPoint at) {
    Move(at.x, at.y);
    ShowModel();
}

void CCSSGridCtrlPropertyCtrlColor::Detach() {
    m_model = nullptr;
    m_editor = nullptr;
}

void CCSSGridCtrlPropertyCtrlColor::ShowModel() {
    if (!m_model)
        return;
    // Resets the item count only when it differs; the list box draws rows on demand from the
    // model, so Refresh alone shows changed entries.
    if (GetItemCount() != m_model->Entries().size())
        SetItemCount(m_model->Entries().size());
    const int selection = m_model->Selection();
    // A selection outside the entries, such as -1 or the entry count, clears the list's selection.
    SetSelection(selection >= 0 && selection < static_cast<int>(GetItemCount()) ? selection : wxNOT_FOUND);
    Refresh();
}

void CCSSGridCtrlPropertyCtrlColor::OnSelected(wxCommandEvent&) {
    if (!m_model || !m_editor)
        return;
    const int selection = GetSelection();
    // The weak reference turns null if this window is destroyed while the action runs, and m_model
    // is checked too because Detach may clear it; the list is re-read afterwards because the
    // model's selection may have changed.
    wxWeakRef<CCSSGridCtrlPropertyCtrlColor> self(this);
    // "Pick Color..." opens a modal dialog here.
    m_editor->RunHelperAction([&] {
        if (self && m_model)
            m_model->OnSelectionChanged(selection);
    });
    if (self)
        ShowModel();
}

wxCoord CCSSGridCtrlPropertyCtrlColor::OnMeasureItem(size_t n) const {
    // Rows past the entries, or any row after Detach, take the separator height of 6 pixels.
    if (!m_model || n >= m_model->Entries().size())
        return kSeparatorHeight;
    if (m_model->Entries()[n].kind == CCSSGridCtrlPropertyCtrlColorModel::kSeparator)
        return kSeparatorHeight;
    // The label stands 2 pixels below the entry's top.
    return GetTextExtent("&#00;").y + 4;
}

void CCSSGridCtrlPropertyCtrlColor::OnDrawBackground(wxDC& dc, const wxRect& rect, size_t n) const {
    const bool separator = !m_model || n >= m_model->Entries().size() ||
                           m_model->Entries()[n].kind == CCSSGridCtrlPropertyCtrlColorModel::kSeparator;
    // Separators and missing rows never show the highlight.
    const bool selected = !separator && IsSelected(n);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(
        wxBrush(wxSystemSettings::GetColour(selected ? wxSYS_COLOUR_HIGHLIGHT : wxSYS_COLOUR_WINDOW)));
    dc.DrawRectangle(rect);
}

void CCSSGridCtrlPropertyCtrlColor::OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const {
    if (!m_model || n >= m_model->Entries().size())
        return;
    const auto& entry = m_model->Entries()[n];
    if (entry.kind == CCSSGridCtrlPropertyCtrlColorModel::kSeparator) {
        dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_3DDKSHADOW)));
        const int y = rect.y + rect.height / 2;
        dc.DrawLine(rect.x + 5, y, rect.GetRight() - 5, y);
        return;
    }
    const bool selected = IsSelected(n);
    const bool enabled = IsEnabled();
    const wxColour disabled = wxSystemSettings::GetColour(wxSYS_COLOUR_INACTIVECAPTIONTEXT);

    // The swatch fills the entry's left quarter, 2 pixels in from each side: a 200-pixel-wide
    // entry gets a 46-pixel swatch starting 2 pixels in, and the label starts 2 pixels past the
    // quarter, at 52.
    wxRect swatch(rect.x, rect.y, rect.width / 4, rect.height);
    swatch.Deflate(2);
    dc.SetPen(*wxBLACK_PEN);
    // A disabled list paints every swatch and label in the inactive caption text colour instead of
    // the entry's colour.
    dc.SetBrush(wxBrush(enabled ? ToColour(m_model->SwatchColour(entry)) : disabled));
    dc.DrawRectangle(swatch);
    // The transparent entry's swatch is crossed corner to corner.
    if (entry.kind == CCSSGridCtrlPropertyCtrlColorModel::kTransparent) {
        dc.SetPen(wxPen(ToColour(0x5353FF)));
        dc.DrawLine(swatch.GetTopLeft(), swatch.GetBottomRight());
        dc.DrawLine(swatch.GetBottomLeft(), swatch.GetTopRight());
    }

    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.SetTextForeground(!enabled   ? disabled
                         : selected ? wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT)
                                    : wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
    dc.SetFont(GetFont());
    dc.DrawText(ToWx(CCSSGridCtrlPropertyCtrlColorModel::Label(entry)), rect.x + rect.width / 4 + 2,
                rect.y + 2);
}

}  // namespace views
