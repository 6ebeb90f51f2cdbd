// The grid's previews sent through the session server to the pages of a session.
#pragma once

#include "views/model/GridInterfaces.h"

class CServerGridPreview : public IGridPreview {
public:
    // server is not owned and must outlive this object.
    explicit CServerGridPreview(CGlimmoraServer& server) : m_server(server) {}

    bool IsSessionListed(Session* session) override;
    bool PreviewCss(Session* session, const std::string& filePath, const css_node_tag* node) override;
    bool CssRemove(Session* session, const std::string& filePath, const css_node_tag* node) override;

private:
    CGlimmoraServer& m_server;
};
