/*
 * Adapts CGlimmoraServer to the page's server interface and holds the Files page's logic: item
 * menus, item commands, and turning join and leave notices into tree changes through
 * IFilesPageView. Commands first copy what they need from the record and the server, and only then
 * show a prompt, because the record may go away while a box runs. Server calls take a session id
 * and return "" or false once the session is gone. The callers check the name, path or result
 * before going on.
 */
#include "shell/model/FilesPageModel.h"

#include "core/base/FailureLog.h"
#include "server/GlimmoraServer.h"
#include "server/PageEvents.h"

bool FilesPageServer::ReadSession(SessionId sessionId, std::string& name, std::vector<std::string>& files) {
    // Every listed session has a name (its site); none: the session is gone.
    name = m_server.GetServerName(sessionId);
    if (name.empty())
        return false;
    m_server.GetSessionFiles(sessionId, files);
    return true;
}

std::string FilesPageServer::ServerName(SessionId sessionId) {
    return m_server.GetServerName(sessionId);
}

std::string FilesPageServer::LocalFilePath(SessionId sessionId, const std::string& path) {
    return m_server.GetLocalFilePath(sessionId, path.c_str());
}

bool FilesPageServer::OpenExternal(SessionId sessionId, const std::string& path) {
    return m_server.OpenFileInEditor(sessionId, path.c_str());
}

std::string FilesPageServer::ConnectionFolder(SessionId sessionId) {
    return m_server.GetConnectionFolder(sessionId);
}

bool FilesPageServer::CloseSession(SessionId sessionId) {
    return m_server.RemoveSession(sessionId);
}

void FilesPageServer::DeleteConnection(const std::string& name) {
    m_server.GetConnections().RemoveConnection(name);
}

namespace {

// A menu entry with the separator flag set; its command and label keep their defaults.
FileItemMenuEntry Separator() {
    FileItemMenuEntry entry;
    entry.separator = true;
    return entry;
}

}  // namespace

// Other kinds, such as folders and the root, get an empty menu.
std::vector<FileItemMenuEntry> FilesPageModel::ItemMenu(FileTreeItem::Kind kind) {
    switch (kind) {
        case FileTreeItem::kFile:
            return {{FileItemCommand::kEdit, "&Edit"}, {FileItemCommand::kOpenExternal, "&Open External..."}};
        case FileTreeItem::kSession:
            return {{FileItemCommand::kCloseConnections, "&Close Connections"},
                    Separator(),
                    {FileItemCommand::kDeleteConnection, "&Delete Connection"}};
        default:
            return {};
    }
}

void FilesPageModel::RunItemCommand(const FileTreeItem& record, FileItemCommand command,
                                    IFileItemPrompts& prompts) {
    switch (command) {
        case FileItemCommand::kEdit:
        case FileItemCommand::kOpenExternal:
            OpenFile(record, command == FileItemCommand::kOpenExternal, prompts);
            break;
        case FileItemCommand::kCloseConnections:
            // Only a session's record carries the id to close; the command does nothing on any
            // other kind.
            if (record.kind == FileTreeItem::kSession)
                m_server.CloseSession(record.sessionId);
            break;
        case FileItemCommand::kDeleteConnection:
            DeleteConnection(record, prompts);
            break;
    }
}

void FilesPageModel::OpenFile(const FileTreeItem& record, bool external, IFileItemPrompts& prompts) {
    // A file record without its session cannot be resolved to a server session, so nothing
    // happens.
    if (record.kind != FileTreeItem::kFile || !record.session)
        return;
    // Copies: the record may go while a box is shown.
    const SessionId sessionId = record.session->sessionId;
    const std::string path = FilesTreeModel::PathOf(record);
    // An empty result means there is no local copy or the session is gone. The message then
    // concatenates the connection folder and the slash-led path as they are; for example, "site"
    // and "/css/main.css" give "site/css/main.css".
    const std::string local = m_server.LocalFilePath(sessionId, path);
    if (local.empty()) {
        prompts.ShowFileMissing("Unable to edit the css file.\n\nUnable to locate File:\n" +
                                m_server.ConnectionFolder(sessionId) + path);
        return;
    }
    // Editing inside the program hands over only the id and path copied above, not the record.
    if (!external) {
        prompts.EditOnEditorPage(sessionId, path);
        return;
    }
    // A failure is reported twice: it goes to the log and to an error box that shows the local
    // path found above.
    if (!m_server.OpenExternal(sessionId, path)) {
        base::LogFailure("Files page", "the file " + path + " was not opened in its application",
                         "the desktop has none for it, or it could not be started");
        prompts.ShowOpenFailed(std::string(PageEvents::kCannotEdit) + "\n\n" + local);
    }
}

void FilesPageModel::DeleteConnection(const FileTreeItem& record, IFileItemPrompts& prompts) {
    if (record.kind != FileTreeItem::kSession)
        return;
    const SessionId sessionId = record.sessionId;
    // The name is read before asking, both for the question and because the connection record is
    // deleted by name. An empty name means the session is already gone, and nothing is asked.
    const std::string name = m_server.ServerName(sessionId);
    if (name.empty())
        return;
    // Asked every time: no remembered answer decides a deletion.
    if (!prompts.ConfirmDeletion("Are you sure you wish to DELETE the server connection for:\n\n" + name))
        return;
    // The session may have ended while the question was shown; the record goes all the same.
    m_server.CloseSession(sessionId);
    // Deleted by the name copied before the question, so this still works after the session has
    // been closed.
    m_server.DeleteConnection(name);
}

void FilesPageModel::OnPageEventsWaiting(PageEventQueue& queue) {
    // The notices returned by Take are handled in order. Kinds other than join and leave are
    // ignored here.
    for (const sessionnotice::Notice& notice : queue.Take()) {
        if (notice->GetType() == sessionnotice::kClientJoined)
            OnJoined(sessionnotice::SessionOf(*notice), sessionnotice::ClientOf(*notice));
        else if (notice->GetType() == sessionnotice::kClientLeft)
            OnClientLeft(sessionnotice::SessionOf(*notice), sessionnotice::ClientOf(*notice));
    }
}

void FilesPageModel::OnJoined(SessionId sessionId, int clientId) {
    // Copies, each taken under the server's locks; none is held while the tree changes.
    std::string name;
    std::vector<std::string> files;
    // A zero id and a session the server no longer lists are both skipped, so a join that arrives
    // after its session has ended adds nothing.
    if (sessionId && m_server.ReadSession(sessionId, name, files))
        m_view.AddSession(sessionId, name, clientId, files);
}

void FilesPageModel::OnClientLeft(SessionId sessionId, int clientId) {
    // A zero id is ignored; any other id goes straight to the view.
    if (sessionId)
        m_view.RemoveClient(sessionId, clientId);
}

void FilesPageModel::OnSessionRemoved(SessionId sessionId) {
    if (sessionId)
        m_view.RemoveSession(sessionId);
}
