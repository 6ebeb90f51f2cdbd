// The receiving end of SessionNotices: what a window hears of the session server, each session
// named by its id. Small on purpose, so that a model can be a target without the server's header.
#pragma once

#include <cstdint>
#include <string>

#include "server/PageEventQueue.h"
#include "server/SessionTypes.h"

// What a window hears, on its own thread. Each call is empty unless the window wants it.
class ISessionNoticeTarget {
public:
    // Joins, filters and picked rules wait in queue; take them (queue.Take()) when they can run.
    virtual void OnPageEventsWaiting(PageEventQueue& queue) { (void)queue; }
    virtual void OnClientLeft(SessionId sessionId, int clientId) {
        (void)sessionId;
        (void)clientId;
    }
    virtual void OnSessionRemoved(SessionId sessionId) { (void)sessionId; }
    virtual void OnServerStarted(bool listening) { (void)listening; }
    virtual void OnServerStopped() {}
    virtual void OnFileModified(SessionId sessionId, const std::string& fullPath,
                                const std::string& relativePath) {
        (void)sessionId;
        (void)fullPath;
        (void)relativePath;
    }

protected:
    ~ISessionNoticeTarget() = default;
};
