/*
 * Finds the session a joining page belongs to, or creates it. FindOrCreate lets one thread per
 * (base, protocol) claim creation through m_creating, m_createMutex and m_createCv, then runs
 * Create without the mutex. Create picks a connection record, or asks the user for one. LogIn
 * turns an FTP record into a logged-in link, looping through retry and reconfiguration questions.
 * The maker builds the session, which is appended to the SessionList before the other waiters for
 * that site are woken.
 */
#include "server/sessions/SessionJoin.h"

#include "core/base/FailureLog.h"
#include "core/remote/FtpBase.h"
#include "server/PageInput.h"
#include "server/RemoteFailureTexts.h"
#include "server/sessions/SessionCodes.h"

namespace {

// Releases a site's creation latch on every way out.
class CCreationLatch {
public:
    CCreationLatch(std::mutex& mutex, std::condition_variable& cv,
                   std::set<std::pair<std::string, std::string>>& set,
                   std::pair<std::string, std::string> key)
        : m_mutex(mutex), m_cv(cv), m_set(set), m_key(std::move(key)) {}
    // Erases the key under the mutex, then notifies after releasing it, so every waiter wakes and
    // checks the list again. This runs on a normal return, on a null result and when an exception
    // leaves the scope.
    ~CCreationLatch() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_set.erase(m_key);
        }
        m_cv.notify_all();
    }
    CCreationLatch(const CCreationLatch&) = delete;
    CCreationLatch& operator=(const CCreationLatch&) = delete;

private:
    std::mutex& m_mutex;
    std::condition_variable& m_cv;
    std::set<std::pair<std::string, std::string>>& m_set;
    const std::pair<std::string, std::string> m_key;
};

const char* const kLogSource = "session server";

}  // namespace

SessionJoin::SessionJoin(SessionList& sessions, CConnectionTypeManager& connections,
                         SessionQuestions& questions, const SessionLinkFactory& links, SessionMaker maker)
    : m_sessions(sessions),
      m_connections(connections),
      m_questions(questions),
      m_links(links),
      m_maker(std::move(maker)) {}

SessionRef SessionJoin::FindOrCreate(const std::string& siteBase, const std::string& protocol, int pageId) {
    std::pair<std::string, std::string> key(siteBase, protocol);
    {
        // One thread makes a site's session; others wait for it and then find that session
        // (or, when the user cancelled, try for themselves).
        std::unique_lock<std::mutex> lock(m_createMutex);
        for (;;) {
            // Checked after each wake-up. A woken thread returns the session the creator appended,
            // or, after a cancel, finds none and may claim the key itself.
            if (SessionRef session = m_sessions.Find(siteBase, protocol))
                return session;
            if (m_creating.count(key) == 0) {
                // Pages cannot make sessions without end; the user's local session is not counted.
                if (protocol != "local" && CountPageSessions() >= kMaxSessions) {
                    base::LogFailure(kLogSource, "no session for " + siteBase,
                                     "pages already hold " + std::to_string(kMaxSessions) + " sessions");
                    return nullptr;
                }
                m_creating.insert(key);
                break;
            }
            // Waits with the mutex released, so other sites can start their creation while this
            // site's question is open.
            m_createCv.wait(lock);
        }
    }
    // Built after the claim and destroyed on return, after Append, so the waiters it wakes find
    // the new session.
    CCreationLatch latch(m_createMutex, m_createCv, m_creating, key);
    SessionRef session = Create(siteBase, protocol, pageId);
    if (session)
        m_sessions.Append(session);
    return session;
}

size_t SessionJoin::CountPageSessions() {
    std::set<std::pair<std::string, std::string>> sites = m_sessions.PageSites();
    // A set, so a site that is both listed and being made counts once. Local keys are skipped here
    // as in PageSites.
    for (const auto& key : m_creating)
        if (key.second != "local")
            sites.insert(key);
    return sites.size();
}

SessionRef SessionJoin::Create(const std::string& siteBase, const std::string& protocol, int pageId) {
    std::optional<ConnectionRecord> record;
    // A local session has no record, so LogIn returns true at once with a null link.
    if (protocol != "local") {
        record = m_connections.FindConnection(siteBase);
        if (!record && siteBase.compare(0, 5, "file:") == 0) {
            // Pages opened from files are served from the folder their own address names, once
            // the user allowed it: any page can claim to be opened from a file.
            if (!m_questions.MayUseFileFolder(siteBase, protocol, pageId))
                return nullptr;
        } else if (!record) {
            // No earlier record is offered; an empty result means the user cancelled.
            record = m_questions.AskConnectionType(siteBase, std::nullopt, pageId);
            if (!record)
                return nullptr;
        }
    }
    std::unique_ptr<IFtpBase> link;
    if (!LogIn(siteBase, record, link, pageId))
        return nullptr;
    return m_maker(siteBase, protocol, std::move(link));
}

bool SessionJoin::LogIn(const std::string& siteBase, std::optional<ConnectionRecord>& record,
                        std::unique_ptr<IFtpBase>& link, int pageId) {
    using Prompts = ISessionPromptService;
    while (record && record->type == ConnectionRecord::kFtp) {
        bool showBox = true;
        std::string message;
        const std::string server = ShownServer(*record);
        // Each attempt takes a fresh link from the factory. An empty factory or a null link is
        // handled as a failure to connect.
        link = m_links ? m_links(record->protocol) : nullptr;
        if (!link || !link->Connect(record->ftp_server.c_str(), record->port)) {
            message = WithFailureReason("Failed to connect to " + server, link.get());
            base::LogFailure(kLogSource, "cannot connect to " + record->ftp_server + " for " + siteBase,
                             link ? "" : "no link for the record's protocol");
        } else if (link->Login(record->ftp_username.c_str(), record->ftp_password.c_str())) {
            return true;
        } else if (!link->WasLoginRefused()) {
            // TLS, the certificate or the connection failed: no account would have helped.
            message = WithFailureReason("Failed to connect to " + server, link.get());
            base::LogFailure(kLogSource, "cannot log in to " + record->ftp_server + " for " + siteBase);
        } else {
            base::LogFailure(kLogSource,
                             "login to " + record->ftp_server + " as " + record->ftp_username + " refused");
            // Repeats while the server refuses. Any answer other than kNo goes on to the login
            // dialog.
            for (;;) {
                // The refusal is told at once, with the server's words.
                showBox = false;
                const Prompts::MessageBox box = MakeSessionBox(
                    kFtpErrorCaption,
                    WithFailureReason("Failed to login to " + server +
                                          "\n\nThe server refused the user name or the password.",
                                      link.get()),
                    SessionBoxStyle::kFtpErrorYesNo,
                    {{Prompts::kYes, "Try Again"}, {Prompts::kNo, "Cancel"}});
                if (m_questions.Ask(box, pageId, siteBase) == Prompts::kNo)
                    break;
                Prompts::FtpLogin login{record->ftp_username, record->ftp_password, false};
                if (!m_questions.AskFtpLogin(server, login, pageId)) {
                    message = "Failed to login to " + server;
                    showBox = true;
                    break;
                }
                const bool ok = link->Reconnect(login.user.c_str(), login.password.c_str()) != 0;
                // What the user typed is kept whether or not it worked.
                m_connections.SetAccount(record->name, login.user, login.password, login.remember);
                // The record is updated as well, so AskConnectionType below starts from the
                // account that was typed.
                record->ftp_username = login.user;
                record->ftp_password = login.password;
                record->remember = login.remember;
                if (ok)
                    return true;
                if (!link->WasLoginRefused()) {
                    message = WithFailureReason("Failed to connect to " + server, link.get());
                    showBox = true;
                    break;
                }
                base::LogFailure(kLogSource,
                                 "login to " + record->ftp_server + " as " + login.user + " refused");
            }
        }
        if (showBox) {
            m_questions.Ask(MakeSessionBox(kFtpErrorCaption, message, SessionBoxStyle::kFtpErrorOk,
                                           {{Prompts::kOk, "Try Again"}}),
                            pageId, siteBase);
        }
        // The link is dropped before the question, so the next pass connects anew. A record that
        // comes back with a non-FTP type ends the loop with a null link and true.
        link.reset();
        record = m_questions.AskConnectionType(siteBase, record, pageId);
        if (!record)
            return false;
    }
    return true;
}
