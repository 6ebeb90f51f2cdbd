/*
 * Handles one pending connect per pass. RunPass pops a record, finds the session of its client and
 * passes it to FileConnect for pages opened from files or to RemoteConnect for sites.
 * RemoteConnect either fetches an FTP site into its cache folder through LinkFor and
 * DownloadRemoteFiles or uses the folder of a local record. CheckConnectFiles then reports missing
 * files, and WatchConnectFiles remaps and watches the files found. m_answers lets one answer about
 * a site serve every record of that site that was queued while the question was asked.
 */
#include <sys/stat.h>

#include <algorithm>

#include "core/base/ContainedPath.h"
#include "core/base/FailureLog.h"
#include "core/base/PathHelpers.h"
#include "core/remote/FtpBase.h"
#include "server/PageInput.h"
#include "server/RemoteCache.h"
#include "server/RemoteFailureTexts.h"
#include "server/sessions/SessionFileSearch.h"
#include "server/sessions/SessionWorker.h"

namespace {

using Prompts = ISessionPromptService;

// The longest path or reason shown in a box; other shown text uses Shown's default of 200.
constexpr size_t kShownPathLength = 1024;
// Files whose download failed that one box names.
constexpr size_t kListedFailedFiles = 10;
const char* const kLogSource = "session server";

std::string Shown(const std::string& text, size_t maxLength = 200) {
    return PageInput::SanitizeForPrompt(text, maxLength);
}

// stat follows links. The result is true only for an existing regular file, so folders and missing
// paths count as no file.
bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// The worker keeps references to the server's objects, so those objects must outlive it; host is
// taken by value.
SessionWorker::SessionWorker(SessionList& sessions, PendingConnectQueue& pending,
                             CConnectionTypeManager& connections, SessionQuestions& questions,
                             const SessionLinkFactory& links, base::CEvent& stopEvent, Host host)
    : m_sessions(sessions),
      m_pending(pending),
      m_connections(connections),
      m_questions(questions),
      m_links(links),
      m_stopEvent(stopEvent),
      m_host(std::move(host)) {}

void SessionWorker::RunPass(WorkerPass pass) {
    // IsIdle reads m_inPass from other threads. PassEnd clears it on every return, including the
    // early return for an empty queue.
    m_inPass = true;
    struct PassEnd {
        std::atomic<bool>& inPass;
        ~PassEnd() { inPass = false; }
    } passEnd{m_inPass};
    // A pass handles at most one record.
    std::optional<PendingConnect> record = m_pending.Pop();
    if (!record)
        return;
    // A record whose client has no session any more is dropped, and the queue check below still
    // runs.
    if (SessionRef session = m_sessions.FindOfClient(record->clientId)) {
        // The three events share one queue: the session's own kind decides the pass, so a record
        // never reaches the pass of another kind of page.
        // Network paths ("\\server\share\...") have no meaning on this system: pages from
        // shares get no local files.
        if (session->protocol == "file")
            FileConnect(*record, session);
        else if (session->protocol != "smb" && session->protocol != "local")
            RemoteConnect(*record, session);
    }
    // The next pending connect gets its own pass. Signalling a worker that stops is harmless.
    if (m_pending.IsEmpty())
        m_answers.clear();  // every later record was pushed after the answers
    else if (m_host.signal)
        m_host.signal(pass);
}

// Example: an answer for site 4 stored with upTo 7 covers that site's records with sequences 5 to
// 7. Its record 8, pushed after the answer, is asked again.
bool SessionWorker::IsBehindAnswer(const PendingConnect& record) const {
    const auto it = m_answers.find(record.siteId);
    return it != m_answers.end() && record.sequence <= it->second.upTo;
}

ConnectCheck SessionWorker::AnswerFor(const PendingConnect& record,
                                      const std::function<ConnectCheck()>& ask) {
    if (IsBehindAnswer(record))
        return m_answers.at(record.siteId).outcome;
    // ask may wait on the user. LastSequence is read after ask returns, so records queued while
    // the question was on screen also count as answered.
    const ConnectCheck outcome = ask();
    m_answers[record.siteId] = {m_pending.LastSequence(), outcome};
    return outcome;
}

void SessionWorker::RemoteConnect(const PendingConnect& record, const SessionRef& session) {
    const std::string siteBase = session->base;
    // A site with no connection record gets nothing: no question and no watching.
    const std::optional<ConnectionRecord> conn = m_connections.FindConnection(siteBase);
    if (!conn)
        return;
    std::string root;
    std::vector<std::string> failed;
    if (conn->type == ConnectionRecord::kFtp) {
        root = CRemoteCache::FindFolder(siteBase);
        if (root.empty()) {
            base::LogFailure(kLogSource, "cannot create the cache folder of " + siteBase);
            // The warning runs inside AnswerFor, so the records waiting behind this answer are not
            // warned again.
            AnswerFor(record, [&] {
                m_questions.Warn("Unable to create the cache folder for the files of " + Shown(siteBase),
                                 record.clientId, siteBase);
                return ConnectCheck::kNothing;
            });
            return;
        }
        std::string reason;
        if (!DownloadRemoteFiles(root, session, *conn, record, reason, failed)) {
            // Re-Configure opens the connection-type dialog filled from conn. Only when the dialog
            // returns a record is the page told to reconnect; in every case, the files are not
            // checked.
            const ConnectCheck outcome = AnswerFor(record, [&] {
                const bool reconfigured =
                    m_questions.AskYesNo(WithReason("Failed to connect to " + ShownServer(*conn), reason),
                                         "Re-Configure", "Cancel", record.clientId,
                                         siteBase) == Prompts::kYes &&
                    m_questions.AskConnectionType(siteBase, conn, record.clientId);
                return reconfigured ? ConnectCheck::kReconfigured : ConnectCheck::kNothing;
            });
            if (outcome == ConnectCheck::kReconfigured)
                m_host.sendCode(record.clientId, PageCode::kReconnect);
            return;
        }
    } else if (conn->type == ConnectionRecord::kLocal) {
        // A local record's folder is used in place, with no transfer and no link.
        root = conn->base_dir;
        ServerInfo::Use(*session)->localRoot = root;
    } else {
        // Any other record type gets nothing.
        return;
    }
    // failed is passed as told, so files already named by the download box are not named again as
    // missing. Watching happens only for kWatchFound.
    if (CheckConnectFiles(root, *conn, session, record, failed) == ConnectCheck::kWatchFound)
        WatchConnectFiles(root, record, session);
}

std::shared_ptr<IFtpBase> SessionWorker::LinkFor(const SessionRef& session, const ConnectionRecord& conn,
                                                 std::string& reason) {
    // The link is read under the session lock, then compared under the link's own lock.
    std::shared_ptr<IFtpBase> link = ServerInfo::Use(*session)->link;
    // A link to the server the record names (it may have been re-configured since) is kept.
    if (link) {
        base::CScopedLock lock(link.get());
        // Both ports go through EffectivePort with the record's protocol before they are compared.
        if (link->GetHost() == conn.ftp_server && link->GetType() == LinkTypeOfProtocol(conn.protocol) &&
            EffectivePort(link->GetPort(), conn.protocol) == EffectivePort(conn.port, conn.protocol))
            return link;
    }
    // m_links is read at each call, so a replaced factory takes effect with the next link. An
    // empty factory gives no link and leaves reason untouched.
    std::shared_ptr<IFtpBase> fresh = m_links ? std::shared_ptr<IFtpBase>(m_links(conn.protocol)) : nullptr;
    if (!fresh) {
        base::LogFailure(kLogSource, "no link for the record of " + conn.name);
        return nullptr;
    }
    // The stop event lets the server's stop end a connect or transfer.
    fresh->SetCancelEvent(&m_stopEvent);
    // Connecting may ask the user (an unknown host key): no lock is held meanwhile.
    if (!fresh->Connect(conn.ftp_server.c_str(), conn.port)) {
        base::LogFailure(kLogSource, "cannot connect to " + conn.ftp_server + " for " + conn.name);
        reason = fresh->GetFailureText();
        return nullptr;
    }
    if (!fresh->Login(conn.ftp_username.c_str(), conn.ftp_password.c_str())) {
        base::LogFailure(kLogSource, "login to " + conn.ftp_server + " as " + conn.ftp_username + " refused");
        reason = fresh->GetFailureText();
        return nullptr;
    }
    // Only a link that connected and logged in replaces the session's stored link; on any failure
    // the stored link stays.
    ServerInfo::Use(*session)->link = fresh;
    return fresh;
}

bool SessionWorker::DownloadRemoteFiles(const std::string& root, const SessionRef& session,
                                        const ConnectionRecord& conn, const PendingConnect& record,
                                        std::string& reason, std::vector<std::string>& failed) {
    std::shared_ptr<CRemoteCache> cache;
    {
        // Only the cache pointer is taken under the session lock, and Refresh then runs on that
        // copy unlocked. A cache for another folder is replaced by a fresh one.
        ServerInfo::Use use(*session);
        if (!use->cache || use->cache->GetFolder() != root)
            use->cache = std::make_shared<CRemoteCache>(root);
        use->localRoot = root;
        cache = use->cache;
    }
    std::shared_ptr<IFtpBase> link = LinkFor(session, conn, reason);
    CRemoteCache::Report report;
    const CRemoteCache::RefreshResult result =
        link ? cache->Refresh(*link, conn.base_dir, record.files, &report)
             : CRemoteCache::RefreshResult::kReconnectFailed;
    // When a link exists, its failure text replaces reason. With no link, the reason from LinkFor
    // is kept.
    if (result != CRemoteCache::RefreshResult::kDone && link)
        reason = link->GetFailureText();
    // Unreachable server: the failure is logged and warned about (unless the record is behind an
    // answer) and false is returned. RemoteConnect then also asks whether to re-configure.
    if (result == CRemoteCache::RefreshResult::kReconnectFailed) {
        base::LogFailure(kLogSource,
                         "cannot reach " + conn.ftp_server + " to fetch the files of " + session->base,
                         reason);
        // A connect that waited behind an answer for the site hears nothing more.
        if (!IsBehindAnswer(record))
            m_questions.Warn(
                WithReason("Unable to re-connect to the FTP server: " + ShownServer(conn), reason),
                record.clientId, session->base);
        return false;
    }
    // Other failures return false without a warning here; the caller's question carries reason.
    if (result != CRemoteCache::RefreshResult::kDone)
        return false;
    if (!report.failed.empty()) {
        // The files are on the server: the user is told why they did not arrive.
        std::string lines;
        // Example: with 13 failed files, the first 10 are listed with their reasons, followed by
        // "plus 3 more".
        for (size_t i = 0; i < report.failed.size() && i < kListedFailedFiles; ++i) {
            const std::string& file = report.failed[i];
            lines += "\n" + Shown(CRemoteCache::RemotePath(conn.base_dir, file), kShownPathLength) + "\n" +
                     Shown(report.reasons[file], kShownPathLength) + "\n";
        }
        if (report.failed.size() > kListedFailedFiles)
            lines += "\nplus " + std::to_string(report.failed.size() - kListedFailedFiles) + " more\n";
        // This warning does not go through AnswerFor, so it stores no answer; it is only skipped
        // for records behind an answer.
        if (!IsBehindAnswer(record))
            m_questions.Warn(
                "Unable to download files from the FTP server: " + ShownServer(conn) + "\n" + lines,
                record.clientId, session->base);
        // Every failed file, not only the listed ones, is handed back, so the missing-file box
        // leaves them all out.
        failed = report.failed;
    }
    return true;
}

ConnectCheck SessionWorker::CheckConnectFiles(const std::string& root, const ConnectionRecord& conn,
                                              const SessionRef& session, const PendingConnect& record,
                                              const std::vector<std::string>& told) {
    // The page is told that checking has started before any question can hold up the pass.
    m_host.sendCode(record.clientId, PageCode::kCheckingFiles);
    std::vector<std::string> found, missing;
    FindSessionFiles(root, record.files, found, missing);
    missing.erase(std::remove_if(missing.begin(), missing.end(),
                                 [&](const std::string& file) {
                                     return std::find(told.begin(), told.end(), file) != told.end();
                                 }),
                  missing.end());
    // With nothing missing there is no question, and every file found is watched.
    if (missing.empty())
        return ConnectCheck::kWatchFound;

    // Missing names are cleaned only for display; found keeps the raw names.
    for (std::string& file : missing)
        file = Shown(file, kShownPathLength);
    const bool noneFound = found.empty();
    const std::string headline = noneFound ? "Unable to locate any files on the server."
                                           : "Unable to locate some files on the server.";
    const std::string question = noneFound ? "You will need to re-configure the connection to the server."
                                           : "Are you sure that this is the correct configuration.";
    // kNo is the second button. With no file found it reads Cancel and gives kNothing; with some
    // found it reads Yes, confirming the configuration, and the files found are watched.
    const ConnectCheck noAnswer = noneFound ? ConnectCheck::kNothing : ConnectCheck::kWatchFound;
    const std::string prefix = Shown(conn.base_dir, kShownPathLength);
    const std::string text = headline + "\n\nServer: " + Shown(conn.name) + "\nPath: " + prefix +
                             "\n\nFiles:\n" + FormatMissingFiles(prefix, missing) + "\n\n" + question;
    const ConnectCheck outcome = AnswerFor(record, [&] {
        const int answer = m_questions.AskYesNo(text, "Re-Configure", noneFound ? "Cancel" : "Yes",
                                                record.clientId, session->base);
        if (answer == Prompts::kYes)
            return m_questions.AskConnectionType(session->base, conn, record.clientId)
                       ? ConnectCheck::kReconfigured
                       : ConnectCheck::kNothing;
        // Any other answer, including kCancel from a withdrawn or cancelled box, gives kNothing.
        return answer == Prompts::kNo ? noAnswer : ConnectCheck::kNothing;
    });
    if (outcome == ConnectCheck::kReconfigured)
        m_host.sendCode(record.clientId, PageCode::kReconnect);
    // A record that waited behind the answer has its own files: what was found of them is watched.
    return outcome;
}

bool SessionWorker::WatchConnectFiles(const std::string& root, const PendingConnect& record,
                                      const SessionRef& session) {
    // The session stays locked for the whole loop of joins, stats and watcher calls.
    ServerInfo::Use use(*session);
    for (const std::string& file : record.files) {
        std::string full;
        // Files that JoinUnderRoot rejects, or that are not regular files under the root, are
        // neither remapped nor watched.
        if (!base::JoinUnderRoot(root, file, full) || !IsFile(full))
            continue;
        const std::string folder = base::GetFolderPart(full);
        use->RemapFile(RelativeFolderOf(file), folder);
        if (use->watcher)
            use->watcher->AddFile(base::GetFileNamePart(full), folder);
    }
    return true;
}

// A page opened from a file uses its files in place: no connection record, question or transfer is
// involved.
void SessionWorker::FileConnect(const PendingConnect& record, const SessionRef& session) {
    const std::string root = FilePageRoot(session->base);
    ServerInfo::Use use(*session);
    use->localRoot = root;
    for (const std::string& file : record.files) {
        std::string full;
        // Unlike WatchConnectFiles, a file here is remapped even when it does not exist yet, but
        // it is watched only if it is a regular file now. Paths ending in '/' are skipped.
        if (!base::JoinUnderRoot(root, file, full) || full.back() == '/')
            continue;
        const std::string folder = base::GetFolderPart(full);
        use->RemapFile(RelativeFolderOf(file), folder);
        if (use->watcher && IsFile(full))
            use->watcher->AddFile(base::GetFileNamePart(full), folder);
    }
}
