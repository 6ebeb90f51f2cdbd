// The message objects by which SessionNotices tells a window what the session server heard: their
// type codes (those the Editor page's table gives, and the main window's own) and the values each
// carries. A session is named by its id ("server"), a page by its client id ("client").
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/base/ThreadSafeObj.h"
#include "server/sessions/SessionTypes.h"

namespace sessionnotice {

enum Type : int {
    kFileModified = 1,    // "local" the full path, "remote" the session's path, "server"
    kApplyFilter = 2,     // "filter" the selector text, "server"
    kCreateRule = 3,      // "rule" the selector text, "server"
    kClientJoined = 4,    // "client", "server"
    kClientLeft = 5,      // "client", "server"
    kSessionRemoved = 6,  // "server"
    kServerStarted = 7,   // "listening": "1" or "0"
    kServerStopped = 8,
    // What pages ask waits in the window's PageEventQueue: take it.
    kPageEventsWaiting = 9,
    // The change of a file ("local", "remote", "server" as kFileModified) did not reach the
    // site's server.
    kUploadFailed = 10,
};

using Notice = std::unique_ptr<base::CThreadSafeObj>;

Notice FileModified(base::CThreadSafeObjHandle* target, SessionId sessionId, const std::string& fullPath,
                    const std::string& relativePath);
Notice UploadFailed(base::CThreadSafeObjHandle* target, SessionId sessionId, const std::string& fullPath,
                    const std::string& relativePath);
Notice ApplyFilter(base::CThreadSafeObjHandle* target, SessionId sessionId, const std::string& text);
Notice CreateRule(base::CThreadSafeObjHandle* target, SessionId sessionId, const std::string& text);
Notice ClientJoined(base::CThreadSafeObjHandle* target, SessionId sessionId, int clientId);
Notice ClientLeft(base::CThreadSafeObjHandle* target, SessionId sessionId, int clientId);
Notice SessionRemoved(base::CThreadSafeObjHandle* target, SessionId sessionId);
Notice ServerStarted(base::CThreadSafeObjHandle* target, bool listening);
Notice ServerStopped(base::CThreadSafeObjHandle* target);

// The values as the receivers read them.
inline SessionId SessionOf(const base::CThreadSafeObj& obj) {
    return static_cast<SessionId>(obj.GetServer());
}
inline int ClientOf(const base::CThreadSafeObj& obj) {
    return static_cast<int>(obj.GetClient());
}
// The named text; "" when it holds none.
std::string TextOf(const base::CThreadSafeObj& obj, const char* name);
// The selector text of a filter or a rule.
std::string SelectorsOf(const base::CThreadSafeObj& obj);

}  // namespace sessionnotice
