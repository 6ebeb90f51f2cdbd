// The worker's passes over the pending connects: each finds where a page's style sheets live on
// this computer, fetches those of remote sites into the site's cache folder, tells the user about
// files that cannot be found and has the session's watcher watch the rest.
//
// A pass holds its session's lock only while it reads or changes the session; transfers and
// questions to the user run without it, so that nothing waits on the session while the user does.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/base/Event.h"
#include "server/ConnectionTypeManager.h"
#include "server/sessions/PendingConnectQueue.h"
#include "server/sessions/ServerInfo.h"
#include "server/sessions/SessionCodes.h"
#include "server/sessions/SessionList.h"
#include "server/sessions/SessionQuestions.h"

class SessionWorker {
public:
    // What a pass needs of the server: a code sent to a page, and its own event signalled again.
    struct Host {
        std::function<void(int clientId, PageCode code)> sendCode;
        std::function<void(WorkerPass pass)> signal;
    };

    // links is read at each pass, so that it may be replaced later; stopEvent ends long transfers.
    SessionWorker(SessionList& sessions, PendingConnectQueue& pending, CConnectionTypeManager& connections,
                  SessionQuestions& questions, const SessionLinkFactory& links, base::CEvent& stopEvent,
                  Host host);

    // Handles the pending connect at the front of the queue; the next one gets its own pass.
    void RunPass(WorkerPass pass);
    // No pass runs and no connect waits. Any thread.
    bool IsIdle() const { return !m_inPass && m_pending.IsEmpty(); }

private:
    void RemoteConnect(const PendingConnect& record, const SessionRef& session);
    void FileConnect(const PendingConnect& record, const SessionRef& session);
    // The session's link to the server that the record names, made (and logged in) when the
    // session has none or one to another server; null when that fails (reason then says why).
    std::shared_ptr<IFtpBase> LinkFor(const SessionRef& session, const ConnectionRecord& conn,
                                      std::string& reason);
    // Brings the cached copies up to date; false when the server could not be reached (reason
    // says why). Files whose download failed are told to the user and put in failed.
    bool DownloadRemoteFiles(const std::string& root, const SessionRef& session, const ConnectionRecord& conn,
                             const PendingConnect& record, std::string& reason,
                             std::vector<std::string>& failed);
    // Whether a question for the record's site was answered while the record waited.
    bool IsBehindAnswer(const PendingConnect& record) const;
    // The answer the user gave for the record's site while the record waited; otherwise ask runs
    // and its answer holds for every record that waits now.
    ConnectCheck AnswerFor(const PendingConnect& record, const std::function<ConnectCheck()>& ask);
    // told: files already reported to the user, not listed again as missing.
    ConnectCheck CheckConnectFiles(const std::string& root, const ConnectionRecord& conn,
                                   const SessionRef& session, const PendingConnect& record,
                                   const std::vector<std::string>& told = {});
    bool WatchConnectFiles(const std::string& root, const PendingConnect& record, const SessionRef& session);

    SessionList& m_sessions;
    PendingConnectQueue& m_pending;
    CConnectionTypeManager& m_connections;
    SessionQuestions& m_questions;
    const SessionLinkFactory& m_links;
    base::CEvent& m_stopEvent;
    Host m_host;
    std::atomic<bool> m_inPass{false};

    // The worker's thread only: by site id, the last answer and the last record pushed before it.
    struct SiteAnswer {
        uint64_t upTo = 0;
        ConnectCheck outcome = ConnectCheck::kNothing;
    };
    std::map<uint64_t, SiteAnswer> m_answers;
};
