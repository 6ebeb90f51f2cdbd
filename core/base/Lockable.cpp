#include "core/base/Lockable.h"

#include <chrono>

namespace base {

void CLockObject::Lock() {
    m_lock.lock();
    std::lock_guard<std::mutex> state(m_stateMutex);
    ++m_useCount;
}

void CLockObject::Unlock() {
    // Leave the lock first: the count only reaches zero once nothing else of the object is used.
    // A use taken in between raises the count first, so the idle state stays right.
    m_lock.unlock();
    std::lock_guard<std::mutex> state(m_stateMutex);
    if (--m_useCount == 0)
        m_idleCv.notify_all();
}

int CLockObject::GetUseCount() const {
    std::lock_guard<std::mutex> state(m_stateMutex);
    return m_useCount;
}

bool CLockObject::IsIdle() const {
    std::lock_guard<std::mutex> state(m_stateMutex);
    return m_useCount == 0;
}

bool CLockObject::WaitIdle(int timeoutMs) {
    std::unique_lock<std::mutex> state(m_stateMutex);
    auto idle = [this] { return m_useCount == 0; };
    if (timeoutMs < 0) {
        m_idleCv.wait(state, idle);
        return true;
    }
    return m_idleCv.wait_for(state, std::chrono::milliseconds(timeoutMs), idle);
}

}  // namespace base
