/*
 * Keeps one running instance per user through a per-user instance channel named from a fixed
 * identifier. The constructor only checks whether another process already listens on that channel.
 * Create makes this process the listener. The Send and Close methods either call this process's
 * own listener directly or send a request to the other process with a time-out. Requests that
 * arrive from other processes run OnRequest on the channel's thread, which hands each listener
 * call to the user-interface thread through RunOnUi and waits for it. PendingCalls is shared with
 * those queued calls so they can safely run after the guard is destroyed.
 */
#include "core/base/SingleInstance.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>

#include "platform/RegisteredMessages.h"

namespace {

// The product's instance identifier: the same in every build, so that old and new versions
// find each other.
struct InstanceGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
constexpr InstanceGuid kInstanceGuid = {
    0x6A1F3C2E, 0x9B47, 0x4D15, {0x8E, 0x2A, 0x51, 0xC7, 0x0F, 0xD3, 0x96, 0xB4}};

// Writes the 8-4-4-4-12 uppercase hexadecimal form: 36 characters plus the terminating zero fit in
// the 40-byte buffer.
std::string FormatGuid(const InstanceGuid& g) {
    char text[40];
    std::snprintf(text, sizeof text, "%.8X-%.4X-%.4X-%.2X%.2X-%.2X%.2X%.2X%.2X%.2X%.2X", g.data1, g.data2,
                  g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6],
                  g.data4[7]);
    return text;
}

// How long the channel waits for the user-interface thread: the longest time-out of a sender.
constexpr auto kUiWait = std::chrono::milliseconds(CSingleInstance::kCommandLineTimeoutMs);

}  // namespace

// Shared with the calls queued on the user-interface thread, which may outlive the guard.
struct CSingleInstance::PendingCalls {
    std::mutex mutex;
    std::condition_variable changed;
    bool alive = true;      // calls that run after the guard has gone do nothing
    bool stopping = false;  // waits for the user-interface thread end at once
};

// m_className is declared before m_activateMessage, so it is already built when the message name
// is derived from it.
CSingleInstance::CSingleInstance(ILIMIT_SINGLE_INSTANCE* listener, base::ICallDispatcher* ui,
                                 const std::string& runtimeFolder)
    : m_className("APPLICATION_INSTANCE_" + FormatGuid(kInstanceGuid)),
      m_activateMessage(platform::RegisterMessageName(m_className + "::WM_LSI_ACTIVATE")),
      m_listener(listener),
      m_ui(ui),
      m_channel(std::make_unique<platform::CInstanceChannel>(m_className, runtimeFolder)),
      m_pending(std::make_shared<PendingCalls>()) {
    // Found only when another process listens right now; a channel file left behind by a process
    // that has ended does not count.
    if (m_channel->IsInstanceListening()) {
        m_window = Window::kOther;
        m_found = true;
    }
}

// Both flags are set before the channel goes away: queued calls turn into no-ops, and a channel
// thread waiting in RunOnUi wakes at once instead of holding up the channel's shutdown.
CSingleInstance::~CSingleInstance() {
    {
        std::lock_guard<std::mutex> lock(m_pending->mutex);
        m_pending->alive = false;
        m_pending->stopping = true;
    }
    m_pending->changed.notify_all();
    m_channel.reset();
}

bool CSingleInstance::IsOtherAlive() const {
    return m_window == Window::kOther && m_channel->IsInstanceListening();
}

void CSingleInstance::ForgetFound() {
    m_found = false;
    if (m_window == Window::kOther)
        m_window = Window::kNone;
}

// Calling it again while already the owner succeeds without opening anything. A found instance
// that has since ended no longer blocks taking over.
bool CSingleInstance::Create() {
    m_lastError.clear();
    if (m_window == Window::kOwn)
        return true;
    if (m_found && IsOtherAlive())
        return false;
    m_window = Window::kNone;
    // The callback captures this, so requests reach OnRequest only while the channel lives; the
    // destructor resets the channel.
    if (!m_channel->Listen([this](const platform::InstanceRequest& request) { return OnRequest(request); })) {
        m_lastError = m_channel->GetLastError();
        return false;
    }
    m_window = Window::kOwn;
    return true;
}

bool CSingleInstance::CloseOtherInstance(int timeoutMs) {
    const Window window = m_window;
    if (window == Window::kNone)
        return true;
    if (window == Window::kOwn) {
        // Our own channel: tell the listener directly, then close the channel.
        if (m_listener)
            m_listener->OnClose();
        {
            // stopping is raised around Stop so a request waiting in RunOnUi gives up at once. It
            // is lowered again so a later Create can wait normally.
            std::lock_guard<std::mutex> lock(m_pending->mutex);
            m_pending->stopping = true;
        }
        m_pending->changed.notify_all();
        m_channel->Stop();
        {
            std::lock_guard<std::mutex> lock(m_pending->mutex);
            m_pending->stopping = false;
        }
        m_window = Window::kNone;
        m_found = false;
        return true;
    }
    // An instance that is already gone counts as closed.
    if (!m_channel->IsInstanceListening())
        return true;
    platform::InstanceRequest request;
    request.kind = platform::InstanceRequest::kClose;
    if (!m_channel->Call(request, timeoutMs))
        return false;
    // A reply alone is not enough: the other instance must also have stopped listening.
    if (m_channel->IsInstanceListening())
        return false;
    m_window = Window::kNone;
    m_found = false;
    return true;
}

bool CSingleInstance::SendCommandLine(const char* text, int timeoutMs) {
    if (!text)
        return false;
    const Window window = m_window;
    if (window == Window::kOwn) {
        if (m_listener)
            m_listener->OnCommandLine(text);
        return true;
    }
    if (window != Window::kOther || !m_channel->IsInstanceListening())
        return false;
    platform::InstanceRequest request;
    request.kind = platform::InstanceRequest::kData;
    request.code = 1;
    // The appended zero is what OnRequest checks for; code 1 is the only data code passed to the
    // listener.
    request.data.assign(text);
    request.data += '\0';
    const auto answer = m_channel->Call(request, timeoutMs);
    return answer && *answer != 0;
}

// Unlike SendCommandLine, it does not check whether the other instance is listening first; a
// failed Call gives false.
bool CSingleInstance::SendActivate(int timeoutMs) {
    const Window window = m_window;
    if (window == Window::kOwn) {
        if (m_listener)
            m_listener->OnActivate();
        return true;
    }
    if (window != Window::kOther)
        return false;
    platform::InstanceRequest request;
    request.kind = platform::InstanceRequest::kActivate;
    const auto answer = m_channel->Call(request, timeoutMs);
    return answer && *answer != 0;
}

// With no dispatcher, call runs at once on the calling thread. Otherwise the closure owns shared
// copies of pending and finished, so a call that starts after the wait ends touches only live
// memory. It returns false after kUiWait (5000 ms) or on stopping, and the call may still run
// later.
bool CSingleInstance::RunOnUi(std::function<void()> call) {
    if (!m_ui) {
        call();
        return true;
    }
    std::shared_ptr<PendingCalls> pending = m_pending;
    auto finished = std::make_shared<bool>(false);
    m_ui->Dispatch([pending, finished, call = std::move(call)] {
        {
            std::lock_guard<std::mutex> lock(pending->mutex);
            if (!pending->alive)
                return;
        }
        call();  // the guard is destroyed on this same thread, so it still exists here
        {
            std::lock_guard<std::mutex> lock(pending->mutex);
            *finished = true;
        }
        pending->changed.notify_all();
    });
    std::unique_lock<std::mutex> lock(pending->mutex);
    pending->changed.wait_for(lock, kUiWait, [&] { return *finished || pending->stopping; });
    return *finished;
}

// reply.value is always 1. The listener pointer is copied so the queued lambdas never capture
// this.
platform::InstanceReply CSingleInstance::OnRequest(const platform::InstanceRequest& request) {
    using platform::InstanceRequest;
    platform::InstanceReply reply;
    reply.value = 1;
    ILIMIT_SINGLE_INSTANCE* listener = m_listener;
    switch (request.kind) {
        case InstanceRequest::kActivate:
            reply.answer = RunOnUi([listener] {
                if (listener)
                    listener->OnActivate();
            });
            break;
        case InstanceRequest::kClose:
            reply.answer = RunOnUi([listener] {
                if (listener)
                    listener->OnClose();
            });
            if (reply.answer) {
                // As a closed window: the channel stops before the answer goes out.
                reply.stop = true;
                // The window state is cleared here because this process stops being the owner when
                // its channel stops.
                m_window = Window::kNone;
            }
            break;
        case InstanceRequest::kData: {
            // The text must end with its terminating zero inside the data.
            if (request.data.empty() || request.data.back() != '\0') {
                reply.answer = false;
                break;
            }
            if (request.code != 1)
                break;  // answered, not passed on
            // c_str() cuts at the first zero, so data "a\0b\0" passes just "a".
            const std::string text = request.data.c_str();
            reply.answer = RunOnUi([listener, text] {
                if (listener)
                    listener->OnCommandLine(text.c_str());
            });
            break;
        }
        default:
            reply.answer = false;
    }
    return reply;
}
