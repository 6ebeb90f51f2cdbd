// Keeps SIGPIPE away from the process while a library writes to a socket without MSG_NOSIGNAL:
// the signal is blocked on this thread for the scope, and one raised meanwhile is dropped.
#pragma once

#include <signal.h>

namespace remote {

class CScopedNoSigPipe {
public:
    CScopedNoSigPipe();
    ~CScopedNoSigPipe();
    CScopedNoSigPipe(const CScopedNoSigPipe&) = delete;
    CScopedNoSigPipe& operator=(const CScopedNoSigPipe&) = delete;

private:
    sigset_t m_set;
    sigset_t m_old;
    bool m_pendingBefore = false;
};

}  // namespace remote
