// The program's only top-level window: the notification-area icon with its menu and balloons,
// the status bar (menu prompts, the update notice, the client counter), the program's commands,
// the update client with its one-minute check and its prompts, and the session server's news
// (server started or stopped, pages joining and leaving). Its client area is the tab host.
// Closing it ends the program.
#pragma once

#include <wx/event.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "controls/ModalLoops.h"
#include "controls/SystemTray.h"
#include "controls/model/MessageBoxModel.h"
#include "core/ui/ThreadSafeObjEvent.h"
#include "core/ui/WxCallDispatcher.h"
#include "server/SessionNotices.h"
#include "shell/model/MainFrameTexts.h"
#include "shell/model/MainMenus.h"
#include "shell/model/MainWindowModel.h"
#include "shell/model/UpdatePrompts.h"

namespace base {
class CUpdater;
}
class IGlimmoraApp;
class CChildView;
class wxMenu;
class wxStaticText;
class wxInfoBar;

// What the window shows, told as it happens (for tools that watch the program).
class IMainFrameObserver {
public:
    virtual void OnPaneText(int pane, const std::string& text) = 0;
    virtual void OnTrayState(bool serverActive, const std::string& tooltip) = 0;
    virtual void OnBalloon(const std::string& title, const std::string& text) = 0;

protected:
    ~IMainFrameObserver() = default;
};

struct MainFrameOptions {
    std::string updateUrl;           // "" the build's update host
    std::string updateCaFile;        // further trusted roots for an https update host
    int updateConnectTimeoutMs = 0;  // 0 the update client's own
    std::string programFolder;       // "" the program's own folder
    int updateCheckDelayMs = 60000;
    // Shows a message box and returns its answer (the program's extended box by default).
    using BoxFunction =
        std::function<int(const controls::MESSAGE_BOX_PARAMS& params, wxWindow* owner,
                          const std::string& text, const std::string& caption, unsigned style)>;
    BoxFunction showBox;
    IMainFrameObserver* observer = nullptr;
};

class CMainFrame : public wxFrame, private base::CThreadSafeObjHandle {
public:
    static constexpr const char* kVersion = "1.2.0.0.215";
    static constexpr int kProductId = 1000;
    static constexpr int kMinWidth = 300;
    static constexpr int kMinHeight = 450;
    static constexpr int kCloseRetryMs = 20;

    // The notification-area icon: its menu is menu 127, whose default item follows the window.
    class CSystemTrayEx : public controls::CSystemTray {
    public:
        explicit CSystemTrayEx(CMainFrame& owner);
        void CustomizeMenu(wxMenu& menu) override;

    protected:
        std::unique_ptr<wxMenu> LoadMenu() override;
        void OnHostChanged() override;

    private:
        CMainFrame& m_owner;
    };

    CMainFrame(IGlimmoraApp& app, MainFrameOptions options);
    ~CMainFrame() override;

    // Creates the window's parts, starts the session server and the update timer; false when a
    // part cannot be made.
    bool Create();

    // The menus of menu 348 as toolkit menus with their titles, for the row beside the tabs (the
    // caller owns them).
    static std::vector<std::pair<wxMenu*, wxString>> BuildMenus(const std::vector<mainmenus::Menu>& menus);

    // Closing: the single-instance guard's request, a termination signal, and a restart for an
    // update. Modal dialogs still shown are ended first; the window closes once their loops
    // have returned.
    bool IsClosing() const { return m_closing; }
    void RequestClose();
    // The user's "E&xit" (and the close box): the Editor page asks about an unsaved edit first
    // and may keep the program running.
    void RequestExit();
    // Closes the program as "E&xit" does (the Editor page asks first) and starts it again.
    void RestartApplication();
    // Another start asked for this window.
    void Activate();
    void UpdateTrayTooltip();
    // Tells in the window, the status bar and the tray which server could not listen on its
    // port and why; called whenever a server may have started or stopped.
    void ShowListeners();
    // The notice's text ("" while every server listens).
    wxString GetListenerNotice() const;

    wxString GetPaneText(int pane) const;
    CSystemTrayEx& GetTray() { return m_tray; }
    CChildView* GetClientWindow() const { return m_client; }
    bool IsUpdateReady() const { return m_updateReady; }
    int GetClientCount() const { return m_clients.Count(); }

    // The session server's news as the server gives it (any thread): posted to the window.
    CGlimmoraServerHandler& Notices() { return m_notices; }
    MainWindowModel& Model() { return m_model; }

private:
    // base::CThreadSafeObjHandle: the server's news, on the user-interface thread.
    void OnThreadSafeObj(int type, base::CThreadSafeObj* obj) override;
    // The waiting joins and leaves, in the order they happened.
    void OnPageEventsWaiting(PageEventQueue& queue);
    void OnClientJoined(int clientId);
    void OnClientLeft(int clientId);
    void OnServerStarted(bool listening);
    void OnServerStopped();

    // The client area: the tab host, with the menus in its tab row.
    CChildView* CreateClientWindow();
    void CreateStatusPanes();
    void PlaceUpdatePane();
    void SetPane(int pane, const std::string& text);
    void SetServerIcon(bool active);
    void CreateListenerNotice();
    // The window starts in the middle of the screen's work area, wholly inside it.
    void PlaceOnScreen();
    void Notify(const std::string& title, const std::string& text);

    void OnCloseWindow(wxCloseEvent& event);
    // Whether the Editor page lets the program end (it asks about an unsaved edit); false while
    // closing or already asking.
    bool EditorAgreesToLeave();
    // Closes the window unless a modal dialog still runs its loop; then ends the dialogs and
    // tries again shortly.
    void CloseWhenUnwound();
    void Shutdown();
    void OnMenu(wxCommandEvent& event);
    void OnUpdateUi(wxUpdateUIEvent& event);
    // What the window knows of itself for its model.
    MainWindowFacts Facts() const;
    // The tray menu's default item as the model has it for the facts.
    void SetTrayDefault(const MainWindowFacts& facts);
    // A notification area came or went: a window hidden in a tray that no longer shows the icon
    // comes back.
    void OnTrayHostChanged();
    void OnOpen();
    void OnCopyScriptTag();
    void OnKeepOnTop();
    void OnSave();
    void OnCheckForUpdate();
    // The check's answer, on the user-interface thread once the check's thread has it.
    void ShowCheckOutcome(bool found);

    void OnUpdateTimer(wxTimerEvent& event);
    static void OnUpdateResult(int result, bool programFolderReadOnly, void* context);
    void ShowUpdateResult(int result, bool programFolderReadOnly);
    void OnUpdateReady();
    int ShowBox(const updateprompts::Box& box, wxWindow* owner);

    IGlimmoraApp& m_app;
    MainFrameOptions m_options;
    CSystemTrayEx m_tray;
    std::atomic<bool> m_closing{false};
    std::atomic<bool> m_updateReady{false};
    CClientCounter m_clients;
    std::atomic<bool> m_manualUpdateCheck{false};
    CChildView* m_client = nullptr;
    wxStaticText* m_updatePane = nullptr;
    wxInfoBar* m_listenerNotice = nullptr;
    std::string m_listenerText;
    std::unique_ptr<base::CUpdater> m_updater;
    bool m_programFolderReadOnly = false;
    wxTimer m_updateTimer;
    bool m_askingToExit = false;
    controls::CModalLoops m_modalLoops;
    wxTimer m_closeTimer;
    // The user's update check runs on a thread of its own; at most one at a time.
    std::thread m_checkThread;
    std::atomic<bool> m_checking{false};
    // The server's news reach the window as message objects posted to it; the other threads' calls
    // (update checks, the stop's wait) through its own queue. Both are dropped with it.
    base::CThreadSafeObjWindow m_window{this};
    base::CWxCallDispatcher m_ui{this};
    SessionNotices m_notices;
    MonitoredGlimmoraServer m_monitored;
    MainWindowModel m_model;
    bool m_serverShutDown = false;
};
