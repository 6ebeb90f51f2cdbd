// The Files page: a filter line with its clear button above the files tree. The session
// server's news reach it as message objects that SessionNotices posts to it; it hands them to its
// model (FilesPageModel) on the user-interface thread, which keeps the tree current. An edit request from the
// tree goes on to the page's owner, the tab host.
#pragma once

#include <wx/textctrl.h>

#include <memory>

#include "controls/TabPage.h"
#include "core/ui/ThreadSafeObjEvent.h"
#include "server/SessionNotices.h"
#include "shell/model/FilesPageModel.h"

namespace controls {
class CHoverButton;
class ThemeResources;
}  // namespace controls
class CFilesTreeCtrl;

class CCSSFileView : public controls::CTabPage, private base::CThreadSafeObjHandle, private IFilesPageView {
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

private:
    void LayoutPage();
    void OnPaint(wxPaintEvent& event);

    // base::CThreadSafeObjHandle: the server's news, on the user-interface thread.
    void OnThreadSafeObj(int type, base::CThreadSafeObj* obj) override;

    // IFilesPageView
    void AddSession(SessionId sessionId, const std::string& name, int clientId,
                    const std::vector<std::string>& files) override;
    void RemoveClient(SessionId sessionId, int clientId) override;
    void RemoveSession(SessionId sessionId) override;
    void SetFilterText(const std::string& text) override;

    const controls::ThemeResources& m_theme;
    wxWindow* m_owner;
    wxTextCtrl* m_filter = nullptr;
    CFilesTreeCtrl* m_tree = nullptr;
    controls::CHoverButton* m_clear = nullptr;
    int m_filterHeight = 16;
    FilesPageServer m_sessions;
    FilesPageModel m_model{m_sessions, *this};
    base::CThreadSafeObjWindow m_window{this};
    // Last: unregistered first, while the model is still there.
    std::unique_ptr<SessionNotices> m_notices;
};
