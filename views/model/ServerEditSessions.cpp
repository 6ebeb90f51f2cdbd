/*
 * Forwards each session query to the server. With a zero id or no server it answers false, an
 * empty list or an empty string without asking; otherwise the server's own lookup decides.
 */
#include "views/model/ServerEditSessions.h"

#include "server/GlimmoraServer.h"
#include "views/model/ServerGridPreview.h"

bool CServerEditSessions::IsListed(SessionId id) {
    return id && m_server && m_server->FindSession(id);
}

bool CServerEditSessions::IsLocalSession(SessionId id) {
    return id && m_server && m_server->IsLocalSession(id);
}

std::vector<std::string> CServerEditSessions::GetSessionFiles(SessionId id) {
    std::vector<std::string> files;
    if (id && m_server)
        m_server->GetSessionFiles(id, files);
    return files;
}

std::string CServerEditSessions::GetLocalFilePath(SessionId id, const std::string& file) {
    return id && m_server ? m_server->GetLocalFilePath(id, file.c_str()) : "";
}

std::string CServerEditSessions::GetSessionFolder(SessionId id) {
    return id && m_server ? m_server->GetSessionFolder(id) : "";
}

std::string CServerEditSessions::GetServerName(SessionId id) {
    return id && m_server ? m_server->GetServerName(id) : "";
}

bool CServerEditSessions::EnableTargeting(SessionId id, bool enabled) {
    return id && m_server && m_server->EnableTargeting(id, enabled);
}

bool CServerEditSessions::PreviewCssRemove(SessionId id, const std::string& file) {
    if (!m_server)
        return false;
    // The pages of every session that shows the same local file put their sheet back.
    bool sent = false;
    for (const CGlimmoraServer::SessionFile& shown : CServerGridPreview::SessionsShowing(*m_server, id, file))
        sent = m_server->PreviewCssRemove(shown) || sent;
    return sent;
}
