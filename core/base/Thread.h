// Base of the long-lived worker threads: the thread sleeps on a stop event and a number of user
// events and calls back OnEvent for each event and OnTimeout for each wait time-out.
// Start returns once the thread runs; Stop once it has ended.
//
// A derived class must call Stop() in its own destructor: by the time this base destructor runs,
// the derived handlers are gone and the thread must no longer be able to call them.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace base {

class CThread {
public:
    CThread() = default;
    virtual ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Starts the thread with userEvents user events and a wait time-out (-1: none).
    // Does nothing while a thread exists (running, or ended but not stopped).
    void Start(int userEvents, int timeoutMs);
    // Signals the stop event and waits until the thread has ended. Not from the thread itself.
    void Stop();
    bool IsRunning() const;
    // Signals user event index (0-based); an index out of range is ignored.
    void SignalEvent(int index);

    // Whether the calling thread is this object's worker thread.
    bool IsCurrentThread() const;

protected:
    virtual bool OnStart() { return true; }
    virtual bool OnEvent(int index) = 0;
    virtual bool OnTimeout() = 0;
    virtual void OnExit() {}

    // Whether the stop event is set; long work in a handler may poll it.
    bool IsStopRequested() const;

private:
    void Body();
    void WaitLoop();

    mutable std::mutex m_startStop;  // guards start and stop
    std::thread m_thread;
    std::thread::id m_threadId;
    int m_timeoutMs = -1;

    mutable std::mutex m_eventsMutex;  // guards m_signalled
    std::condition_variable m_eventsCv;
    std::vector<bool> m_signalled;  // [0] stop, [1..n] user events
    bool m_started = false;
};

}  // namespace base
