// The Files page: a filter line with its clear button above the files tree. It listens to the
// session server (on the server's threads it only posts to itself) and keeps the tree current:
// a page that joins brings its session and sheets, a session that ends takes its node away.
// An edit request from the tree goes on to the page's owner, the tab host.
#pragma once

#include <wx/textctrl.h>

#include "controls/TabPage.h"
#include "server/GlimmoraServerHandler.h"
#include "server/PageEventQueue.h"

namespace controls {
class CHoverButton;
class ThemeResources;
}  // namespace controls
class CFilesTreeCtrl;

class CCSSFileView : public controls::CTabPage, public CGlimmoraServerHandler {
public:
    static constexpr int kIdTree = 1;
    static constexpr int kIdFilter = 8000;
    static constexpr int kIdClear = 8001;

    // owner receives the tree's edit requests (null: they go to the parent).
    CCSSFileView(wxWindow* parent, wxWindowID id, wxWindow* owner, CGlimmoraServer& server,
                 const controls::ThemeResources& theme);
    ~CCSSFileView() override;

    CFilesTreeCtrl* GetTree() const { return m_tree; }
    wxTextCtrl* GetFilterEdit() const { return m_filter; }
    controls::CHoverButton* GetClearButton() const { return m_clear; }
    int GetFilterHeight() const { return m_filterHeight; }

    // CGlimmoraServerHandler, on the server's threads.
    void OnClientJoined(ServerInfo* session, int clientId) override;
    void OnClientLeft(ServerInfo* session, int clientId) override;
    void OnSessionRemoved(ServerInfo* session) override;
    void OnServerStarted(bool) override {}
    void OnServerStopped() override {}
    void OnFileModified(ServerInfo*, const char*, const char*) override {}
    void OnApplyFilter(ServerInfo*, const char*) override {}
    void OnCreateRule(ServerInfo*, const char*) override {}

private:
    void LayoutPage();
    void OnPaint(wxPaintEvent& event);
    void OnJoined(uint64_t sessionId, int clientId);
    void OnLeft(wxThreadEvent& event);
    void OnRemoved(wxThreadEvent& event);

    CGlimmoraServer& m_server;
    const controls::ThemeResources& m_theme;
    wxWindow* m_owner;
    wxTextCtrl* m_filter = nullptr;
    CFilesTreeCtrl* m_tree = nullptr;
    controls::CHoverButton* m_clear = nullptr;
    int m_filterHeight = 16;
    PageEventQueue m_joins;
};
