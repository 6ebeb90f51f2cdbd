/*
 * Carries out the main window's menu decisions and the stop and shutdown sequence of the session
 * server through IMonitoredServer, with MonitoredGlimmoraServer adapting the program's server to
 * that interface. StateOf and TrayMenuOf answer from MainWindowFacts and from whether the server
 * listens at that moment. StopMonitoring closes the sessions at once and leaves the wait for the
 * pages to a worker thread, which dispatches FinishStop back onto the window's thread. A stop
 * number and the server's start count, both kept under m_mutex, let FinishStop tell whether its
 * stop is still the current one and whether a start came meanwhile. Shutdown runs the same steps
 * synchronously and disarms any FinishStop still queued.
 */
#include "shell/model/MainWindowModel.h"

#include "server/GlimmoraServer.h"
#include "server/SessionNotices.h"
#include "shell/model/MainMenus.h"
#include "shell/model/UpdatePrompts.h"

bool MonitoredGlimmoraServer::IsListening() {
    // Listening is judged by whether the WebSocket server's socket base is running.
    return m_server.GetWebSocketServer().GetServer()->IsRunning();
}

void MonitoredGlimmoraServer::Start() {
    m_server.Start();
}

void MonitoredGlimmoraServer::CloseSessions() {
    m_server.CloseAllSessions();
    // The reap comes after the close, the order the interface describes.
    m_server.ReapRetiredSessions();
}

void MonitoredGlimmoraServer::WaitForPagesClosed(TimePoint deadline) {
    comm::CCommServerSocketBase* sockets = m_server.GetWebSocketServer().GetServer();
    // When the socket server is not running, the wait is skipped, which is the interface's "or
    // nothing listens" case.
    if (sockets->IsRunning())
        sockets->WaitForNoConnections(deadline);
}

void MonitoredGlimmoraServer::StopListening() {
    m_server.Stop();
    // The pending connects are cleared only after Stop, so connects that arrived before the
    // listener went are dropped as well.
    m_server.GetPendingConnects().Clear();
}

uint64_t MonitoredGlimmoraServer::Starts() const {
    // The count is the number of starts SessionNotices observed; FinishStop compares it with the
    // value taken at the stop.
    return m_notices.StartsSeen();
}

MainWindowModel::MainWindowModel(IMonitoredServer& server, base::ICallDispatcher& ui)
    : m_server(server), m_ui(ui) {}

MainWindowModel::~MainWindowModel() {
    JoinWait();
}

namespace {

bool ShowEnabled(const MainWindowFacts& facts) {
    return !facts.shown;
}

bool HideEnabled(const MainWindowFacts& facts) {
    // Without a notification area a hidden window could not be brought back.
    return facts.shown && facts.trayAvailable;
}

}  // namespace

TrayMenuState MainWindowModel::TrayMenuOf(const MainWindowFacts& facts) {
    TrayMenuState state;
    // The default item is the opposite of the current visibility even when it is disabled: shown
    // with no tray gives kHideInTray, with hideEnabled and showEnabled both false.
    state.defaultItem = facts.shown ? mainmenus::kHideInTray : mainmenus::kShow;
    state.showEnabled = ShowEnabled(facts);
    state.hideEnabled = HideEnabled(facts);
    return state;
}

bool MainWindowModel::Handles(int command) {
    // These cases must match StateOf's switch, so a command added to one needs adding to the
    // other.
    switch (command) {
        case mainmenus::kKeepOnTop:
        case mainmenus::kStartMonitoring:
        case mainmenus::kStopMonitoring:
        case mainmenus::kShow:
        case mainmenus::kHideInTray:
        case mainmenus::kCheckForUpdate:
            return true;
        default:
            return false;
    }
}

CommandState MainWindowModel::StateOf(int command, const MainWindowFacts& facts) {
    CommandState state;
    // handled starts true and only the default case clears it; each case sets a single optional
    // field, so the window leaves the others as they are.
    state.handled = true;
    switch (command) {
        case mainmenus::kKeepOnTop:
            state.checked = facts.keepOnTop;
            break;
        case mainmenus::kStartMonitoring:
            // The server is asked live each time, since MainWindowFacts carries nothing about
            // listening.
            state.enabled = !m_server.IsListening();
            break;
        case mainmenus::kStopMonitoring:
            state.enabled = m_server.IsListening();
            break;
        case mainmenus::kShow:
            state.enabled = ShowEnabled(facts);
            break;
        case mainmenus::kHideInTray:
            state.enabled = HideEnabled(facts);
            break;
        case mainmenus::kCheckForUpdate:
            // Only a writable program folder with a ready update changes the text; otherwise
            // nullopt keeps the item's own text.
            state.text = updateprompts::CheckItemText(facts.programFolderReadOnly, facts.updateReady);
            break;
        default:
            state.handled = false;
            break;
    }
    return state;
}

void MainWindowModel::StartMonitoring() {
    // Calling it while the server listens does nothing.
    if (!m_server.IsListening())
        m_server.Start();
}

bool MainWindowModel::IsStopping() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stopping;
}

bool MainWindowModel::StopMonitoring() {
    // A second stop is refused until FinishStop or Shutdown clears m_stopping.
    if (IsStopping() || !m_server.IsListening())
        return false;
    JoinWait();  // an earlier stop's thread, done by now
    // The sessions are closed on the calling thread, before any state is marked.
    m_server.CloseSessions();
    uint64_t stop;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        // Each stop gets a fresh number, and the start count at this moment is kept for FinishStop
        // to compare.
        stop = ++m_stopNumber;
        m_startsAtStop = m_server.Starts();
    }
    // The pages were sent their close frames: they get a moment to answer, so that their
    // sockets end with the close handshake and not by the listener going away.
    const auto deadline = std::chrono::steady_clock::now() + kPagesCloseGrace;
    // The thread only waits and dispatches; FinishStop itself runs on the window's thread.
    // JoinWait in the destructor, in Shutdown and in the next stop joins it.
    m_wait = std::thread([this, deadline, stop] {
        m_server.WaitForPagesClosed(deadline);
        m_ui.Dispatch([this, stop] { FinishStop(stop); });
    });
    return true;
}

void MainWindowModel::FinishStop(uint64_t stop) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A stop that the shutdown took over, or one of before, has nothing left to do.
        if (!m_stopping || stop != m_stopNumber)
            return;
        // m_stopping is cleared even when a start is found below, so a later stop is allowed
        // again.
        m_stopping = false;
        // A start meanwhile (the Settings dialog's new port) is not undone.
        if (m_server.Starts() != m_startsAtStop)
            return;
    }
    // Called after the lock is released.
    m_server.StopListening();
}

void MainWindowModel::Shutdown() {
    // The worker is joined first, so its wait never overlaps with this one; clearing m_stopping
    // then makes any FinishStop it already dispatched return early.
    JoinWait();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = false;
    }
    m_server.CloseSessions();
    // This wait blocks the caller for up to kPagesCloseGrace, 2000 ms.
    m_server.WaitForPagesClosed(std::chrono::steady_clock::now() + kPagesCloseGrace);
    m_server.StopListening();
}

void MainWindowModel::JoinWait() {
    // joinable is false once the thread is joined or when none was started, so repeated calls do
    // nothing.
    if (m_wait.joinable())
        m_wait.join();
}
