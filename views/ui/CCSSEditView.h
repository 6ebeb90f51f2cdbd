// The Editor page: a session's style sheet chosen, filtered, edited in the property grid,
// previewed in the session's pages and saved.
#pragma once

#include <cstdint>
#include <string>

#include "controls/TabPage.h"
#include "views/ui/EditViewServices.h"

namespace views {

class CCSSEditView : public controls::CTabPage {
public:
    CCSSEditView(wxWindow* parent, wxWindowID id, const EditViewServices& services);
    ~CCSSEditView() override;

    // Chooses the session (ServerInfo::id) and its file, given by its path relative to the site.
    void SelectSessionFile(uint64_t sessionId, const std::string& relativePath);
    // Loads the chosen file into the grid again.
    void RefreshGrid();
    // The main window saved the current document.
    void OnHotkeySaved();

private:
    EditViewServices m_services;
};

}  // namespace views
