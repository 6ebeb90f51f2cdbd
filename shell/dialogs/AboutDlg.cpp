/*
 * Builds the About dialog from static texts, a hyperlink and a Close button laid out by sizers,
 * over a background that OnPaint draws by hand. The layout and the painting share kBannerHeight
 * and kFooterHeight. The top spacer leaves room for the painted banner, and the footer row's
 * bottom border places the link and button inside the painted white band. A click on the link
 * reaches m_opener through the hyperlink's opener. By default m_opener opens only http and https
 * addresses in the desktop's browser.
 */
#include "shell/dialogs/AboutDlg.h"

#include <wx/button.h>
#include <wx/dcbuffer.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "controls/ExtendedMessageBox.h"
#include "controls/HyperLink.h"
#include "controls/WorkArea.h"

namespace {

// Used by both OnPaint's white band and the footer sizer's bottom border, so changing it moves
// both together.
constexpr int kFooterHeight = 50;
constexpr int kBannerHeight = 64;
constexpr uint32_t kBody = 0xE6E6E6;
constexpr uint32_t kText = 0x474747;

bool IsWebAddress(const std::string& address) {
    return address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0;
}

// The && short-circuits, so an address that is not a web address never reaches the browser launch
// and yields false.
bool OpenInDesktopBrowser(const std::string& address) {
    return IsWebAddress(address) && wxLaunchDefaultBrowser(wxString::FromUTF8(address));
}

}  // namespace

CAboutDlg::CAboutDlg(wxWindow* parent, Opener opener)
    : wxDialog(parent, wxID_ANY, "About", wxDefaultPosition, wxSize(300, 280)),
      m_opener(opener ? std::move(opener) : Opener(OpenInDesktopBrowser)) {
    // wxAutoBufferedPaintDC in OnPaint needs this paint background style, because the whole client
    // area is painted there.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    wxFont font = GetFont();
    font.SetPointSize(10);
    m_version = new wxStaticText(this, wxID_ANY, kVersion);
    m_rights = new wxStaticText(this, wxID_ANY, wxString::FromUTF8(kRightsNotice));
    // Both texts take the body colour as background so they blend into the grey that OnPaint
    // paints behind them.
    for (wxStaticText* text : {m_version, m_rights}) {
        text->SetFont(font);
        text->SetForegroundColour(controls::ColorRefToWx(kText));
        text->SetBackgroundColour(controls::ColorRefToWx(kBody));
    }
    // 260 pixels fits the 300-pixel dialog with the 14-pixel margins on each side.
    m_rights->Wrap(260);
    m_link = new controls::CHyperLink(this, kLinkId, "Visit Webiste", kHomePage);
    m_link->SetToolTip(wxString("Visit ") + kHomePage);
    m_link->SetNormalColour(wxSystemSettings::GetColour(wxSYS_COLOUR_HOTLIGHT));
    m_link->SetVisitedColour(wxSystemSettings::GetColour(wxSYS_COLOUR_HOTLIGHT));
    m_link->SetHoverColour(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT));
    m_link->SetBackgroundColour(*wxWHITE);
    // Converts the link's address to UTF-8 before handing it to m_opener. The link is a child of
    // this dialog, so the captured this outlives it.
    m_link->SetOpener([this](const wxString& address) { return m_opener(address.utf8_string()); });
    auto* close = new wxButton(this, wxID_OK, "Close");

    auto* footer = new wxBoxSizer(wxHORIZONTAL);
    footer->Add(m_link, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 10);
    footer->AddStretchSpacer();
    footer->Add(close, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 10);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // Skips past the painted banner, plus a 10-pixel gap.
    sizer->AddSpacer(kBannerHeight + 10);
    sizer->Add(m_version, 0, wxLEFT | wxRIGHT, 14);
    sizer->Add(m_rights, 0, wxALL, 14);
    sizer->AddStretchSpacer();
    // Half the spare height goes below the row. For example, a 30-pixel-tall button gives (50 -
    // 30) / 2 = 10 pixels, so the button sits centred in the footer band.
    sizer->Add(footer, 0, wxEXPAND | wxBOTTOM, (kFooterHeight - close->GetBestSize().y) / 2);
    SetSizer(sizer);
    Bind(wxEVT_PAINT, &CAboutDlg::OnPaint, this);
    controls::PlaceCentred(*this);
}

void CAboutDlg::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(controls::ColorRefToWx(kBody)));
    // The body fills everything above the footer, and the footer is painted below it. The banner
    // is painted last, so it covers the body's top.
    dc.DrawRectangle(0, 0, size.x, size.y - kFooterHeight);
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawRectangle(0, size.y - kFooterHeight, size.x, kFooterHeight);
    // The banner, centred at the top.
    const wxRect banner(0, 0, size.x, kBannerHeight);
    dc.GradientFillLinear(banner, wxColour(0x2B, 0x4A, 0x6F), wxColour(0x4C, 0x8B, 0xC9), wxEAST);
    wxFont title = GetFont();
    title.SetPointSize(20);
    title.SetWeight(wxFONTWEIGHT_BOLD);
    dc.SetFont(title);
    dc.SetTextForeground(*wxWHITE);
    const wxSize extent = dc.GetTextExtent("Glimmora");
    // Centres the title both ways in the banner, using the measured extent of the bold 20-point
    // font.
    dc.DrawText("Glimmora", size.x / 2 - extent.x / 2, (kBannerHeight - extent.y) / 2);
}
