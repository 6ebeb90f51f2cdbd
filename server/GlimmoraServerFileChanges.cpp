// A watched style sheet changed on disk: the handlers are told, the file goes to the site's
// server when the site is remote, and every page of the session is told to reload it.
#include <json/json.h>

#include "core/base/ContainedPath.h"
#include "core/base/FileChangeWatcher.h"
#include "core/base/PathHelpers.h"
#include "core/remote/FtpBase.h"
#include "server/GlimmoraServer.h"
#include "server/GlimmoraServerHandler.h"
#include "server/RemoteCache.h"

namespace {

constexpr size_t kShownPathLength = 1024;

ISessionPromptService::MessageBox OkBox(const std::string& text) {
    return MakeSessionBox(kSessionBoxCaption, text, SessionBoxStyle::kOkWarning);
}

}  // namespace

void CGlimmoraServer::OnFileChanged(const std::string& folder, const std::string& name, ServerInfo* pointer) {
    SessionRef session = ValidateSession(pointer);
    if (!session)
        return;
    std::string relativeFolder, root;
    std::vector<int> clients;
    std::shared_ptr<IFtpBase> link;
    std::shared_ptr<CRemoteCache> cache;
    {
        base::CScopedUse use(session.get());
        if (!session->FindRelativePath(folder, relativeFolder))
            return;  // a folder the session does not know
        clients = session->clients;
        link = session->link;
        cache = session->cache;
        // Files opened on this computer are mapped by their absolute folder.
        root = session->protocol == "local" ? "/" : session->localRoot;
    }
    if (relativeFolder == "./")
        relativeFolder.clear();  // the site's top folder

    // The path is built anew from the session's folder and checked to stay inside it.
    std::string full;
    if (root.empty() || !base::JoinUnderRoot(root, relativeFolder + name, full) ||
        base::CFileChangeWatcher::MakeFolderKey(base::GetFolderPart(full)) !=
            base::CFileChangeWatcher::MakeFolderKey(folder))
        return;
    const std::string urlFolder = "/" + relativeFolder;
    const std::string relative = urlFolder + name;

    NotifyHandlers(
        [&](CGlimmoraServerHandler* h) { h->OnFileModified(session.get(), full.c_str(), relative.c_str()); });

    const std::optional<ConnectionRecord> conn = m_connections.FindConnection(session->base);
    // A copy that the worker itself just downloaded is the server's own text: nothing to send.
    if (conn && conn->type == ConnectionRecord::kFtp && link && cache && cache->GetFolder() == root &&
        !cache->IsOwnWrite(full)) {
        const std::string remotePath = CRemoteCache::RemotePath(conn->base_dir, relativeFolder + name);
        const std::string server = SanitizeForPrompt(conn->ftp_server);
        switch (cache->Upload(*link, full, remotePath)) {
            case CRemoteCache::UploadResult::kUploadFailed:
                Ask(OkBox("Unable to upload file to the FTP server: " + server +
                          "\n\nFile: " + SanitizeForPrompt(remotePath, kShownPathLength)));
                break;
            case CRemoteCache::UploadResult::kReconnectFailed:
                Ask(OkBox("Unable to re-connect to the FTP server: " + server));
                break;
            case CRemoteCache::UploadResult::kUploaded:
                // Sent, but written over the old file in place: a cut transfer would have cut it short.
                if (link->WasUploadDirect())
                    Ask(
                        OkBox("The FTP server refused to rename the uploaded file over the old one, "
                              "so the file was uploaded directly: " +
                              server + "\n\nFile: " + SanitizeForPrompt(remotePath, kShownPathLength)));
                break;
            default:
                break;
        }
    }

    // Sent in any case, so that the pages show whatever their server has.
    Json::Value message(Json::objectValue);
    message["event"] = "file_modified";
    message["context"]["file"] = name;
    message["context"]["path"] = MakeUrlFolder(relativeFolder);
    Broadcast(message, clients);
}
