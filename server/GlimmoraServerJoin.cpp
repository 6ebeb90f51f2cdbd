// Finding or creating the session of a site: its connection record, the questions to the user
// when the site is unknown or its server refuses, and the link to a remote site's server.
#include "core/remote/FtpBase.h"
#include "server/GlimmoraServer.h"
#include "server/SessionFileSearch.h"

namespace {

// format with its one "%s" replaced by argument; the argument is never read as a format.
std::string FormatText(const std::string& format, const std::string& argument) {
    // Only the first "%s" is replaced, and a format without one is returned unchanged. The
    // argument is inserted as it is: FormatText("Failed to connect to %s", "a%sb") gives "Failed
    // to connect to a%sb".
    std::string text = format;
    const size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, argument);
    return text;
}

// Releases a site's creation latch on every way out.
class CCreationLatch {
public:
    // Built only after the key was inserted into the set. It holds references, so the mutex, the
    // condition variable and the set must outlive it.
    CCreationLatch(std::mutex& mutex, std::condition_variable& cv,
                   std::set<std::pair<std::string, std::string>>& set,
                   std::pair<std::string, std::string> key)
        : m_mutex(mutex), m_cv(cv), m_set(set), m_key(std::move(key)) {}
    // Erases the key under the mutex, then wakes every waiter outside the lock so each one checks
    // FindSession and m_creating again.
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

}  // namespace

// A linear search under the server lock; base and protocol must both match exactly, and null is
// returned when none does.
CGlimmoraServer::SessionRef CGlimmoraServer::FindSession(const std::string& siteBase,
                                                         const std::string& protocol) {
    base::CScopedLock lock(this);
    for (const SessionRef& session : m_sessions)
        if (session->base == siteBase && session->protocol == protocol)
            return session;
    return nullptr;
}

CGlimmoraServer::SessionRef CGlimmoraServer::FindOrCreateSession(const std::string& siteBase,
                                                                 const std::string& protocol) {
    std::pair<std::string, std::string> key(siteBase, protocol);
    {
        // One thread creates a site's session; others wait for it and then find that session
        // (or, when the user cancelled, try for themselves).
        std::unique_lock<std::mutex> lock(m_createMutex);
        // The loop rechecks after every wakeup, spurious ones included. A session that already
        // exists is returned, an unclaimed key is claimed here, and otherwise the thread waits.
        for (;;) {
            if (SessionRef session = FindSession(siteBase, protocol))
                return session;
            if (m_creating.count(key) == 0) {
                // Pages cannot make sessions without end; the user's local session is not counted.
                if (protocol != "local" && CountPageSessions() >= kMaxSessions)
                    return nullptr;
                m_creating.insert(key);
                break;
            }
            m_createCv.wait(lock);
        }
    }
    // The latch is made after m_createMutex is released, so CreateSession can wait for the user
    // without blocking other sites. Its destructor frees the key on every return and on
    // exceptions.
    CCreationLatch latch(m_createMutex, m_createCv, m_creating, key);
    return CreateSession(siteBase, protocol);
}

// The caller must hold m_createMutex. The set merges a site that is being created and is also
// already listed. For example, creating {("a","http")} while the sessions are ("a","http"),
// ("b","ftp") and ("x","local") counts 2.
size_t CGlimmoraServer::CountPageSessions() {
    std::set<std::pair<std::string, std::string>> sites;
    for (const auto& key : m_creating)
        if (key.second != "local")
            sites.insert(key);
    base::CScopedLock lock(this);
    for (const SessionRef& session : m_sessions)
        if (session->protocol != "local")
            sites.emplace(session->base, session->protocol);
    return sites.size();
}

// A stored answer decides at once, and only an unasked site prompts. A dismissed prompt returns
// false and stores nothing, so the next attempt asks again; a yes or no is stored.
bool CGlimmoraServer::MayUseFileFolder(const std::string& siteBase, const std::string& protocol) {
    switch (m_connections.GetFolderAccess(siteBase)) {
        case CConnectionTypeManager::FolderAccess::kAllowed:
            return true;
        case CConnectionTypeManager::FolderAccess::kRefused:
            return false;
        case CConnectionTypeManager::FolderAccess::kUnasked:
            break;
    }
    // Outside the "file" protocol, the first five characters are dropped; CreateSession calls this
    // only for bases starting "file:", so "file:/home/x" gives "/home/x".
    const std::string folder = protocol == "file" ? FilePageRoot(siteBase) : siteBase.substr(5);
    // A folder that cannot be shown as it is cannot be asked about.
    if (!m_prompts || SanitizeForPrompt(folder, kMaxSheetPathLength) != folder)
        return false;
    const std::optional<bool> allowed = m_prompts->AskFileFolderAccess(folder);
    if (!allowed)
        return false;
    m_connections.SetFolderAccess(siteBase, *allowed);
    return *allowed;
}

// Without a prompt service, every box counts as kCancel.
int CGlimmoraServer::Ask(const ISessionPromptService::MessageBox& box) {
    return m_prompts ? m_prompts->ShowMessageBox(box) : ISessionPromptService::kCancel;
}

std::optional<ConnectionRecord> CGlimmoraServer::AskConnectionType(
    const std::string& siteName, const std::optional<ConnectionRecord>& existing) {
    if (!m_prompts)
        return std::nullopt;
    // Passes both the raw site name and its sanitized form for display; without a prompt service,
    // the result is nullopt.
    return m_prompts->AskConnectionType(m_connections, siteName, SanitizeForPrompt(siteName), existing);
}

// "local" sessions need no record. A "file:" base with no record continues without one once the
// folder is allowed, so it gets no link. Any other unknown site asks the user, and a cancel
// returns null.
CGlimmoraServer::SessionRef CGlimmoraServer::CreateSession(const std::string& siteBase,
                                                           const std::string& protocol) {
    using Prompts = ISessionPromptService;
    const std::string shownName = SanitizeForPrompt(siteBase);

    std::optional<ConnectionRecord> record;
    if (protocol != "local") {
        record = m_connections.FindConnection(siteBase);
        if (!record && siteBase.compare(0, 5, "file:") == 0) {
            // Pages opened from files are served from the folder their own address names, once
            // the user allowed it: any page can claim to be opened from a file.
            if (!MayUseFileFolder(siteBase, protocol))
                return nullptr;
        } else if (!record) {
            record = AskConnectionType(siteBase, std::nullopt);
            if (!record)
                return nullptr;
        }
    }

    std::unique_ptr<IFtpBase> link;
    // Each pass builds a fresh link from the record's protocol and tries the stored account, then
    // typed ones. It ends on a login or when the user cancels the connection-type question.
    // Records of other types skip it and get a null link.
    while (record && record->type == ConnectionRecord::kFtp) {
        bool showBox = true;
        bool loggedIn = false;
        std::string message;
        link = m_linkFactory ? m_linkFactory(record->protocol) : nullptr;
        if (!link || !link->Connect(record->ftp_server.c_str(), record->port)) {
            message = FormatText("Failed to connect to %s", shownName);
        } else if (link->Login(record->ftp_username.c_str(), record->ftp_password.c_str())) {
            loggedIn = true;
        } else {
            for (;;) {
                Prompts::FtpLogin login{record->ftp_username, record->ftp_password, false};
                if (!m_prompts || !m_prompts->AskFtpLogin(shownName, login)) {
                    message = FormatText("Failed to login to %s", shownName);
                    break;
                }
                // A nonzero result from Reconnect means success.
                const bool ok = link->Reconnect(login.user.c_str(), login.password.c_str()) != 0;
                // What the user typed is kept whether or not it worked.
                m_connections.SetAccount(record->name, login.user, login.password, login.remember);
                record->ftp_username = login.user;
                record->ftp_password = login.password;
                record->remember = login.remember;
                if (ok) {
                    loggedIn = true;
                    break;
                }
                // The user has now seen the wrong-password box, so a later cancel of the login
                // prompt shows no second box.
                showBox = false;
                const Prompts::MessageBox box = MakeSessionBox(
                    kFtpErrorCaption,
                    FormatText("Failed to login to %s\n\nUsername or password is incorrect.", shownName),
                    SessionBoxStyle::kFtpErrorYesNo,
                    {{Prompts::kYes, "Try Again"}, {Prompts::kNo, "Cancel"}});
                // Only kNo, labelled "Cancel", stops; any other answer asks for the login again.
                if (Ask(box) == Prompts::kNo)
                    break;
            }
        }
        if (loggedIn)
            break;
        if (showBox) {
            Ask(MakeSessionBox(kFtpErrorCaption, message, SessionBoxStyle::kFtpErrorOk,
                               {{Prompts::kOk, "Try Again"}}));
        }
        // The link is dropped before asking, because the next pass builds one from a record whose
        // protocol may have changed.
        link.reset();
        record = AskConnectionType(siteBase, record);
        if (!record)
            return nullptr;
    }
    return AppendSession(siteBase, protocol, std::move(link));
}

// The watcher is started with the raw session pointer before the session is listed, and
// OnFileChanged validates that pointer first. The link is tied to m_stopEvent, and the list is
// changed under the server lock.
CGlimmoraServer::SessionRef CGlimmoraServer::AppendSession(const std::string& siteBase,
                                                           const std::string& protocol,
                                                           std::unique_ptr<IFtpBase> link) {
    auto session = std::make_shared<ServerInfo>(protocol, siteBase, this);
    session->watcher = std::make_unique<base::CFileChangeWatcher>(m_watcherDelayMs);
    session->watcher->Start(&CGlimmoraServer::OnFileChangedCallback, session.get());
    if (link)
        link->SetCancelEvent(&m_stopEvent);
    session->link = std::move(link);
    base::CScopedLock lock(this);
    m_sessions.push_back(session);
    return session;
}

// The context is the ServerInfo pointer given in AppendSession. A null pointer or a null server is
// ignored.
void CGlimmoraServer::OnFileChangedCallback(const std::string& folder, const std::string& name,
                                            void* context) {
    auto* session = static_cast<ServerInfo*>(context);
    if (session && session->server)
        session->server->OnFileChanged(folder, name, session);
}
