// The "Bookmark Browser Selection" dialog: the desktop's web browsers with their icons; "Get
// Bookmarklet" opens the resource server's bookmarklet page in the chosen one and closes (with
// none chosen it stays and says to choose one), a double-click opens it and stays.
#pragma once

#include <wx/dialog.h>

#include <vector>

#include "platform/WebBrowsers.h"

namespace controls {
class CIconListBox;
}
class wxStaticText;

class CBookmarkBrowserSelection : public wxDialog {
public:
    // resourcePort: the HTTP resource server's port.
    CBookmarkBrowserSelection(wxWindow* parent, int resourcePort);
    ~CBookmarkBrowserSelection() override;

    // The listed browsers, in list order.
    const std::vector<platform::WebBrowser>& GetBrowsers() const;
    controls::CIconListBox* GetList() const;
    // Opens the page in the selected browser; nothing when none is selected.
    void LaunchSelected();
    // The notice that says why "Get Bookmarklet" did not close the dialog; null while none shows.
    const wxStaticText* GetNotice() const;

private:
    void OnGet(wxCommandEvent& event);
    void ShowNotice(const wxString& text);

    controls::CIconListBox* m_list = nullptr;
    wxStaticText* m_notice = nullptr;
    std::vector<platform::WebBrowser> m_browsers;  // the list's entries name them by index
    int m_resourcePort;
};
