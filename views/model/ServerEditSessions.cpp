#include "views/model/ServerEditSessions.h"

#include "server/GlimmoraServer.h"
#include "views/model/ServerGridPreview.h"

namespace views {

IEditSessions::SessionRef CServerEditSessions::FindSession(uint64_t id) {
    return id && m_server ? m_server->FindSession(id) : nullptr;
}

std::vector<std::string> CServerEditSessions::GetSessionFiles(uint64_t id) {
    std::vector<std::string> files;
    if (SessionRef session = FindSession(id))
        m_server->GetSessionFiles(session.get(), files);
    return files;
}

std::string CServerEditSessions::GetLocalFilePath(uint64_t id, const std::string& file) {
    SessionRef session = FindSession(id);
    return session ? m_server->GetLocalFilePath(session.get(), file.c_str()) : "";
}

std::string CServerEditSessions::GetSessionFolder(uint64_t id) {
    SessionRef session = FindSession(id);
    if (!session)
        return "";
    // Files opened on this computer are mapped by their absolute folder.
    if (session->protocol == "local")
        return "/";
    return ServerInfo::Use(*session)->localRoot;
}

std::string CServerEditSessions::GetServerName(uint64_t id) {
    SessionRef session = FindSession(id);
    return session ? m_server->GetServerName(session.get()) : "";
}

bool CServerEditSessions::EnableTargeting(uint64_t id, bool enabled) {
    SessionRef session = FindSession(id);
    return session && m_server->EnableTargeting(session.get(), enabled);
}

bool CServerEditSessions::PreviewCssRemove(uint64_t id, const std::string& file) {
    if (!m_server)
        return false;
    // The pages of every session that shows the same local file put their sheet back.
    bool sent = false;
    for (const CGlimmoraServer::SessionFile& shown : CServerGridPreview::SessionsShowing(*m_server, id, file))
        sent = m_server->PreviewCssRemove(shown) || sent;
    return sent;
}

}  // namespace views
