/*
 * Keeps the server's live and retired sessions under m_serverLock. Lookups return SessionRefs,
 * which keep a session alive after the lock is released. Retire moves a session from the live list
 * to the retired list, which holds it until TakeRetired or TakeEverything hands it out.
 */
#include "server/sessions/SessionList.h"

#include <algorithm>
#include <utility>

// Turns a raw pointer into an owning reference only while that session is listed. A retired or
// unknown pointer gives null.
SessionRef SessionList::Validate(const ServerInfo* pointer) const {
    if (!pointer)
        return nullptr;
    ++m_lookups;
    base::CScopedLock lock(&m_serverLock);
    for (const SessionRef& session : m_sessions)
        if (session.get() == pointer)
            return session;
    return nullptr;
}

SessionRef SessionList::FindById(uint64_t id) const {
    ++m_lookups;
    base::CScopedLock lock(&m_serverLock);
    for (const SessionRef& session : m_sessions)
        if (session->id == id)
            return session;
    return nullptr;
}

bool SessionList::Contains(const ServerInfo* pointer) const {
    return Validate(pointer) != nullptr;
}

SessionRef SessionList::Find(const std::string& siteBase, const std::string& protocol) const {
    ++m_lookups;
    base::CScopedLock lock(&m_serverLock);
    for (const SessionRef& session : m_sessions)
        if (session->base == siteBase && session->protocol == protocol)
            return session;
    return nullptr;
}

SessionRef SessionList::FindOfClient(int clientId) const {
    ++m_lookups;
    base::CScopedLock lock(&m_serverLock);
    // Each session's client lock is taken inside the server lock, never the session lock.
    for (const SessionRef& session : m_sessions)
        if (session->HasClient(clientId))
            return session;
    return nullptr;
}

std::vector<SessionRef> SessionList::Snapshot() const {
    ++m_lookups;
    base::CScopedLock lock(&m_serverLock);
    // Returns a copy of the references, so the caller walks them without the lock while the
    // sessions stay alive.
    return {m_sessions.begin(), m_sessions.end()};
}

std::set<std::pair<std::string, std::string>> SessionList::PageSites() const {
    ++m_lookups;
    std::set<std::pair<std::string, std::string>> sites;
    base::CScopedLock lock(&m_serverLock);
    for (const SessionRef& session : m_sessions)
        if (session->protocol != "local")
            sites.emplace(session->base, session->protocol);
    return sites;
}

void SessionList::Append(SessionRef session) {
    base::CScopedLock lock(&m_serverLock);
    m_sessions.push_back(std::move(session));
}

bool SessionList::Retire(const SessionRef& session, const std::function<void()>& underLock) {
    base::CScopedLock lock(&m_serverLock);
    auto it = std::find(m_sessions.begin(), m_sessions.end(), session);
    if (it == m_sessions.end())
        return false;
    m_sessions.erase(it);
    // The callback runs with the lock held, after the session is unlisted and before it is
    // retired.
    if (underLock)
        underLock();
    // Held here, so the session is not destroyed under the lock. A second Retire of the same
    // session returns false.
    m_retired.push_back(session);
    return true;
}

std::list<SessionRef> SessionList::TakeRetired() {
    base::CScopedLock lock(&m_serverLock);
    return std::exchange(m_retired, {});
}

std::list<SessionRef> SessionList::TakeAll(const Visit& underLock) {
    base::CScopedLock lock(&m_serverLock);
    if (underLock)
        for (const SessionRef& session : m_sessions)
            underLock(session);
    // Retired sessions are not included; TakeEverything appends them after the listed ones.
    return std::exchange(m_sessions, {});
}

std::list<SessionRef> SessionList::TakeEverything() {
    base::CScopedLock lock(&m_serverLock);
    std::list<SessionRef> sessions = TakeAll(nullptr);
    sessions.splice(sessions.end(), TakeRetired());
    return sessions;
}
