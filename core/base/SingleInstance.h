// Makes the program run once per user: the running instance owns the per-user instance
// channel; a second start finds it, asks it to come to the front, hands it its file arguments and
// exits, or, for an uninstall, asks it to close. What each request means is up to the listener.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "core/base/CallDispatcher.h"
#include "platform/InstanceChannel.h"

// Implemented by the application object; called on its user-interface thread.
class ILIMIT_SINGLE_INSTANCE {
public:
    // Another start asked this instance to close.
    virtual void OnClose() = 0;
    // Another start asked this instance to come to the front.
    virtual void OnActivate() = 0;
    // Another start handed over a text (one file path).
    virtual void OnCommandLine(const char* text) = 0;

protected:
    ~ILIMIT_SINGLE_INSTANCE() = default;
};

class CSingleInstance {
public:
    // Time-outs of the requests of a second start.
    static constexpr int kActivateTimeoutMs = 1000;
    static constexpr int kCloseTimeoutMs = 3000;
    static constexpr int kCommandLineTimeoutMs = 5000;

    // Looks for a running instance. Requests reach the listener through ui (on its thread), or on
    // the channel's own thread when ui is null. runtimeFolder "" is the user's runtime folder.
    explicit CSingleInstance(ILIMIT_SINGLE_INSTANCE* listener, base::ICallDispatcher* ui = nullptr,
                             const std::string& runtimeFolder = "");
    ~CSingleInstance();
    CSingleInstance(const CSingleInstance&) = delete;
    CSingleInstance& operator=(const CSingleInstance&) = delete;

    // Construction found another instance.
    bool IsFound() const { return m_found; }
    // The found instance still runs.
    bool IsOtherAlive() const;
    // Forgets an instance that has gone.
    void ForgetFound();

    // Becomes the running instance; false while the found instance still runs (or the channel
    // cannot be opened, see GetLastError).
    bool Create();
    // Asks the other instance to close; true when there is none or it has closed. On this process's
    // own channel the listener is told directly and the channel closes.
    bool CloseOtherInstance(int timeoutMs = kCloseTimeoutMs);
    // Hands one text to the other instance; true only when it answered that it took it.
    bool SendCommandLine(const char* text, int timeoutMs = kCommandLineTimeoutMs);
    // Asks the other instance to come to the front.
    bool SendActivate(int timeoutMs = kActivateTimeoutMs);

    // "APPLICATION_INSTANCE_" followed by the product's fixed instance identifier.
    const std::string& GetClassName() const { return m_className; }
    // The registered activation message of the class.
    int GetActivateMessage() const { return m_activateMessage; }
    const std::string& GetLastError() const { return m_lastError; }

private:
    enum class Window { kNone, kOther, kOwn };
    struct PendingCalls;

    platform::InstanceReply OnRequest(const platform::InstanceRequest& request);
    // Runs call on the user-interface thread and waits for it (bounded); false when it did not run.
    bool RunOnUi(std::function<void()> call);

    std::string m_className;
    int m_activateMessage;
    ILIMIT_SINGLE_INSTANCE* m_listener;  // not owned
    base::ICallDispatcher* m_ui;         // not owned
    std::unique_ptr<platform::CInstanceChannel> m_channel;
    std::atomic<Window> m_window{Window::kNone};
    std::atomic<bool> m_found{false};
    std::shared_ptr<PendingCalls> m_pending;
    std::string m_lastError;
};
