// The one way the session server's news reaches a window: a handler on the server's threads that
// builds a message object for each notification (core/base/ThreadSafeObj.h, the types and values of
// server/SessionNoticeObjects.h), names the session in it by its id and posts it to the window,
// which hears it on its own thread as a base::CThreadSafeObjHandle. What pages ask (joins and
// leaves, filters, picked rules) waits bounded, in the order it came, in a PageEventQueue; one
// object posted at a time tells the window to take it. A window hears only the kinds of news it
// names: the others are neither built nor queued for it.
//
//   SessionNotices notices(server, *this, window, {sessionnotice::kClientJoined});
//   // registers; unregisters when destroyed
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "core/base/ThreadSafeObj.h"
#include "server/GlimmoraServerHandler.h"
#include "server/PageEventQueue.h"
#include "server/SessionNoticeObjects.h"

class SessionNotices : public CGlimmoraServerHandler {
public:
    // The kinds of news (sessionnotice::Type codes) a window hears.
    class Kinds {
    public:
        Kinds(std::initializer_list<sessionnotice::Type> types) {
            for (sessionnotice::Type type : types)
                m_bits |= Bit(type);
        }
        static Kinds All() { return Kinds(~uint32_t{0}); }
        bool Has(sessionnotice::Type type) const { return (m_bits & Bit(type)) != 0; }

    private:
        explicit Kinds(uint32_t bits) : m_bits(bits) {}
        static uint32_t Bit(sessionnotice::Type type) { return uint32_t{1} << (type & 31); }
        uint32_t m_bits = 0;
    };

    // Registers with the server. target hears the objects that window delivers; window must drop
    // them once the target is gone (a toolkit window does: its events go with it). queue: where
    // the pages' asks wait (null: one of its own). The target hears every kind of news.
    SessionNotices(CGlimmoraServer& server, base::CThreadSafeObjHandle& target,
                   base::IThreadSafeObjWindow& window, PageEventQueue* queue = nullptr);
    // The same for a target that hears only the kinds named.
    SessionNotices(CGlimmoraServer& server, base::CThreadSafeObjHandle& target,
                   base::IThreadSafeObjWindow& window, Kinds kinds, PageEventQueue* queue = nullptr);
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

    // CGlimmoraServerHandler, on the server's threads: each posts or queues and returns.
    void OnClientJoined(const SessionRef& session, int clientId) override;
    void OnClientLeft(const SessionRef& session, int clientId) override;
    void OnSessionRemoved(const SessionRef& session) override;
    void OnServerStarted(bool listening) override;
    void OnServerStopped() override;
    void OnFileModified(const SessionRef& session, const char* fullPath, const char* relativePath) override;
    void OnUploadFailed(const SessionRef& session, const char* fullPath, const char* relativePath) override;
    void OnApplyFilter(const SessionRef& session, const char* selectorText) override;
    void OnCreateRule(const SessionRef& session, const char* selectorText) override;

private:
    void Post(sessionnotice::Notice notice);
    void Push(sessionnotice::Notice notice);
    // Posts the one object that has the window take the waiting asks.
    void PostWaiting();

    CGlimmoraServer& m_server;
    base::CThreadSafeObjHandle& m_target;
    base::IThreadSafeObjWindow& m_window;
    const Kinds m_kinds;
    std::unique_ptr<PageEventQueue> m_ownQueue;
    PageEventQueue* m_queue;
    std::atomic<uint64_t> m_starts{0};
    bool m_registered = true;
};
