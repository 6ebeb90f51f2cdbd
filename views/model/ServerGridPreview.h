// The grid's previews sent through the session server to the pages that show its file: those of
// the grid's session and of every other session whose copy of the sheet is the same local file
// (the site opened at another address, a phone on the local network). The previews of a
// declaration being typed share what they need to know of the document's rules, read once. Each
// preview looks its sessions up once and sends to what it found.
#pragma once

#include <memory>
#include <vector>

#include "css/CssRuleIndex.h"
#include "server/GlimmoraServer.h"

#include "views/model/GridInterfaces.h"

class CServerGridPreview : public IGridPreview {
public:
    // server is not owned and must outlive this object.
    explicit CServerGridPreview(CGlimmoraServer& server) : m_server(server) {}

    bool PreviewCss(SessionId session, const std::string& filePath, const css_node_tag* node) override;
    bool PreviewCssRules(SessionId session, const std::string& filePath,
                         const std::vector<const css_node_tag*>& nodes) override;
    bool CssRemove(SessionId session, const std::string& filePath, const css_node_tag* node) override;
    bool PreviewTyping(SessionId session, const std::string& filePath, const CssStandIn& typed) override;
    void DocumentReplaced() override { m_typingFacts.reset(); }

    // The sessions a change of session's file reaches, from one look at the session list
    // (CGlimmoraServer::SessionsShowing).
    static std::vector<CGlimmoraServer::SessionFile> SessionsShowing(CGlimmoraServer& server,
                                                                     SessionId session,
                                                                     const std::string& filePath);

private:
    CGlimmoraServer& m_server;
    // The facts of the document read for typing in the rule m_typingRule, kept for the typing
    // previews since the last other call; every other call may change the document's rules and
    // drops them.
    std::unique_ptr<CssRuleIndex> m_typingFacts;
    const css_node_tag* m_typingRule = nullptr;
};
