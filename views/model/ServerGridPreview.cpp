#include "views/model/ServerGridPreview.h"

bool CServerGridPreview::IsSessionListed(Session* session) {
    return session && m_server.ValidateSession(session) != nullptr;
}

bool CServerGridPreview::PreviewCss(Session* session, const std::string& filePath, const css_node_tag* node) {
    return m_server.PreviewCss(session, filePath, node);
}

bool CServerGridPreview::CssRemove(Session* session, const std::string& filePath, const css_node_tag* node) {
    return m_server.CssRemove(session, filePath, node);
}
