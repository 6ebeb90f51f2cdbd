// The Editor page: a session's style sheet chosen, filtered, edited in the property grid,
// previewed in the session's pages and saved. CCSSEditViewModel holds every decision; this
// window lays out the combos, the tool bar, the filter line and the grid, forwards the user's
// choices to the model and hears the session server.
//
// The server's notifications reach it as message objects that SessionNotices posts to this
// window; the application's event filter hands each to OnThreadSafeObj on the user-interface
// thread, the session named by its id.
#pragma once

#include <wx/textctrl.h>

#include <cstdint>
#include <memory>
#include <string>

#include "controls/HoverButton.h"
#include "controls/TabPage.h"
#include "controls/TipBoxes.h"
#include "core/ui/ThreadSafeObjEvent.h"
#include "server/SessionNotices.h"
#include "views/model/CCSSEditViewModel.h"
#include "views/model/ClipboardQuestion.h"
#include "views/model/ServerEditSessions.h"
#include "views/ui/CCSSEditViewToolBar.h"
#include "views/ui/CCSSGridCtrl.h"
#include "views/ui/EditViewServices.h"
#include "views/ui/ModelTimer.h"

class CServerGridPreview;

namespace views {

class CCSSEditView : public controls::CTabPage, private base::CThreadSafeObjHandle, private IEditViewHost {
public:
    // The tool bar and the grid take ids of the toolkit's choosing: window ids stop at 32767.
    enum ChildId : int {
        kSessionComboId = 500,
        kFileComboId = 501,
        kFilterEditId = 502,
        kClearButtonId = 503,
    };

    CCSSEditView(wxWindow* parent, wxWindowID id, const EditViewServices& services);
    ~CCSSEditView() override;

    // Chooses the session (its SessionId) and its file, given by its path relative to the site.
    void SelectSessionFile(SessionId sessionId, const std::string& relativePath);
    // Loads the chosen file into the grid again.
    void RefreshGrid();
    // The main window saved the current document.
    void OnHotkeySaved();

    bool OnPageLeaving() override;
    bool OnPageEntering() override;

    CCSSEditViewModel& GetModel() { return *m_model; }
    CCSSGridCtrl* GetGrid() const { return m_grid; }
    controls::CXTipComboBox* GetSessionCombo() const { return m_sessionCombo; }
    controls::CXTipComboBox* GetFileCombo() const { return m_fileCombo; }
    wxTextCtrl* GetFilterEdit() const { return m_filterEdit; }
    controls::CHoverButton* GetClearButton() const { return m_clearButton; }
    CCSSEditViewToolBar* GetToolBar() const { return m_toolBar; }
    // Shown in the grid's place while a sheet loads.
    static constexpr const char* kLoadingText = "Loading...";

    // The session server's news as the server gives it (any thread); null without a server.
    SessionNotices* GetNotices() { return m_notices.get(); }

private:
    // base::CThreadSafeObjHandle: the server's notifications, on the user-interface thread.
    void OnThreadSafeObj(int type, base::CThreadSafeObj* obj) override;

    // IEditViewHost
    void CombosChanged() override;
    void FilterTextChanged() override;
    void GridRebuilt() override;
    void PostSheetRead() override;
    void RaiseMainWindow() override;
    bool ClipboardHasText() override;
    bool IsPageShown() override;

    void LayoutChildren();
    void SetGridFont();
    void OnPaint(wxPaintEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnFilterText(wxCommandEvent& event);
    void OnTool(wxCommandEvent& event);
    void OnUpdateTool(wxUpdateUIEvent& event);
    void OnStandardEdit(wxCommandEvent& event);

    EditViewServices m_services;
    std::unique_ptr<CCSSParser> m_ownDocument;
    std::unique_ptr<IEditViewPrompts> m_ownPrompts;
    std::unique_ptr<CServerEditSessions> m_sessions;
    std::unique_ptr<CServerGridPreview> m_preview;
    SteadyClock m_clock;

    controls::CHoverButton* m_clearButton = nullptr;
    int m_filterHeight = 16;
    wxTextCtrl* m_filterEdit = nullptr;
    controls::CXTipComboBox* m_sessionCombo = nullptr;
    controls::CXTipComboBox* m_fileCombo = nullptr;
    CCSSEditViewToolBar* m_toolBar = nullptr;
    CCSSGridCtrl* m_grid = nullptr;
    wxFont m_gridFont;
    wxFont m_comboFont;

    std::unique_ptr<CCSSEditViewModel> m_model;
    std::unique_ptr<CModelTimer> m_filterTimer;
    std::unique_ptr<CModelTimer> m_sliceTimer;
    std::unique_ptr<CModelTimer> m_loadRetryTimer;
    bool m_settingFilter = false;
    CClipboardQuestion m_clipboard{m_clock};
    base::CThreadSafeObjWindow m_window{this};
    std::unique_ptr<SessionNotices> m_notices;
};

}  // namespace views
