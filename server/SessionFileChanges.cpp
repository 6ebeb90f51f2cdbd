/*
 * Turns a watcher's report that a file changed on disk into the session's reactions. OnFileChanged
 * first checks that the session is still listed, then reads its folder map, link and cache inside
 * one ServerInfo::Use scope. Resolve rebuilds the file's path under the session's root and rejects
 * any name that lands outside the reported folder. For an FTP site whose cache covers that root,
 * Upload sends the file and turns failures into log entries and user warnings. Pages then get a
 * reload message, then the handlers hear of the change, and last of a failed upload.
 */
#include "server/SessionFileChanges.h"

#include <json/json.h>

#include "core/base/ContainedPath.h"
#include "core/base/FailureLog.h"
#include "core/base/FileChangeWatcher.h"
#include "core/base/PathHelpers.h"
#include "core/remote/FtpBase.h"
#include "server/PageInput.h"
#include "server/PageMessages.h"
#include "server/RemoteCache.h"
#include "server/RemoteFailureTexts.h"

namespace {

// Upper bound passed to SanitizeForPrompt for the remote path shown in warnings.
constexpr size_t kShownPathLength = 1024;
// Source name given to base::LogFailure for every failed upload.
const char* const kLogSource = "session server";

}  // namespace

// The path is joined anew from root, never taken from folder, and its folder part must give the
// same watcher key as folder; with relativeFolder "css/" and name "a.css", relative becomes
// "/css/a.css", while a name that ends up in another folder, or a failed JoinUnderRoot, gives
// nullopt.
std::optional<SessionFileChanges::Change> SessionFileChanges::Resolve(const std::string& folder,
                                                                      const std::string& name,
                                                                      const std::string& relativeFolder,
                                                                      const std::string& root) {
    Change change;
    // Mapping "./" to "" keeps relative as "/a.css" rather than "/./a.css".
    change.relativeFolder = relativeFolder == "./" ? std::string() : relativeFolder;  // the site's top folder
    // An empty root means there is no local tree to map into; the folders are compared through
    // MakeFolderKey on both sides rather than as raw strings.
    if (root.empty() || !base::JoinUnderRoot(root, change.relativeFolder + name, change.full) ||
        base::CFileChangeWatcher::MakeFolderKey(base::GetFolderPart(change.full)) !=
            base::CFileChangeWatcher::MakeFolderKey(folder))
        return std::nullopt;
    change.relative = "/" + change.relativeFolder + name;
    return change;
}

SessionFileChanges::SessionFileChanges(SessionList& sessions, CConnectionTypeManager& connections,
                                       SessionQuestions& questions, Host host)
    : m_sessions(sessions), m_connections(connections), m_questions(questions), m_host(std::move(host)) {}

void SessionFileChanges::OnFileChanged(const std::string& folder, const std::string& name,
                                       ServerInfo* pointer) {
    // Validate yields a reference only while the watcher's raw pointer still names a listed
    // session; one removed since is ignored here.
    SessionRef session = m_sessions.Validate(pointer);
    if (!session)
        return;
    // Filled inside the Use scope below and used after it ends, so the upload and notifications
    // run outside it.
    std::string relativeFolder, root;
    std::vector<int> clients;
    std::shared_ptr<IFtpBase> link;
    std::shared_ptr<CRemoteCache> cache;
    {
        ServerInfo::Use use(*session);
        if (!use->FindRelativePath(folder, relativeFolder))
            return;  // a folder the session does not know
        clients = session->Clients();
        link = use->link;
        cache = use->cache;
        // Files opened on this computer are mapped by their absolute folder.
        root = session->protocol == "local" ? "/" : use->localRoot;
    }
    const std::optional<Change> change = Resolve(folder, name, relativeFolder, root);
    if (!change)
        return;

    // No connection record for the session's base means no upload is attempted.
    const std::optional<ConnectionRecord> conn = m_connections.FindConnection(session->base);
    // A copy that the worker itself just downloaded is the server's own text: nothing to send.
    bool uploaded = true;
    // The cache must cover the same root the path was built from, and the link and cache must both
    // exist.
    if (conn && conn->type == ConnectionRecord::kFtp && link && cache && cache->GetFolder() == root &&
        !cache->IsOwnWrite(change->full))
        uploaded = Upload(session, *change, *link, *cache, *conn);

    // Sent in any case, so that the pages show whatever their server has.
    if (m_host.broadcast)
        m_host.broadcast(PageMessages::FileModified(name, change->relativeFolder), clients);
    // The windows hear of it after the pages were told to reload, so that what an answer to
    // the change sends the pages reaches them after the reload.
    if (m_host.notifyModified)
        m_host.notifyModified(session, *change);
    // Each Host callback is optional and skipped when empty; only an attempted upload that failed
    // reaches this one.
    if (!uploaded && m_host.notifyUploadFailed)
        m_host.notifyUploadFailed(session, *change);
}

bool SessionFileChanges::Upload(const SessionRef& session, const Change& change, IFtpBase& link,
                                CRemoteCache& cache, const ConnectionRecord& conn) {
    // The leading "/" of relative is dropped before joining with base_dir: "/css/a.css" is passed
    // as "css/a.css".
    const std::string remotePath = CRemoteCache::RemotePath(conn.base_dir, change.relative.substr(1));
    // The warning shows a cleaned, length-capped path, while the log line keeps the raw
    // remotePath.
    const std::string shownPath = PageInput::SanitizeForPrompt(remotePath, kShownPathLength);
    const std::string server = ShownServer(conn);
    // Appended to both failure warnings below.
    const std::string kept =
        "\n\nThe change is kept on this computer and is uploaded when the sheet is saved again.";
    switch (cache.Upload(link, change.full, remotePath)) {
        case CRemoteCache::UploadResult::kUploadFailed:
            base::LogFailure(
                kLogSource,
                "upload of " + remotePath + " to " + conn.ftp_server + " failed for " + session->base,
                link.GetFailureText());
            m_questions.Warn(
                WithFailureReason("Unable to upload " + shownPath + " to the FTP server " + server, &link) +
                kept);
            // False makes OnFileChanged call notifyUploadFailed after the pages and handlers are
            // told.
            return false;
        case CRemoteCache::UploadResult::kReconnectFailed:
            base::LogFailure(kLogSource, "cannot reach " + conn.ftp_server + " to upload " + remotePath,
                             link.GetFailureText());
            m_questions.Warn(WithFailureReason("Unable to upload " + shownPath + ": the FTP server " +
                                                   server + " cannot be reached",
                                               &link) +
                             kept);
            return false;
        case CRemoteCache::UploadResult::kUploaded:
            // Sent, but written over the old file in place: a cut transfer would have cut it short.
            if (link.WasUploadDirect())
                m_questions.Warn(
                    "The FTP server refused to rename the uploaded file over the old one, "
                    "so the file was uploaded directly: " +
                    PageInput::SanitizeForPrompt(conn.ftp_server) + "\n\nFile: " + shownPath);
            break;
        // Any other result also returns true, so OnFileChanged treats it as reached.
        default:
            break;
    }
    return true;
}
