// Finding or creating the session of a site for a page that joins: its connection record, the
// questions to the user when the site is unknown or its server refuses, and the logged-in link
// to a remote site's server.
//
// No lock is held while a question waits: a per-site latch makes the pages of one new site that
// join at once produce one question and one session.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "server/ConnectionTypeManager.h"
#include "server/sessions/ServerInfo.h"
#include "server/sessions/SessionList.h"
#include "server/sessions/SessionQuestions.h"

class SessionJoin {
public:
    // At most this many sessions for pages; the local session is not counted.
    static constexpr size_t kMaxSessions = 64;

    // Makes a session of the site with its link (null for none), ready to be listed.
    using SessionMaker = std::function<SessionRef(const std::string& siteBase, const std::string& protocol,
                                                  std::unique_ptr<IFtpBase> link)>;

    // links is read at each join, so that it may be replaced later.
    SessionJoin(SessionList& sessions, CConnectionTypeManager& connections, SessionQuestions& questions,
                const SessionLinkFactory& links, SessionMaker maker);

    // The site's session, made and listed when there is none (which may ask the user); null when
    // the user cancelled or pages hold kMaxSessions sessions. base and protocol are normalised.
    // pageId: the page that asks (SessionQuestions::kNoPage for none).
    SessionRef FindOrCreate(const std::string& siteBase, const std::string& protocol,
                            int pageId = SessionQuestions::kNoPage);

private:
    // Sessions for pages, made or being made; called with m_createMutex held.
    size_t CountPageSessions();
    SessionRef Create(const std::string& siteBase, const std::string& protocol, int pageId);
    // For an FTP record: connects and logs in to its server until it works (link set), the user
    // cancels (false) or the record becomes a local folder (no link). Other records: true at once.
    bool LogIn(const std::string& siteBase, std::optional<ConnectionRecord>& record,
               std::unique_ptr<IFtpBase>& link, int pageId);

    SessionList& m_sessions;
    CConnectionTypeManager& m_connections;
    SessionQuestions& m_questions;
    const SessionLinkFactory& m_links;
    SessionMaker m_maker;

    // Sites whose session is being made (base, protocol), guarded by m_createMutex.
    std::mutex m_createMutex;
    std::condition_variable m_createCv;
    std::set<std::pair<std::string, std::string>> m_creating;
};
