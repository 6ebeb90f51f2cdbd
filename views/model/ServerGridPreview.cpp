#include "views/model/ServerGridPreview.h"

#include "css/CssNodes.h"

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
    m_typingFacts.reset();
    bool sent = false;
    for (const CGlimmoraServer::SessionFile& shown : SessionsShowing(m_server, session, filePath))
        sent = m_server.PreviewCss(shown.session.get(), shown.file, node) || sent;
    return sent;
}

bool CServerGridPreview::PreviewCssRules(SessionId session, const std::string& filePath,
                                         const std::vector<const css_node_tag*>& nodes) {
    m_typingFacts.reset();
    bool sent = false;
    for (const CGlimmoraServer::SessionFile& shown : SessionsShowing(m_server, session, filePath))
        sent = m_server.PreviewCssRules(shown.session.get(), shown.file, nodes) || sent;
    return sent;
}

bool CServerGridPreview::CssRemove(SessionId session, const std::string& filePath, const css_node_tag* node) {
    m_typingFacts.reset();
    bool sent = false;
    for (const CGlimmoraServer::SessionFile& shown : SessionsShowing(m_server, session, filePath))
        sent = m_server.CssRemove(shown.session.get(), shown.file, node) || sent;
    return sent;
}

bool CServerGridPreview::PreviewTyping(SessionId session, const std::string& filePath,
                                       const css_node_tag* declaration) {
    if (!declaration)
        return false;
    const css_node_tag* rule = declaration->parent;
    const std::vector<CGlimmoraServer::SessionFile> reached = SessionsShowing(m_server, session, filePath);
    if (reached.empty())
        return false;
    if (!m_typingFacts || m_typingRule != rule) {
        m_typingFacts = std::make_unique<PageMessages::SheetFacts>(m_server.ReadSheet(declaration));
        m_typingRule = rule;
    }
    bool sent = false;
    for (const CGlimmoraServer::SessionFile& shown : reached)
        sent = m_server.PreviewCss(shown.session.get(), shown.file, declaration, m_typingFacts.get()) || sent;
    return sent;
}
