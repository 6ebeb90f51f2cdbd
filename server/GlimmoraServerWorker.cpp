// The worker's passes over the pending connects, and the watcher's reports of changed files.
#include "server/GlimmoraServer.h"

void CGlimmoraServer::RunPass(int eventIndex) {
    // Each pass takes the front record; a record whose page left its session is dropped.
    std::optional<PendingConnect> record = m_pending.Pop();
    if (!record)
        return;
    // The next pending connect gets its own pass. Signalling a worker that stops is harmless,
    // and the worker never asks whether it runs itself.
    if (!m_pending.IsEmpty())
        SignalEvent(eventIndex);
}

void CGlimmoraServer::ProcessRemoteConnect() {
    RunPass(0);
}

void CGlimmoraServer::ProcessFileConnect() {
    RunPass(1);
}

void CGlimmoraServer::ProcessSmbConnect() {
    RunPass(2);
}

void CGlimmoraServer::OnFileChanged(const std::string&, const std::string&, ServerInfo*) {}
