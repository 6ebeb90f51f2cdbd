#include "views/model/ServerGridPreview.h"

std::vector<CGlimmoraServer::SessionFile> CServerGridPreview::SessionsShowing(CGlimmoraServer& server,
                                                                              SessionId session,
                                                                              const std::string& filePath) {
    std::vector<CGlimmoraServer::SessionFile> reached;
    CGlimmoraServer::SessionRef own = server.FindSession(session);
    if (!own)
        return reached;
    reached.push_back({own, filePath});
    for (CGlimmoraServer::SessionFile& other :
         server.FindSessionsShowingFile(server.GetLocalFilePath(own.get(), filePath.c_str())))
        if (other.session != own)
            reached.push_back(std::move(other));
    return reached;
}

bool CServerGridPreview::IsSessionListed(SessionId session) {
    return session && m_server.FindSession(session) != nullptr;
}

bool CServerGridPreview::PreviewCss(SessionId session, const std::string& filePath,
                                    const css_node_tag* node) {
    bool sent = false;
    for (const CGlimmoraServer::SessionFile& shown : SessionsShowing(m_server, session, filePath))
        sent = m_server.PreviewCss(shown.session.get(), shown.file, node) || sent;
    return sent;
}

bool CServerGridPreview::PreviewCssRules(SessionId session, const std::string& filePath,
                                         const std::vector<const css_node_tag*>& nodes) {
    bool sent = false;
    for (const CGlimmoraServer::SessionFile& shown : SessionsShowing(m_server, session, filePath))
        sent = m_server.PreviewCssRules(shown.session.get(), shown.file, nodes) || sent;
    return sent;
}

bool CServerGridPreview::CssRemove(SessionId session, const std::string& filePath, const css_node_tag* node) {
    bool sent = false;
    for (const CGlimmoraServer::SessionFile& shown : SessionsShowing(m_server, session, filePath))
        sent = m_server.CssRemove(shown.session.get(), shown.file, node) || sent;
    return sent;
}
