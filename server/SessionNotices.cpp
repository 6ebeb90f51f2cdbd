/*
 * Implements the server handler that forwards session news to one window. Each notification first
 * checks the window's Kinds and builds nothing that is not wanted. Session removal, server start
 * and stop, file changes and upload failures are posted straight to the window. Joins, leaves,
 * filters and rules go into the PageEventQueue, and a kPageEventsWaiting object is posted only
 * when the queue's Push or Release returns true. After each take, the taken hook waits for the
 * window to be idle before releasing the next post. Registration happens in the constructor and
 * ends in Unregister or the destructor.
 */
#include "server/SessionNotices.h"

#include <utility>

namespace {

SessionId IdOf(const SessionRef& session) {
    // A null session is named by id 0.
    return session ? session->id : 0;
}

std::string TextOf(const char* text) {
    // Null C strings from the server become "".
    return text ? text : "";
}

}  // namespace

SessionNotices::SessionNotices(CGlimmoraServer& server, base::CThreadSafeObjHandle& target,
                               base::IThreadSafeObjWindow& window, PageEventQueue* queue)
    : SessionNotices(server, target, window, Kinds::All(), queue) {}

SessionNotices::SessionNotices(CGlimmoraServer& server, base::CThreadSafeObjHandle& target,
                               base::IThreadSafeObjWindow& window, Kinds kinds, PageEventQueue* queue)
    : m_server(server),
      m_target(target),
      m_window(window),
      m_kinds(kinds),
      m_ownQueue(queue ? nullptr : std::make_unique<PageEventQueue>()),
      m_queue(queue ? queue : m_ownQueue.get()) {
    // After each take the next object is posted only once the window's thread has been idle: a
    // page that sends without pause would otherwise keep that thread in its posted objects, away
    // from the user's input.
    m_queue->SetTakenHook([this] {
        m_window.CallWhenIdle([this] {
            // Once unregistered, idle calls still pending post nothing.
            if (m_registered && m_queue->Release())
                PostWaiting();
        });
    });
    // Registered last, once the queue and its hook are set up.
    m_server.AddHandler(this);
}

SessionNotices::~SessionNotices() {
    Unregister();
}

void SessionNotices::Unregister() {
    // The guard makes a second call, such as the destructor after an early Unregister, do nothing;
    // clearing the hook stops further idle posts.
    if (m_registered) {
        m_server.RemoveHandler(this);
        m_queue->SetTakenHook({});
    }
    m_registered = false;
}

void SessionNotices::Post(sessionnotice::Notice notice) {
    // Posted, the object is the window's; a failed post leaves it listed until exit.
    base::CThreadSafeObj* obj = notice.release();
    m_window.PostThreadSafeObj(obj);
}

void SessionNotices::PostWaiting() {
    // Holds no values: it only tells the target to take from the queue.
    Post(std::make_unique<base::CThreadSafeObj>(sessionnotice::kPageEventsWaiting, &m_target));
}

void SessionNotices::Push(sessionnotice::Notice notice) {
    // At most one object from the queue waits on the window's thread.
    if (m_queue->Push(std::move(notice)))
        PostWaiting();
}

void SessionNotices::OnClientJoined(const SessionRef& session, int clientId) {
    if (!m_kinds.Has(sessionnotice::kClientJoined))
        return;
    Push(sessionnotice::ClientJoined(&m_target, IdOf(session), clientId));
}

void SessionNotices::OnClientLeft(const SessionRef& session, int clientId) {
    if (!m_kinds.Has(sessionnotice::kClientLeft))
        return;
    // Behind the page's join, should that still wait.
    Push(sessionnotice::ClientLeft(&m_target, IdOf(session), clientId));
}

void SessionNotices::OnSessionRemoved(const SessionRef& session) {
    if (!m_kinds.Has(sessionnotice::kSessionRemoved))
        return;
    // Posted directly, so it does not wait behind queued asks.
    Post(sessionnotice::SessionRemoved(&m_target, IdOf(session)));
}

void SessionNotices::OnServerStarted(bool listening) {
    // Counted before the kinds check, so StartsSeen counts starts even for a window that does not
    // hear kServerStarted.
    ++m_starts;
    if (!m_kinds.Has(sessionnotice::kServerStarted))
        return;
    Post(sessionnotice::ServerStarted(&m_target, listening));
}

void SessionNotices::OnServerStopped() {
    if (!m_kinds.Has(sessionnotice::kServerStopped))
        return;
    Post(sessionnotice::ServerStopped(&m_target));
}

void SessionNotices::OnFileModified(const SessionRef& session, const char* fullPath,
                                    const char* relativePath) {
    if (!m_kinds.Has(sessionnotice::kFileModified))
        return;
    Post(sessionnotice::FileModified(&m_target, IdOf(session), TextOf(fullPath), TextOf(relativePath)));
}

void SessionNotices::OnUploadFailed(const SessionRef& session, const char* fullPath,
                                    const char* relativePath) {
    if (!m_kinds.Has(sessionnotice::kUploadFailed))
        return;
    Post(sessionnotice::UploadFailed(&m_target, IdOf(session), TextOf(fullPath), TextOf(relativePath)));
}

void SessionNotices::OnApplyFilter(const SessionRef& session, const char* selectorText) {
    if (!m_kinds.Has(sessionnotice::kApplyFilter))
        return;
    // Filters and rules share the queue with joins and leaves, so they are taken in arrival order.
    Push(sessionnotice::ApplyFilter(&m_target, IdOf(session), TextOf(selectorText)));
}

void SessionNotices::OnCreateRule(const SessionRef& session, const char* selectorText) {
    if (!m_kinds.Has(sessionnotice::kCreateRule))
        return;
    Push(sessionnotice::CreateRule(&m_target, IdOf(session), TextOf(selectorText)));
}
