// The session server's sessions, in creation order, and the sessions removed from them that wait
// to be deleted once idle. Every operation holds the server lock (given at construction, so the
// server's other walks share it); callbacks named "underLock" run while it is held.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/base/Lockable.h"
#include "server/sessions/ServerInfo.h"

class SessionList {
public:
    using Visit = std::function<void(const SessionRef&)>;

    explicit SessionList(const base::CLockable& serverLock) : m_serverLock(serverLock) {}

    // The session when the pointer is one of the list, else null.
    SessionRef Validate(const ServerInfo* session) const;
    bool Contains(const ServerInfo* session) const;
    // The listed session with the id, else null.
    SessionRef FindById(uint64_t id) const;
    // The first session of the site, compared exactly.
    SessionRef Find(const std::string& siteBase, const std::string& protocol) const;
    // The first session, in list order, whose pages include the client.
    SessionRef FindOfClient(int clientId) const;
    std::vector<SessionRef> Snapshot() const;
    // The sites (base, protocol) of the sessions for pages: every one but the local session.
    std::set<std::pair<std::string, std::string>> PageSites() const;

    void Append(SessionRef session);
    // Takes the session out of the list, runs underLock, and keeps the session to be deleted
    // later. False (and nothing run) when it is not in the list.
    bool Retire(const SessionRef& session, const std::function<void()>& underLock);
    // The retired sessions, handed over to be deleted.
    std::list<SessionRef> TakeRetired();
    // Runs underLock for each session in order, then hands them all over.
    std::list<SessionRef> TakeAll(const Visit& underLock);
    // Every session, listed and retired, handed over without telling anyone.
    std::list<SessionRef> TakeEverything();

private:
    // Tests read the count of lookups through it (tests/support/ServerCounters.h).
    friend struct ServerCounters;

    const base::CLockable& m_serverLock;
    std::list<SessionRef> m_sessions;
    std::list<SessionRef> m_retired;
    mutable std::atomic<uint64_t> m_lookups{0};  // finds and snapshots
};
