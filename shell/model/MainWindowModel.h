// The main window's decisions without the toolkit: what each command's menu item shows
// (enabled, checked, its text), what "Start Monitoring" and "Sto&p Monitoring" do, and the
// shutdown order of the session server. The window turns its events into these calls and shows
// what they answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/base/CallDispatcher.h"

class CGlimmoraServer;
class SessionNotices;

// The session server as the main window drives it.
class IMonitoredServer {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual bool IsListening() = 0;
    virtual void Start() = 0;
    // Closes every session (its pages are sent their close frames) and reaps the retired ones.
    virtual void CloseSessions() = 0;
    // Any thread: waits until no page is connected (or nothing listens) or the deadline passes.
    virtual void WaitForPagesClosed(TimePoint deadline) = 0;
    // Stops the listener and drops the pending connects.
    virtual void StopListening() = 0;
    // Any thread: how many times the server has started so far.
    virtual uint64_t Starts() const = 0;

protected:
    ~IMonitoredServer() = default;
};

// IMonitoredServer over the program's session server; the starts are those its notices saw.
class MonitoredGlimmoraServer : public IMonitoredServer {
public:
    MonitoredGlimmoraServer(CGlimmoraServer& server, const SessionNotices& notices)
        : m_server(server), m_notices(notices) {}
    bool IsListening() override;
    void Start() override;
    void CloseSessions() override;
    void WaitForPagesClosed(TimePoint deadline) override;
    void StopListening() override;
    uint64_t Starts() const override;

private:
    CGlimmoraServer& m_server;
    const SessionNotices& m_notices;
};

// What the window knows of itself when it asks for a command's state.
struct MainWindowFacts {
    bool shown = true;
    bool trayAvailable = true;
    bool keepOnTop = false;
    bool programFolderReadOnly = false;
    bool updateReady = false;
};

// The notification-area menu's look: its default item (the command a double click on the icon
// runs) and whether "&Show" and "&Hide in Tray" are enabled.
struct TrayMenuState {
    int defaultItem = 0;
    bool showEnabled = false;
    bool hideEnabled = false;
};

// A menu item's look; an unset field stays as it is. handled is false for commands that are
// not the main window's.
struct CommandState {
    bool handled = false;
    std::optional<bool> enabled;
    std::optional<bool> checked;
    std::optional<std::string> text;
};

class MainWindowModel {
public:
    // How long the pages may take to answer their close frames before the listener goes.
    static constexpr std::chrono::milliseconds kPagesCloseGrace{2000};

    // server and ui are not owned and outlive the model; ui runs calls on the window's thread.
    MainWindowModel(IMonitoredServer& server, base::ICallDispatcher& ui);
    // Waits for a stop in progress (at most the pages' grace).
    ~MainWindowModel();
    MainWindowModel(const MainWindowModel&) = delete;
    MainWindowModel& operator=(const MainWindowModel&) = delete;

    CommandState StateOf(int command, const MainWindowFacts& facts);
    // Whether StateOf handles the command, without any facts.
    static bool Handles(int command);
    // The shown window's default is to hide, the hidden one's to show.
    static TrayMenuState TrayMenuOf(const MainWindowFacts& facts);
    bool IsListening() { return m_server.IsListening(); }

    // Starts the server unless it listens.
    void StartMonitoring();
    // Closes the sessions at once; the listener stops on the window's thread once their pages
    // have closed or the grace is over, unless the server started again meanwhile. The window
    // goes on answering meanwhile. False when nothing listens or a stop runs already.
    bool StopMonitoring();
    bool IsStopping() const;

    // The shutdown order, done before returning: a stop in progress is waited for, the sessions
    // closed and their pages given their grace, the listener stopped, the pending connects dropped.
    void Shutdown();

private:
    // On the window's thread once the pages' wait is over.
    void FinishStop(uint64_t stop);
    void JoinWait();

    IMonitoredServer& m_server;
    base::ICallDispatcher& m_ui;
    mutable std::mutex m_mutex;  // guards the fields below against the waiting thread
    bool m_stopping = false;
    uint64_t m_stopNumber = 0;  // which stop the waiting thread belongs to
    uint64_t m_startsAtStop = 0;
    std::thread m_wait;
};
