// The Editor page's sessions over the running session server: each call looks the session up
// by its id, and a session the server no longer lists gives nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "views/model/EditSessions.h"

class CGlimmoraServer;

namespace views {

class CServerEditSessions : public IEditSessions {
public:
    // server is not owned and must outlive this object; null: no sessions.
    explicit CServerEditSessions(CGlimmoraServer* server) : m_server(server) {}
    SessionRef FindSession(uint64_t id) override;
    std::vector<std::string> GetSessionFiles(uint64_t id) override;
    std::string GetLocalFilePath(uint64_t id, const std::string& file) override;
    std::string GetSessionFolder(uint64_t id) override;
    std::string GetServerName(uint64_t id) override;
    bool EnableTargeting(uint64_t id, bool enabled) override;
    bool PreviewCssRemove(uint64_t id, const std::string& file) override;

private:
    CGlimmoraServer* m_server;
};

}  // namespace views
