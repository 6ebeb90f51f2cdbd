/*
 * Blocks SIGPIPE on this thread while the object lives. The destructor then swallows a SIGPIPE
 * that became pending meanwhile, but not one pending before, and restores the earlier mask.
 */
#include "core/remote/NoSigPipe.h"

#include <pthread.h>
#include <time.h>

namespace remote {

CScopedNoSigPipe::CScopedNoSigPipe() {
    sigemptyset(&m_set);
    sigaddset(&m_set, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    m_pendingBefore = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &m_set, &m_old);
}

CScopedNoSigPipe::~CScopedNoSigPipe() {
    if (!m_pendingBefore) {
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) == 1) {
            timespec zero{0, 0};
            sigtimedwait(&m_set, nullptr, &zero);
        }
    }
    pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
}

}  // namespace remote
