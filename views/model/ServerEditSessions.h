// The Editor page's sessions over the running session server: each call hands the id to the
// server, which looks the session up once, and a session it no longer lists gives nothing.
#pragma once

#include <string>
#include <vector>

#include "views/model/EditSessions.h"

class CGlimmoraServer;

class CServerEditSessions : public IEditSessions {
public:
    // server is not owned and must outlive this object; null: no sessions.
    explicit CServerEditSessions(CGlimmoraServer* server) : m_server(server) {}
    bool IsListed(SessionId id) override;
    bool IsLocalSession(SessionId id) override;
    std::vector<std::string> GetSessionFiles(SessionId id) override;
    std::string GetLocalFilePath(SessionId id, const std::string& file) override;
    std::string GetSessionFolder(SessionId id) override;
    std::string GetServerName(SessionId id) override;
    bool EnableTargeting(SessionId id, bool enabled) override;
    bool PreviewCssRemove(SessionId id, const std::string& file) override;

private:
    CGlimmoraServer* m_server;
};
