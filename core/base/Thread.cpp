/*
 * Runs a worker thread that sleeps on a vector of flags guarded by one mutex and condition
 * variable. Slot 0 is the stop event and the other slots are user events. Start launches Body and
 * blocks until the worker has recorded its identity, and m_startStop keeps Start and Stop from
 * running at the same time. WaitLoop handles one flag per wake, always the lowest set index, so a
 * pending stop beats every user event. Stop raises slot 0, joins the thread and resets the state.
 */
#include "core/base/Thread.h"

#include <chrono>

namespace base {

CThread::~CThread() { Stop(); }

void CThread::Start(int userEvents, int timeoutMs) {
    std::lock_guard<std::mutex> guard(m_startStop);
    if (m_thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(m_eventsMutex);
        m_timeoutMs = timeoutMs;
        // A negative count is treated as 0, and one slot is added for the stop event: 2 user
        // events give 3 slots.
        m_signalled.assign(static_cast<size_t>(userEvents < 0 ? 0 : userEvents) + 1, false);
        m_started = false;
    }
    m_thread = std::thread(&CThread::Body, this);
    std::unique_lock<std::mutex> lock(m_eventsMutex);
    // Waiting for m_started means IsCurrentThread already gives the right answer when Start
    // returns.
    m_eventsCv.wait(lock, [this] { return m_started; });
}

void CThread::Stop() {
    std::lock_guard<std::mutex> guard(m_startStop);
    if (!m_thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(m_eventsMutex);
        m_signalled[0] = true;
    }
    m_eventsCv.notify_all();
    if (std::this_thread::get_id() == m_thread.get_id()) {
        // Called from the worker itself: the loop sees the stop event; the owner joins later.
        return;
    }
    m_thread.join();
    // Clearing the flags afterwards makes IsStopRequested false and makes SignalEvent ignore every
    // index until the next Start.
    std::lock_guard<std::mutex> lock(m_eventsMutex);
    m_signalled.clear();
    m_threadId = std::thread::id();
    m_started = false;
}

bool CThread::IsRunning() const {
    std::lock_guard<std::mutex> guard(m_startStop);
    return m_thread.joinable();
}

bool CThread::IsCurrentThread() const {
    std::lock_guard<std::mutex> lock(m_eventsMutex);
    return m_started && std::this_thread::get_id() == m_threadId;
}

void CThread::SignalEvent(int index) {
    {
        std::lock_guard<std::mutex> lock(m_eventsMutex);
        // User event n lives in slot n + 1.
        if (index < 0 || static_cast<size_t>(index) + 1 >= m_signalled.size()) return;
        m_signalled[static_cast<size_t>(index) + 1] = true;
    }
    m_eventsCv.notify_all();
}

bool CThread::IsStopRequested() const {
    std::lock_guard<std::mutex> lock(m_eventsMutex);
    return !m_signalled.empty() && m_signalled[0];
}

void CThread::Body() {
    {
        std::lock_guard<std::mutex> lock(m_eventsMutex);
        m_threadId = std::this_thread::get_id();
        m_started = true;
    }
    m_eventsCv.notify_all();
    // When OnStart returns false, neither the loop nor OnExit runs.
    if (OnStart()) WaitLoop();
}

// wait_for returns the predicate's value, so false means a time-out. When several events are set,
// only the lowest one is handled per pass. The others stay set, so the next wait returns at once.
void CThread::WaitLoop() {
    for (;;) {
        int signalled = -1;
        {
            std::unique_lock<std::mutex> lock(m_eventsMutex);
            auto anySet = [this] {
                for (bool s : m_signalled)
                    if (s) return true;
                return false;
            };
            bool woke = true;
            if (m_timeoutMs < 0)
                m_eventsCv.wait(lock, anySet);
            else
                woke = m_eventsCv.wait_for(lock, std::chrono::milliseconds(m_timeoutMs), anySet);
            if (woke) {
                for (size_t i = 0; i < m_signalled.size(); ++i) {
                    if (m_signalled[i]) {
                        // The stop event stays set so that IsStopRequested keeps answering true.
                        if (i != 0) m_signalled[i] = false;
                        signalled = static_cast<int>(i);
                        break;
                    }
                }
            }
        }
        bool goOn;
        if (signalled < 0)
            goOn = OnTimeout();
        else if (signalled == 0)
            goOn = false;
        else
            goOn = OnEvent(signalled - 1);
        if (!goOn) break;
    }
    OnExit();
}

}  // namespace base
