#include "core/base/Event.h"

#include <chrono>

namespace base {

void CEvent::Set() {
    // Notify under the lock: a waiter may destroy the event as soon as its wait returns.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_set = true;
    m_cv.notify_all();
}

void CEvent::Reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_set = false;
}

bool CEvent::IsSet() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_set;
}

bool CEvent::Wait(int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (timeoutMs < 0)
        m_cv.wait(lock, [this] { return m_set; });
    else if (!m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_set; }))
        return false;
    if (!m_manual)
        m_set = false;
    return true;
}

}  // namespace base
