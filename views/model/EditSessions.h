// What the Editor page asks of the session server and sends through it, with sessions named by
// their id: the listed sessions, their files and local copies, and the pages' targeting and
// previews.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/SessionTypes.h"

namespace views {

class IEditSessions {
public:
    using SessionRef = ::SessionRef;
    virtual ~IEditSessions() = default;
    // The listed session, else null.
    virtual SessionRef FindSession(uint64_t id) = 0;
    virtual std::vector<std::string> GetSessionFiles(uint64_t id) = 0;
    virtual std::string GetLocalFilePath(uint64_t id, const std::string& file) = 0;
    // The folder under which the session's files lie on this computer; "" when not known.
    virtual std::string GetSessionFolder(uint64_t id) = 0;
    virtual std::string GetServerName(uint64_t id) = 0;
    virtual bool EnableTargeting(uint64_t id, bool enabled) = 0;
    virtual bool PreviewCssRemove(uint64_t id, const std::string& file) = 0;
};

}  // namespace views
