// Locks of shared objects: CLockable owns one re-entrant lock, CScopedLock holds it for a scope;
// CLockObject also counts its uses and signals an idle event when nobody uses it, so that its
// owner deletes it only when idle; CScopedUse brackets one use.
#pragma once

#include <condition_variable>
#include <mutex>

#include "core/base/Event.h"

namespace base {

class CLockable {
public:
    CLockable() = default;
    virtual ~CLockable() = default;
    CLockable(const CLockable&) = delete;
    CLockable& operator=(const CLockable&) = delete;

    void EnterLock() const { m_lock.lock(); }
    void LeaveLock() const { m_lock.unlock(); }

private:
    mutable std::recursive_mutex m_lock;
};

class CScopedLock {
public:
    explicit CScopedLock(const CLockable* object) : m_object(object) {
        if (m_object)
            m_object->EnterLock();
    }
    ~CScopedLock() {
        if (m_object)
            m_object->LeaveLock();
    }
    CScopedLock(const CScopedLock&) = delete;
    CScopedLock& operator=(const CScopedLock&) = delete;

private:
    const CLockable* m_object;
};

class CLockObject {
public:
    CLockObject() = default;
    virtual ~CLockObject() = default;
    CLockObject(const CLockObject&) = delete;
    CLockObject& operator=(const CLockObject&) = delete;

    // Enters the lock and counts one use; the idle event is reset while any use is open.
    void Lock();
    void Unlock();
    // Drops what the object holds before its owner deletes it.
    virtual void Release() = 0;

    int GetUseCount() const;
    bool IsIdle() const;
    // Waits until no use is open; timeoutMs < 0 waits without a time-out. When it returns true the
    // last user has left the object entirely, so the owner may delete it.
    bool WaitIdle(int timeoutMs = -1);

private:
    std::recursive_mutex m_lock;
    // The use count and the idle state change together under m_stateMutex; the last thing an
    // Unlock touches is that mutex, so an owner woken by it can delete the object at once.
    mutable std::mutex m_stateMutex;
    std::condition_variable m_idleCv;
    int m_useCount = 0;
};

class CScopedUse {
public:
    explicit CScopedUse(CLockObject* object) : m_object(object) {
        if (m_object)
            m_object->Lock();
    }
    ~CScopedUse() {
        if (m_object)
            m_object->Unlock();
    }
    CScopedUse(const CScopedUse&) = delete;
    CScopedUse& operator=(const CScopedUse&) = delete;

private:
    CLockObject* m_object;
};

}  // namespace base
