/*
 * Lists the desktop's browsers, in the order given by CBookmarkBrowserList::Sorted, each with an
 * icon. CBookmarkBrowserList::Open then opens the bookmarklet page in the chosen browser, using
 * the stored resource port. Each list item carries as its data the index of its browser in
 * m_browsers, which is filled in the same loop, so the two stay in step. A hidden notice text
 * appears when "Get Bookmarklet" is pressed with nothing selected, and any new selection clears
 * it. Each change of the notice lays the dialog out again and refits it.
 */
#include "shell/dialogs/BookmarkBrowserSelection.h"

#include <wx/artprov.h>
#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/image.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "controls/IconListBox.h"
#include "controls/WorkArea.h"
#include "shell/model/BookmarkBrowserList.h"

namespace {

constexpr int kIconSize = 32;
constexpr int kIdBrowserList = 1006;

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

CBookmarkBrowserSelection::CBookmarkBrowserSelection(wxWindow* parent, int resourcePort)
    : wxDialog(parent, wxID_ANY, "Bookmark Browser Selection"), m_resourcePort(resourcePort) {
    m_list = new controls::CIconListBox(this, kIdBrowserList, wxDefaultPosition, wxSize(260, 220));
    // A browser whose icon cannot be loaded is skipped, so it never enters m_browsers and never
    // gets an index.
    for (platform::WebBrowser& browser : CBookmarkBrowserList::Sorted(platform::ListWebBrowsers())) {
        const wxBitmap icon = LoadIcon(browser.icon);
        if (!icon.IsOk())
            continue;  // as the desktop cannot show it either
        // The size before push_back is exactly the index the browser is about to get. For example,
        // the third listed browser stores 2.
        m_list->AddItem(wxString::FromUTF8(browser.name), icon,
                        static_cast<std::intptr_t>(m_browsers.size()));
        m_browsers.push_back(std::move(browser));
    }
    auto* get = new wxButton(this, wxID_OK, "Get Bookmarklet");
    get->SetDefault();
    m_notice = new wxStaticText(this, wxID_ANY, "");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_list, 1, wxEXPAND | wxALL, 6);
    sizer->Add(m_notice, 0, wxEXPAND | wxLEFT | wxRIGHT, 6);
    sizer->Add(get, 0, wxALIGN_RIGHT | wxALL, 6);
    SetSizerAndFit(sizer);
    m_notice->Hide();
    // Skip keeps the list's own selection handling. Passing an empty text hides any notice.
    m_list->Bind(wxEVT_LISTBOX, [this](wxCommandEvent& event) {
        event.Skip();
        ShowNotice("");
    });
    Bind(wxEVT_BUTTON, &CBookmarkBrowserSelection::OnGet, this, wxID_OK);
    m_list->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { LaunchSelected(); });
    controls::PlaceCentred(*this);
}

CBookmarkBrowserSelection::~CBookmarkBrowserSelection() = default;

const std::vector<platform::WebBrowser>& CBookmarkBrowserSelection::GetBrowsers() const {
    return m_browsers;
}

controls::CIconListBox* CBookmarkBrowserSelection::GetList() const {
    return m_list;
}

void CBookmarkBrowserSelection::LaunchSelected() {
    const int selected = m_list->GetSelection();
    if (selected == wxNOT_FOUND)
        return;
    // Finds the browser through the item's stored index, not through the row number.
    CBookmarkBrowserList::Open(m_browsers[static_cast<size_t>(m_list->GetItem(selected).data)],
                               m_resourcePort);
}

const wxStaticText* CBookmarkBrowserSelection::GetNotice() const {
    return m_notice->IsShown() ? m_notice : nullptr;
}

void CBookmarkBrowserSelection::ShowNotice(const wxString& text) {
    // Returns early when the notice already shows this text with the matching visibility, which
    // avoids a relayout on every selection. For example, an empty text while the notice is hidden
    // with an empty label changes nothing.
    if (m_notice->IsShown() == !text.empty() && m_notice->GetLabel() == text)
        return;
    m_notice->SetLabel(text);
    m_notice->Show(!text.empty());
    // Wrapping at the list's width keeps a long notice from widening the dialog.
    m_notice->Wrap(m_list->GetSize().x);
    Layout();
    // Resizes the dialog to the sizer's new minimum, so it grows when the notice appears and
    // shrinks when it goes.
    GetSizer()->SetSizeHints(this);
}

void CBookmarkBrowserSelection::OnGet(wxCommandEvent&) {
    // With no selection the dialog stays open. The notice says that no browser is installed when
    // the list is empty, and otherwise asks the user to choose one.
    if (m_list->GetSelection() == wxNOT_FOUND) {
        // Nothing to open the page in: the dialog stays and says why.
        ShowNotice(m_browsers.empty() ? "No web browser is installed for this desktop."
                                      : "Choose a browser from the list to open the bookmarklet page in.");
        return;
    }
    LaunchSelected();
    EndModal(wxID_OK);
}
