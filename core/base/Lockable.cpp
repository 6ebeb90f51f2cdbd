#include "core/base/Lockable.h"

namespace base {

void CLockObject::Lock() {
    m_lock.lock();
    if (++m_useCount == 1) m_idle.Reset();
}

void CLockObject::Unlock() {
    if (--m_useCount == 0) m_idle.Set();
    m_lock.unlock();
}

}  // namespace base
