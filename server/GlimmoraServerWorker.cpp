// The worker's passes over the pending connects: each finds where a page's style sheets live on
// this computer, fetches those of remote sites into the site's cache folder, tells the user about
// files that cannot be found and has the session's watcher watch the rest.
//
// A pass holds its session's lock only while it reads or changes the session; transfers and
// questions to the user run without it, so that nothing waits on the session while the user does.
#include <sys/stat.h>

#include "core/base/ContainedPath.h"
#include "core/base/PathHelpers.h"
#include "core/remote/FtpBase.h"
#include "server/GlimmoraServer.h"
#include "server/RemoteCache.h"
#include "server/SessionFileSearch.h"

namespace {

using Prompts = ISessionPromptService;

constexpr size_t kShownPathLength = 1024;

Prompts::MessageBox OkBox(const std::string& text) {
    return MakeSessionBox(kSessionBoxCaption, text, SessionBoxStyle::kOkWarning);
}

Prompts::MessageBox YesNoBox(const std::string& text, const std::string& yes, const std::string& no) {
    return MakeSessionBox(kSessionBoxCaption, text, SessionBoxStyle::kYesNoWarning,
                          {{Prompts::kYes, yes}, {Prompts::kNo, no}});
}

bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Maps a relative folder to its local folder. A folder that the session had under another
// local folder (its site was configured anew) moves, so that changes in the new one count.
void MapFolder(CGlimmoraServer::ServerInfo& session, const std::string& relativeFolder,
               const std::string& localFolder) {
    std::string mapped, wanted = localFolder;
    base::NormalizePath(wanted);
    if (session.FindLocalPath(relativeFolder, mapped) && mapped != wanted) {
        for (auto it = session.folderMap.begin(); it != session.folderMap.end();)
            it = it->second == mapped ? session.folderMap.erase(it) : std::next(it);
    }
    session.MapFile(relativeFolder, localFolder);
}

// The port a link uses for a record's port: 0 or less means the protocol's default.
int EffectivePort(int port, int protocol) {
    if (port > 0)
        return port;
    return protocol == ConnectionRecord::kProtocolSftp ? 22 : 21;
}

}  // namespace

void CGlimmoraServer::RunPass(WorkerPass pass) {
    std::optional<PendingConnect> record = m_pending.Pop();
    if (!record)
        return;
    if (SessionRef session = FindSessionOfClient(record->clientId)) {
        // The three events share one queue: the session's own kind decides the pass, so a record
        // never reaches the pass of another kind of page.
        if (session->protocol == "file")
            FileConnect(*record, session);
        else if (session->protocol == "smb")
            SmbConnect(*record, session);
        else if (session->protocol != "local")
            RemoteConnect(*record, session);
    }
    // The next pending connect gets its own pass. Signalling a worker that stops is harmless,
    // and the worker never asks whether it runs itself.
    if (!m_pending.IsEmpty())
        SignalEvent(PassEvent(pass));
}

void CGlimmoraServer::ProcessRemoteConnect() {
    RunPass(WorkerPass::kRemoteConnect);
}

void CGlimmoraServer::ProcessFileConnect() {
    RunPass(WorkerPass::kFileConnect);
}

void CGlimmoraServer::ProcessSmbConnect() {
    RunPass(WorkerPass::kSmbConnect);
}

void CGlimmoraServer::RemoteConnect(const PendingConnect& record, const SessionRef& session) {
    const std::string siteBase = session->base;
    const std::optional<ConnectionRecord> conn = m_connections.FindConnection(siteBase);
    if (!conn)
        return;
    std::string root;
    if (conn->type == ConnectionRecord::kFtp) {
        root = CRemoteCache::FindFolder(siteBase);
        if (root.empty()) {
            Ask(OkBox("Unable to create the cache folder for the files of " + SanitizeForPrompt(siteBase)));
            return;
        }
        if (!DownloadRemoteFiles(root, session, *conn, record)) {
            const Prompts::MessageBox box = YesNoBox(
                "Failed to connect to " + SanitizeForPrompt(conn->ftp_server), "Re-Configure", "Cancel");
            if (Ask(box) == Prompts::kYes && AskConnectionType(siteBase, conn))
                SendCode(record.clientId, PageCode::kReconnect);
            return;
        }
    } else if (conn->type == ConnectionRecord::kLocal) {
        root = conn->base_dir;
        base::CScopedUse use(session.get());
        session->localRoot = root;
    } else {
        return;
    }
    if (CheckConnectFiles(root, *conn, session, record) == ConnectCheck::kWatchFound)
        WatchConnectFiles(root, record, session);
}

std::shared_ptr<IFtpBase> CGlimmoraServer::LinkFor(const SessionRef& session, const ConnectionRecord& conn) {
    std::shared_ptr<IFtpBase> link;
    {
        base::CScopedUse use(session.get());
        link = session->link;
    }
    // A link to the server the record names (it may have been re-configured since) is kept.
    if (link) {
        base::CScopedLock lock(link.get());
        if (link->GetHost() == conn.ftp_server && link->GetType() == LinkTypeOfProtocol(conn.protocol) &&
            EffectivePort(link->GetPort(), conn.protocol) == EffectivePort(conn.port, conn.protocol))
            return link;
    }
    std::shared_ptr<IFtpBase> fresh =
        m_linkFactory ? std::shared_ptr<IFtpBase>(m_linkFactory(conn.protocol)) : nullptr;
    if (!fresh)
        return nullptr;
    fresh->SetCancelEvent(&m_stopEvent);
    // Connecting may ask the user (an unknown host key): no lock is held meanwhile.
    if (!fresh->Connect(conn.ftp_server.c_str(), conn.port) ||
        !fresh->Login(conn.ftp_username.c_str(), conn.ftp_password.c_str()))
        return nullptr;
    base::CScopedUse use(session.get());
    session->link = fresh;
    return fresh;
}

bool CGlimmoraServer::DownloadRemoteFiles(const std::string& root, const SessionRef& session,
                                          const ConnectionRecord& conn, const PendingConnect& record) {
    std::shared_ptr<CRemoteCache> cache;
    {
        base::CScopedUse use(session.get());
        if (!session->cache || session->cache->GetFolder() != root)
            session->cache = std::make_shared<CRemoteCache>(root);
        session->localRoot = root;
        cache = session->cache;
    }
    std::shared_ptr<IFtpBase> link = LinkFor(session, conn);
    const CRemoteCache::RefreshResult result = link ? cache->Refresh(*link, conn.base_dir, record.files)
                                                    : CRemoteCache::RefreshResult::kReconnectFailed;
    if (result == CRemoteCache::RefreshResult::kReconnectFailed) {
        Ask(OkBox("Unable to re-connect to the FTP server: " + SanitizeForPrompt(conn.ftp_server)));
        return false;
    }
    return result == CRemoteCache::RefreshResult::kDone;
}

ConnectCheck CGlimmoraServer::CheckConnectFiles(const std::string& root, const ConnectionRecord& conn,
                                                const SessionRef& session, const PendingConnect& record) {
    SendCode(record.clientId, PageCode::kCheckingFiles);
    std::vector<std::string> found, missing;
    FindSessionFiles(root, record.files, found, missing);
    if (missing.empty())
        return ConnectCheck::kWatchFound;

    for (std::string& file : missing)
        file = SanitizeForPrompt(file, kShownPathLength);
    const bool noneFound = found.empty();
    const std::string headline = noneFound ? "Unable to locate any files on the server."
                                           : "Unable to locate some files on the server.";
    const std::string question = noneFound ? "You will need to re-configure the connection to the server."
                                           : "Are you sure that this is the correct configuration.";
    const ConnectCheck noAnswer = noneFound ? ConnectCheck::kNothing : ConnectCheck::kWatchFound;
    const std::string prefix = SanitizeForPrompt(conn.base_dir, kShownPathLength);
    const std::string text = headline + "\n\nServer: " + SanitizeForPrompt(conn.name) + "\nPath: " + prefix +
                             "\n\nFiles:\n" + FormatMissingFiles(prefix, missing) + "\n\n" + question;
    const int answer = Ask(YesNoBox(text, "Re-Configure", noneFound ? "Cancel" : "Yes"));
    if (answer == Prompts::kYes) {
        if (!AskConnectionType(session->base, conn))
            return ConnectCheck::kNothing;
        SendCode(record.clientId, PageCode::kReconnect);
        return ConnectCheck::kReconfigured;
    }
    return answer == Prompts::kNo ? noAnswer : ConnectCheck::kNothing;
}

bool CGlimmoraServer::WatchConnectFiles(const std::string& root, const PendingConnect& record,
                                        const SessionRef& session) {
    base::CScopedUse use(session.get());
    for (const std::string& file : record.files) {
        std::string full;
        if (!base::JoinUnderRoot(root, file, full) || !IsFile(full))
            continue;
        const std::string folder = base::GetFolderPart(full);
        MapFolder(*session, RelativeFolderOf(file), folder);
        if (session->watcher)
            session->watcher->AddFile(base::GetFileNamePart(full), folder);
    }
    return true;
}

void CGlimmoraServer::FileConnect(const PendingConnect& record, const SessionRef& session) {
    const std::string root = FilePageRoot(session->base);
    base::CScopedUse use(session.get());
    session->localRoot = root;
    for (const std::string& file : record.files) {
        std::string full;
        if (!base::JoinUnderRoot(root, file, full) || full.back() == '/')
            continue;
        const std::string folder = base::GetFolderPart(full);
        MapFolder(*session, RelativeFolderOf(file), folder);
        if (session->watcher && IsFile(full))
            session->watcher->AddFile(base::GetFileNamePart(full), folder);
    }
}

void CGlimmoraServer::SmbConnect(const PendingConnect&, const SessionRef&) {
    // Network paths ("\\server\share\...") have no meaning on this system: such pages get no
    // local files.
}
