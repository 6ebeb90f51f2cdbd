/*
 * Fans each preview out to every session file the server reports as showing the same file, and
 * returns true when any send succeeded. Every call except PreviewTyping drops the cached rule
 * index, because those calls may change the document's rules. PreviewTyping reuses the index for
 * as long as typing stays within one rule.
 */
#include "views/model/ServerGridPreview.h"

#include "css/CssNodes.h"

std::vector<CGlimmoraServer::SessionFile> CServerGridPreview::SessionsShowing(CGlimmoraServer& server,
                                                                              SessionId session,
                                                                              const std::string& filePath) {
    return server.SessionsShowing(session, filePath);
}

bool CServerGridPreview::PreviewCss(SessionId session, const std::string& filePath,
                                    const css_node_tag* node) {
    m_typingFacts.reset();
    bool sent = false;
    for (const CGlimmoraServer::SessionFile& shown : SessionsShowing(m_server, session, filePath))
        sent = m_server.PreviewCss(shown, node) || sent;
    return sent;
}

bool CServerGridPreview::PreviewCssRules(SessionId session, const std::string& filePath,
                                         const std::vector<const css_node_tag*>& nodes) {
    m_typingFacts.reset();
    bool sent = false;
    for (const CGlimmoraServer::SessionFile& shown : SessionsShowing(m_server, session, filePath))
        sent = m_server.PreviewCssRules(shown, nodes) || sent;
    return sent;
}

bool CServerGridPreview::CssRemove(SessionId session, const std::string& filePath, const css_node_tag* node) {
    m_typingFacts.reset();
    bool sent = false;
    for (const CGlimmoraServer::SessionFile& shown : SessionsShowing(m_server, session, filePath))
        sent = m_server.CssRemove(shown, node) || sent;
    return sent;
}

bool CServerGridPreview::PreviewTyping(SessionId session, const std::string& filePath,
                                       const CssStandIn& typed) {
    const css_node_tag* declaration = typed.node;
    if (!declaration)
        return false;
    const css_node_tag* rule = declaration->parent;
    const std::vector<CGlimmoraServer::SessionFile> reached = SessionsShowing(m_server, session, filePath);
    // This returns before reading the sheet when no page shows the file, so nothing is read for
    // nothing.
    if (reached.empty())
        return false;
    // The index is read again when none is kept or the declaration belongs to another rule. Typing
    // in rule A and then in rule B reads twice; further typing in B reuses the index.
    if (!m_typingFacts || m_typingRule != rule) {
        m_typingFacts = std::make_unique<CssRuleIndex>(m_server.ReadSheet(declaration));
        m_typingRule = rule;
    }
    bool sent = false;
    for (const CGlimmoraServer::SessionFile& shown : reached)
        sent = m_server.PreviewCss(shown, declaration, m_typingFacts.get(), &typed) || sent;
    return sent;
}
