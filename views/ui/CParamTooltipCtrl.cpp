/*
 * Draws the parameter tip. ShowAt measures each text piece with the tip's fonts and lets the model
 * place the pieces. The window is then sized to the layout, moved to the given grid point and
 * raised. OnPaint draws the stored pieces on one line.
 */
#include "views/ui/CParamTooltipCtrl.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/settings.h>

#include "views/ui/WideText.h"

namespace views {

namespace {

wxFont TipFont(bool bold) {
    // Fixed 12-pixel-high Arial fonts, so the tip does not follow the grid's font.
    wxFontInfo info(wxSize(0, 12));
    info.FaceName("Arial").Family(wxFONTFAMILY_SWISS);
    if (bold)
        info.Bold();
    return wxFont(info);
}

}  // namespace

CParamTooltipCtrl::CParamTooltipCtrl(wxWindow* grid)
    : m_background(wxSystemSettings::GetColour(wxSYS_COLOUR_INFOBK)),
      m_normal(TipFont(false)),
      m_bold(TipFont(true)) {
    // Hiding before Create makes the window start out hidden; it first appears through ShowAt.
    Hide();
    Create(grid, wxID_ANY, wxDefaultPosition, wxSize(0, 0), wxBORDER_SIMPLE, "ParamTooltip");
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CParamTooltipCtrl::OnPaint, this);
}

void CParamTooltipCtrl::ShowAt(const CParamTooltipCtrlModel& tip, ViewPoint at) {
    m_position = at;
    wxClientDC dc(this);
    dc.SetFont(m_normal);
    // The line height is that of normal text, and every piece is laid out against it.
    const int textHeight = dc.GetTextExtent(");").y;
    m_layout = tip.LayOut(
        [&](const std::string& text, bool bold) {
            // Bold pieces are measured in bold, and the normal font is restored so the next
            // measurement starts from it.
            dc.SetFont(bold ? m_bold : m_normal);
            const int width = dc.GetTextExtent(ToWx(text)).x;
            dc.SetFont(m_normal);
            return width;
        },
        textHeight);
    SetSize(at.x, at.y, m_layout.width, m_layout.height);
    Raise();
    Show();
    Refresh();
    Update();
}

void CParamTooltipCtrl::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(wxBrush(m_background));
    dc.Clear();
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_INFOTEXT));
    for (const auto& piece : m_layout.pieces) {
        dc.SetFont(piece.bold ? m_bold : m_normal);
        // Every piece sits on one line at the top, at the x position the layout gave it.
        dc.DrawText(ToWx(piece.text), piece.x, 0);
    }
}

}  // namespace views
