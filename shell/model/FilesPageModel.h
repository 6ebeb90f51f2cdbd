// The Files page's decisions without the toolkit: the session server's news, by session id,
// turned into what the page's tree shows (a page that joins brings its session's name and sheets,
// one that leaves takes its id away, a session that ends takes its node), the filter line's text
// turned into the tree's pattern, and what the commands of the tree's items do (open a sheet on
// the Editor page or in the desktop's application, close a session, delete its connection) and
// which boxes they show. The page hands it the message objects of its SessionNotices.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/PageEventQueue.h"
#include "server/sessions/SessionTypes.h"
#include "shell/model/FilesTreeModel.h"

class CGlimmoraServer;

// The session server as the page reads and drives it. Every call names the session by id and
// resolves it under the server's locks; none keeps it past the call.
class IFilesPageServer {
public:
    // The session's site name and its style sheets; false when the server no longer lists it.
    virtual bool ReadSession(SessionId sessionId, std::string& name, std::vector<std::string>& files) = 0;
    // The session's connection name; "" when it is gone.
    virtual std::string ServerName(SessionId sessionId) = 0;
    // Where the session's sheet is on this computer; "" when it has no local copy or is gone.
    virtual std::string LocalFilePath(SessionId sessionId, const std::string& path) = 0;
    // Opens the sheet's local copy in the desktop's application; false when that failed.
    virtual bool OpenExternal(SessionId sessionId, const std::string& path) = 0;
    // The session's local folder; "" when it has none or is gone.
    virtual std::string ConnectionFolder(SessionId sessionId) = 0;
    // Ends the session (its pages are told); false when it is gone.
    virtual bool CloseSession(SessionId sessionId) = 0;
    // Deletes the connection record of the name.
    virtual void DeleteConnection(const std::string& name) = 0;

protected:
    ~IFilesPageServer() = default;
};

class FilesPageServer : public IFilesPageServer {
public:
    explicit FilesPageServer(CGlimmoraServer& server) : m_server(server) {}
    bool ReadSession(SessionId sessionId, std::string& name, std::vector<std::string>& files) override;
    std::string ServerName(SessionId sessionId) override;
    std::string LocalFilePath(SessionId sessionId, const std::string& path) override;
    bool OpenExternal(SessionId sessionId, const std::string& path) override;
    std::string ConnectionFolder(SessionId sessionId) override;
    bool CloseSession(SessionId sessionId) override;
    void DeleteConnection(const std::string& name) override;

private:
    CGlimmoraServer& m_server;
};

// The page's tree as the model changes it.
class IFilesPageView {
public:
    virtual void AddSession(SessionId sessionId, const std::string& name, int clientId,
                            const std::vector<std::string>& files) = 0;
    virtual void RemoveClient(SessionId sessionId, int clientId) = 0;
    virtual void RemoveSession(SessionId sessionId) = 0;
    virtual void SetFilterText(const std::string& text) = 0;

protected:
    ~IFilesPageView() = default;
};

// What the items' commands show and ask. The boxes run their own loops: the tree may change
// while one is shown.
class IFileItemPrompts {
public:
    // The sheet goes to the Editor page.
    virtual void EditOnEditorPage(SessionId sessionId, const std::string& path) = 0;
    // A warning question; true for Yes (No is the default button).
    virtual bool ConfirmDeletion(const std::string& question) = 0;
    // An error box: the desktop's application did not open the sheet.
    virtual void ShowOpenFailed(const std::string& message) = 0;
    // A warning box whose button reads "Try Again": the sheet has no local copy.
    virtual void ShowFileMissing(const std::string& message) = 0;

protected:
    ~IFileItemPrompts() = default;
};

// The commands of the items' menus.
enum class FileItemCommand { kEdit, kOpenExternal, kCloseConnections, kDeleteConnection };

// One entry of an item's menu; separator entries have no label.
struct FileItemMenuEntry {
    FileItemCommand command = FileItemCommand::kEdit;
    std::string label;  // with its '&' mnemonic
    bool separator = false;
};

class FilesPageModel {
public:
    // Neither is owned; both outlive the model.
    FilesPageModel(IFilesPageServer& server, IFilesPageView& view) : m_server(server), m_view(view) {}

    // The filter line's text changed; the clear button empties it (the window then reports the
    // change).
    void OnFilterText(const std::string& text) { m_view.SetFilterText(text); }

    // The menu of a record: a sheet's and a session's; empty for other records.
    static std::vector<FileItemMenuEntry> ItemMenu(FileTreeItem::Kind kind);
    // What a command does with the record; commands of another kind of record do nothing.
    void RunItemCommand(const FileTreeItem& record, FileItemCommand command, IFileItemPrompts& prompts);
    // A sheet's record: to the Editor page, or with external to the desktop's application; a box
    // when the sheet has no local copy.
    void OpenFile(const FileTreeItem& record, bool external, IFileItemPrompts& prompts);
    // A session's record: asks every time, then ends the session and deletes its connection.
    void DeleteConnection(const FileTreeItem& record, IFileItemPrompts& prompts);

    // The session server's news, on the user-interface thread (the page hands its message
    // objects on). The waiting joins and leaves, in the order they happened:
    void OnPageEventsWaiting(PageEventQueue& queue);
    void OnClientLeft(SessionId sessionId, int clientId);
    void OnSessionRemoved(SessionId sessionId);

private:
    void OnJoined(SessionId sessionId, int clientId);

    IFilesPageServer& m_server;
    IFilesPageView& m_view;
};
