#include "shell/model/FilesPageModel.h"

#include "server/GlimmoraServer.h"

bool GlimmoraSessionDirectory::ReadSession(uint64_t sessionId, std::string& name,
                                           std::vector<std::string>& files) {
    CGlimmoraServer::SessionRef session = m_server.FindSession(sessionId);
    if (!session)
        return false;
    m_server.GetSessionFiles(session.get(), files);
    name = m_server.GetServerName(session.get());
    return true;
}

void FilesPageModel::OnPageEventsWaiting(PageEventQueue& queue) {
    for (const PageEventQueue::Event& event : queue.Take())
        if (event.kind == PageEventQueue::Kind::kJoined)
            OnJoined(event.sessionId, event.pageId);
}

void FilesPageModel::OnJoined(uint64_t sessionId, int clientId) {
    // Copies, each taken under the server's locks; none is held while the tree changes.
    std::string name;
    std::vector<std::string> files;
    if (sessionId && m_sessions.ReadSession(sessionId, name, files))
        m_view.AddSession(sessionId, name, clientId, files);
}

void FilesPageModel::OnClientLeft(uint64_t sessionId, int clientId) {
    if (sessionId)
        m_view.RemoveClient(sessionId, clientId);
}

void FilesPageModel::OnSessionRemoved(uint64_t sessionId) {
    if (sessionId)
        m_view.RemoveSession(sessionId);
}
