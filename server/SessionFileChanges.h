// The road of a changed style sheet: a watched local copy changed on disk, the handlers are told,
// the file goes to the site's server when the site is remote, and every page of the session is
// told to reload it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "server/ConnectionTypeManager.h"
#include "server/sessions/ServerInfo.h"
#include "server/sessions/SessionList.h"
#include "server/sessions/SessionQuestions.h"

namespace Json {
class Value;
}

class SessionFileChanges {
public:
    // Where a change lands in the session's site.
    struct Change {
        std::string full;            // the file on this computer
        std::string relativeFolder;  // its folder in the site: "" or "css/"
        std::string relative;        // its path in the site, beginning "/"
    };
    // What the road needs of the server: the handlers told, and a message sent to pages.
    struct Host {
        std::function<void(const SessionRef& session, const Change& change)> notifyModified;
        // The change did not reach the site's server.
        std::function<void(const SessionRef& session, const Change& change)> notifyUploadFailed;
        std::function<void(const Json::Value& message, const std::vector<int>& clientIds)> broadcast;
    };

    // The change of name in folder, for a session whose folder map gave relativeFolder and whose
    // files live under root: the path is built anew from root and must name a file in folder
    // itself. Null when it does not (a folder that leaves root, a name with a separator).
    static std::optional<Change> Resolve(const std::string& folder, const std::string& name,
                                         const std::string& relativeFolder, const std::string& root);

    SessionFileChanges(SessionList& sessions, CConnectionTypeManager& connections,
                       SessionQuestions& questions, Host host);

    // The watcher's report of a change (on its thread); a session not listed, or a folder the
    // session does not know, is ignored.
    void OnFileChanged(const std::string& folder, const std::string& name, ServerInfo* session);

private:
    // Sends the changed copy to the site's server; reports failures to the user. False when the
    // change did not reach the server.
    bool Upload(const SessionRef& session, const Change& change, IFtpBase& link, CRemoteCache& cache,
                const ConnectionRecord& conn);

    SessionList& m_sessions;
    CConnectionTypeManager& m_connections;
    SessionQuestions& m_questions;
    Host m_host;
};
