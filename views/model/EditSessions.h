// What the Editor page asks of the session server and sends through it, with sessions named by
// their id: the listed sessions, their files and local copies, and the pages' targeting and
// previews.
#pragma once

#include <string>
#include <vector>

#include "server/sessions/SessionTypes.h"

class IEditSessions {
public:
    virtual ~IEditSessions() = default;
    // Whether the server lists the session.
    virtual bool IsListed(SessionId id) = 0;
    // Whether the session holds the files opened on this computer rather than a site's pages.
    virtual bool IsLocalSession(SessionId id) = 0;
    virtual std::vector<std::string> GetSessionFiles(SessionId id) = 0;
    virtual std::string GetLocalFilePath(SessionId id, const std::string& file) = 0;
    // The folder under which the session's files lie on this computer; "" when not known.
    virtual std::string GetSessionFolder(SessionId id) = 0;
    virtual std::string GetServerName(SessionId id) = 0;
    virtual bool EnableTargeting(SessionId id, bool enabled) = 0;
    virtual bool PreviewCssRemove(SessionId id, const std::string& file) = 0;
};
