// The "Bookmark Browser Selection" dialog: the desktop's web browsers with their icons; "Get
// Bookmarklet" opens the resource server's bookmarklet page in the chosen one and closes, a
// double-click opens it and stays.
#pragma once

#include <wx/dialog.h>

#include <vector>

#include "platform/WebBrowsers.h"

namespace controls {
class CIconListBox;
}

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

private:
    void OnGet(wxCommandEvent& event);

    controls::CIconListBox* m_list = nullptr;
    std::vector<platform::WebBrowser> m_browsers;  // the list's entries name them by index
    int m_resourcePort;
};
