// A waitable event, manual- or auto-reset, as the threads and locks of the core library use it.
#pragma once

#include <condition_variable>
#include <mutex>

namespace base {

class CEvent {
public:
    explicit CEvent(bool manualReset = true, bool initiallySet = false)
        : m_manual(manualReset), m_set(initiallySet) {}
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    // Waits until set; timeoutMs < 0 waits without a time-out. True when the event was set.
    // An auto-reset event is reset by the wait that sees it.
    bool Wait(int timeoutMs = -1);

private:
    const bool m_manual;
    bool m_set;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
};

}  // namespace base
