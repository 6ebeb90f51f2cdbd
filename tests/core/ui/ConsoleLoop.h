// The core library's toolkit bridges tested in a console application (no display): the
// application object, whose event filter hands message objects to their targets as the
// program's does, is started once for the test program (ConsoleLoop.cpp); Loop runs an event
// loop of its own, as a modal window does; ReceivedInNestedLoop delivers while one runs.
#pragma once

#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace testutil {

// Runs an event loop until Exit or a watchdog's bound.
class Loop {
public:
    Loop() : m_loop(wxAppConsole::GetInstance()->GetTraits()->CreateEventLoop()) {}
    ~Loop() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
        if (m_watchdog.joinable())
            m_watchdog.join();
    }
    void Run() {
        m_watchdog = std::thread([this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_done; }))
                wxAppConsole::GetInstance()->CallAfter([this] { m_loop->Exit(); });
        });
        m_loop->Run();
    }
    void Exit() { m_loop->Exit(); }
    bool IsRunning() const { return m_loop->IsRunning(); }

private:
    std::unique_ptr<wxEventLoopBase> m_loop;
    std::thread m_watchdog;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;
};

// Sends one call or object with sendFirst; on its arrival a loop of its own opens, as a modal
// dialog does, while a worker sends more others, send(i) for each i below more. The inner loop
// ends once all have arrived (received() counts them), then the outer one. onReceived is the
// target's hook, called at each arrival. How many arrived while the inner loop ran.
inline int ReceivedInNestedLoop(std::function<void()>& onReceived, const std::function<size_t()>& received,
                                const std::function<void()>& sendFirst, const std::function<void(int)>& send,
                                int more) {
    Loop outer;
    std::unique_ptr<Loop> inner;
    int receivedInside = 0;
    std::thread worker;
    onReceived = [&] {
        if (inner && inner->IsRunning())
            ++receivedInside;
        if (received() == 1) {
            worker = std::thread([&] {
                for (int i = 0; i < more; ++i)
                    send(i);
            });
            inner = std::make_unique<Loop>();
            inner->Run();
            outer.Exit();
        } else if (received() == static_cast<size_t>(more) + 1) {
            inner->Exit();
        }
    };
    sendFirst();
    outer.Run();
    if (worker.joinable())
        worker.join();
    onReceived = nullptr;
    return receivedInside;
}

}  // namespace testutil
