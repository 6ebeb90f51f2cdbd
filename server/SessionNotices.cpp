#include "server/SessionNotices.h"

#include <utility>

namespace {

uint64_t IdOf(const ServerInfo* session) {
    return session ? session->id : 0;
}

}  // namespace

SessionNotices::SessionNotices(CGlimmoraServer& server, ISessionNoticeTarget& target,
                               base::ICallDispatcher& thread, PageEventQueue* queue)
    : m_server(server),
      m_target(target),
      m_thread(thread),
      m_ownQueue(queue ? nullptr : std::make_unique<PageEventQueue>()),
      m_queue(queue ? queue : m_ownQueue.get()) {
    // After each take the next call is posted only once the window's thread has been idle: a
    // page that sends without pause would otherwise keep that thread in its posted calls, away
    // from the user's input.
    m_queue->SetTakenHook([this] {
        m_thread.DispatchWhenIdle([this] {
            if (m_registered && m_queue->Release())
                PostTake();
        });
    });
    m_server.AddHandler(this);
}

SessionNotices::~SessionNotices() {
    Unregister();
}

void SessionNotices::Unregister() {
    if (m_registered) {
        m_server.RemoveHandler(this);
        m_queue->SetTakenHook({});
    }
    m_registered = false;
}

void SessionNotices::PostTake() {
    m_thread.Dispatch([this] { m_target.OnPageEventsWaiting(*m_queue); });
}

void SessionNotices::Push(PageEventQueue::Kind kind, ServerInfo* session, const char* text, int pageId) {
    // At most one call from the queue waits on the window's thread.
    if (m_queue->Push(kind, IdOf(session), text ? text : "", pageId))
        PostTake();
}

void SessionNotices::OnClientJoined(ServerInfo* session, int clientId) {
    // A page's joins wait once, however often it sends its connect.
    Push(PageEventQueue::Kind::kJoined, session, nullptr, clientId);
}

void SessionNotices::OnClientLeft(ServerInfo* session, int clientId) {
    const uint64_t id = IdOf(session);
    m_thread.Dispatch([this, id, clientId] { m_target.OnClientLeft(id, clientId); });
}

void SessionNotices::OnSessionRemoved(ServerInfo* session) {
    const uint64_t id = IdOf(session);
    m_thread.Dispatch([this, id] { m_target.OnSessionRemoved(id); });
}

void SessionNotices::OnServerStarted(bool listening) {
    ++m_starts;
    m_thread.Dispatch([this, listening] { m_target.OnServerStarted(listening); });
}

void SessionNotices::OnServerStopped() {
    m_thread.Dispatch([this] { m_target.OnServerStopped(); });
}

void SessionNotices::OnFileModified(ServerInfo* session, const char* fullPath, const char* relativePath) {
    const uint64_t id = IdOf(session);
    std::string local = fullPath ? fullPath : "", remote = relativePath ? relativePath : "";
    m_thread.Dispatch([this, id, local = std::move(local), remote = std::move(remote)] {
        m_target.OnFileModified(id, local, remote);
    });
}

void SessionNotices::OnApplyFilter(ServerInfo* session, const char* selectorText) {
    Push(PageEventQueue::Kind::kFilter, session, selectorText, 0);
}

void SessionNotices::OnCreateRule(ServerInfo* session, const char* selectorText) {
    Push(PageEventQueue::Kind::kRule, session, selectorText, 0);
}
