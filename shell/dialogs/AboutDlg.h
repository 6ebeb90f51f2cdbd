// The "About" box: a banner, the version, the maker's rights notice and a link to the maker's
// home page, over a grey body and a white footer.
#pragma once

#include <wx/dialog.h>

#include <functional>
#include <string>

class wxStaticText;

namespace controls {
class CHyperLink;
}

class CAboutDlg : public wxDialog {
public:
    static constexpr const char* kVersion = "v1.2.0.0";
    static constexpr const char* kRightsNotice = "Copyright \u00A9 Orvane Soft. All rights reserved.";
    static constexpr const char* kHomePage = "https://www.orvanesoft.com/";
    static constexpr int kLinkId = 1017;

    // Opens an address; true when it was opened.
    using Opener = std::function<bool(const std::string& address)>;

    // opener: what a click on the link does; none opens http and https addresses in the
    // desktop's browser.
    explicit CAboutDlg(wxWindow* parent = nullptr, Opener opener = {});

    controls::CHyperLink* GetLink() const { return m_link; }
    wxStaticText* GetVersionText() const { return m_version; }

private:
    void OnPaint(wxPaintEvent& event);

    Opener m_opener;
    wxStaticText* m_version = nullptr;
    wxStaticText* m_rights = nullptr;
    controls::CHyperLink* m_link = nullptr;
};
