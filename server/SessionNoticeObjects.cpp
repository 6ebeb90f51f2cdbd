/*
 * Builds the message objects that SessionNotices posts to a window. Each is a CThreadSafeObj of
 * one sessionnotice::Type addressed to target, with named string values, the session id in the
 * server slot and, for joins and leaves, the client id in the client slot. Two helpers share the
 * layouts of the text kinds and the path kinds. TextOf and SelectorsOf read the values back on the
 * receiving side. The caller owns each object until it posts it.
 */
#include "server/SessionNoticeObjects.h"

namespace sessionnotice {

namespace {

// The values in the order the senders set them: the text, then the session.
Notice WithText(Type type, base::CThreadSafeObjHandle* target, SessionId sessionId, const char* name,
                const std::string& text) {
    Notice obj = std::make_unique<base::CThreadSafeObj>(type, target);
    obj->SetString(name, text.c_str());
    // Widened to intptr_t for SetServer; SessionOf casts it back to SessionId.
    obj->SetServer(static_cast<intptr_t>(sessionId));
    return obj;
}

// A file's change: its full path, its path in the session, then the session.
Notice WithPaths(Type type, base::CThreadSafeObjHandle* target, SessionId sessionId,
                 const std::string& fullPath, const std::string& relativePath) {
    Notice obj = std::make_unique<base::CThreadSafeObj>(type, target);
    // The receiver reads these back through TextOf under the same two names.
    obj->SetString("local", fullPath.c_str());
    obj->SetString("remote", relativePath.c_str());
    obj->SetServer(static_cast<intptr_t>(sessionId));
    return obj;
}

}  // namespace

Notice FileModified(base::CThreadSafeObjHandle* target, SessionId sessionId, const std::string& fullPath,
                    const std::string& relativePath) {
    return WithPaths(kFileModified, target, sessionId, fullPath, relativePath);
}

Notice UploadFailed(base::CThreadSafeObjHandle* target, SessionId sessionId, const std::string& fullPath,
                    const std::string& relativePath) {
    // Same layout as FileModified, differing only in the type code, so a receiver reads both the
    // same way.
    return WithPaths(kUploadFailed, target, sessionId, fullPath, relativePath);
}

Notice ApplyFilter(base::CThreadSafeObjHandle* target, SessionId sessionId, const std::string& text) {
    return WithText(kApplyFilter, target, sessionId, "filter", text);
}

Notice CreateRule(base::CThreadSafeObjHandle* target, SessionId sessionId, const std::string& text) {
    return WithText(kCreateRule, target, sessionId, "rule", text);
}

Notice ClientJoined(base::CThreadSafeObjHandle* target, SessionId sessionId, int clientId) {
    Notice obj = std::make_unique<base::CThreadSafeObj>(kClientJoined, target);
    obj->SetClient(clientId);
    obj->SetServer(static_cast<intptr_t>(sessionId));
    return obj;
}

Notice ClientLeft(base::CThreadSafeObjHandle* target, SessionId sessionId, int clientId) {
    Notice obj = std::make_unique<base::CThreadSafeObj>(kClientLeft, target);
    obj->SetClient(clientId);
    obj->SetServer(static_cast<intptr_t>(sessionId));
    return obj;
}

Notice SessionRemoved(base::CThreadSafeObjHandle* target, SessionId sessionId) {
    Notice obj = std::make_unique<base::CThreadSafeObj>(kSessionRemoved, target);
    obj->SetServer(static_cast<intptr_t>(sessionId));
    return obj;
}

Notice ServerStarted(base::CThreadSafeObjHandle* target, bool listening) {
    Notice obj = std::make_unique<base::CThreadSafeObj>(kServerStarted, target);
    // The flag is stored as the text "1" or "0" because values are set by name only as strings.
    obj->SetString("listening", listening ? "1" : "0");
    return obj;
}

Notice ServerStopped(base::CThreadSafeObjHandle* target) {
    // Carries nothing beyond its type and target.
    return std::make_unique<base::CThreadSafeObj>(kServerStopped, target);
}

std::string TextOf(const base::CThreadSafeObj& obj, const char* name) {
    const char* text = obj.GetString(name);
    // A missing value reads as "", so an absent value and an empty one look alike.
    return text ? text : "";
}

std::string SelectorsOf(const base::CThreadSafeObj& obj) {
    // Only kCreateRule reads "rule"; every other type reads "filter", and an object holding
    // neither gives "".
    return TextOf(obj, obj.GetType() == kCreateRule ? "rule" : "filter");
}

}  // namespace sessionnotice
