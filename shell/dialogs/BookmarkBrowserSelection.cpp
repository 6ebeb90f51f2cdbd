#include "shell/dialogs/BookmarkBrowserSelection.h"

#include <wx/artprov.h>
#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/dc.h>
#include <wx/image.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/vlbox.h>

#include "shell/model/BookmarkBrowserList.h"

namespace {

constexpr int kIconSize = 32;

// The browser's icon at list size; not Ok when it cannot be loaded.
wxBitmap LoadIcon(const std::string& icon) {
    if (icon.empty())
        return wxBitmap();
    if (icon.front() == '/') {
        wxImage image;
        if (!wxFileExists(wxString::FromUTF8(icon)) || !image.LoadFile(wxString::FromUTF8(icon)))
            return wxBitmap();
        return wxBitmap(image.Rescale(kIconSize, kIconSize, wxIMAGE_QUALITY_HIGH));
    }
    return wxArtProvider::GetBitmap(wxString::FromUTF8(icon), wxART_OTHER, wxSize(kIconSize, kIconSize));
}

}  // namespace

// The list: each browser's icon and name on a line of its own.
class CBrowserListBox : public wxVListBox {
public:
    explicit CBrowserListBox(wxWindow* parent)
        : wxVListBox(parent, wxID_ANY, wxDefaultPosition, wxSize(260, 220)) {
        for (const platform::WebBrowser& browser :
             CBookmarkBrowserList::Sorted(platform::ListWebBrowsers())) {
            wxBitmap icon = LoadIcon(browser.icon);
            if (!icon.IsOk())
                continue;  // as the desktop cannot show it either
            m_browsers.push_back(browser);
            m_icons.push_back(icon);
        }
        SetItemCount(m_browsers.size());
    }

    const std::vector<platform::WebBrowser>& Browsers() const { return m_browsers; }

private:
    void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override {
        dc.DrawBitmap(m_icons[n], rect.x + 4, rect.y + (rect.height - kIconSize) / 2, true);
        dc.SetTextForeground(wxSystemSettings::GetColour(IsSelected(n) ? wxSYS_COLOUR_HIGHLIGHTTEXT
                                                                       : wxSYS_COLOUR_LISTBOXTEXT));
        const wxString name = wxString::FromUTF8(m_browsers[n].name);
        dc.DrawText(name, rect.x + kIconSize + 12, rect.y + (rect.height - dc.GetTextExtent(name).y) / 2);
    }
    wxCoord OnMeasureItem(size_t) const override { return kIconSize + 8; }

    std::vector<platform::WebBrowser> m_browsers;
    std::vector<wxBitmap> m_icons;
};

CBookmarkBrowserSelection::CBookmarkBrowserSelection(wxWindow* parent, int resourcePort)
    : wxDialog(parent, wxID_ANY, "Bookmark Browser Selection"), m_resourcePort(resourcePort) {
    m_list = new CBrowserListBox(this);
    auto* get = new wxButton(this, wxID_OK, "Get Bookmarklet");
    get->SetDefault();
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_list, 1, wxEXPAND | wxALL, 6);
    sizer->Add(get, 0, wxALIGN_RIGHT | wxALL, 6);
    SetSizerAndFit(sizer);
    Bind(wxEVT_BUTTON, &CBookmarkBrowserSelection::OnGet, this, wxID_OK);
    m_list->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { LaunchSelected(); });
}

CBookmarkBrowserSelection::~CBookmarkBrowserSelection() = default;

const std::vector<platform::WebBrowser>& CBookmarkBrowserSelection::GetBrowsers() const {
    return m_list->Browsers();
}

wxVListBox* CBookmarkBrowserSelection::GetList() const {
    return m_list;
}

void CBookmarkBrowserSelection::LaunchSelected() {
    const int selected = m_list->GetSelection();
    if (selected == wxNOT_FOUND || selected >= static_cast<int>(GetBrowsers().size()))
        return;
    CBookmarkBrowserList::Open(GetBrowsers()[selected], m_resourcePort);
}

void CBookmarkBrowserSelection::OnGet(wxCommandEvent&) {
    LaunchSelected();
    EndModal(wxID_OK);
}
