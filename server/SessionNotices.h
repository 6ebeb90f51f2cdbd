// The one way the session server's news reaches a window: a handler on the server's threads that
// names each session by its id and posts the news, through the window's dispatcher, to the
// window's thread. What pages ask (joins, filters, picked rules) waits bounded in a
// PageEventQueue, with at most one call from it posted at a time.
//
//   SessionNotices notices(server, *this, dispatcher);  // registers; unregisters when destroyed
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/base/CallDispatcher.h"
#include "server/GlimmoraServerHandler.h"
#include "server/PageEventQueue.h"
#include "server/SessionNoticeTarget.h"

class SessionNotices : public CGlimmoraServerHandler {
public:
    // Registers with the server. thread runs the target's calls and must drop them once the
    // target is gone (a window's own dispatcher does). queue: where the pages' asks wait (null:
    // one of its own).
    SessionNotices(CGlimmoraServer& server, ISessionNoticeTarget& target, base::ICallDispatcher& thread,
                   PageEventQueue* queue = nullptr);
    // Unregisters, waiting for a notification in progress.
    ~SessionNotices();
    // Unregisters early (the destructor then does nothing more); the target hears nothing new.
    void Unregister();
    SessionNotices(const SessionNotices&) = delete;
    SessionNotices& operator=(const SessionNotices&) = delete;

    PageEventQueue& Queue() { return *m_queue; }
    // How many times the server said it started, counted on the server's thread as it happens
    // (before the window hears it).
    uint64_t StartsSeen() const { return m_starts; }

    // CGlimmoraServerHandler, on the server's threads: each posts and returns.
    void OnClientJoined(ServerInfo* session, int clientId) override;
    void OnClientLeft(ServerInfo* session, int clientId) override;
    void OnSessionRemoved(ServerInfo* session) override;
    void OnServerStarted(bool listening) override;
    void OnServerStopped() override;
    void OnFileModified(ServerInfo* session, const char* fullPath, const char* relativePath) override;
    void OnApplyFilter(ServerInfo* session, const char* selectorText) override;
    void OnCreateRule(ServerInfo* session, const char* selectorText) override;

private:
    void Push(PageEventQueue::Kind kind, ServerInfo* session, const char* text, int pageId);
    // Posts the one call that hands the waiting asks to the target.
    void PostTake();

    CGlimmoraServer& m_server;
    ISessionNoticeTarget& m_target;
    base::ICallDispatcher& m_thread;
    std::unique_ptr<PageEventQueue> m_ownQueue;
    PageEventQueue* m_queue;
    std::atomic<uint64_t> m_starts{0};
    bool m_registered = true;
};
