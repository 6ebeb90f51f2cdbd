// The live-preview session server. It listens for browser pages on a WebSocket port, groups the
// pages of one site into a session (ServerInfo), keeps per session the site's style sheets, the
// folders where they live on this computer, the link to the site's server and a watcher of the
// local files, and hands each page's file list to its own worker thread.
//
//   CGlimmoraServer server(&prompts);
//   server.SetPort(2525);
//   server.Start();                  // worker and listener
//   ...
//   server.CloseAllSessions();       // shutdown order
//   server.ReapRetiredSessions();
//   server.Stop();
//   server.GetPendingConnects().Clear();
//
// Locks: the server lock (the CLockable part) guards the session and retired lists; a session's
// own lock (one use of its CLockObject) guards its clients, files, folder map and link. A thread
// that holds a session lock may take the server lock, never the other way round. Sessions are
// shared: every lookup hands out a counted reference taken under the server lock, so a session
// found is never freed under its user; a removed session is deleted only once idle. No lock is
// held while a question to the user waits; a per-site latch makes two pages of one new site
// produce one question and one session.
#pragma once

#include <condition_variable>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/base/Event.h"
#include "core/base/FileChangeWatcher.h"
#include "core/base/Lockable.h"
#include "core/base/Thread.h"
#include "core/comm/WebSocketServer.h"
#include "server/ConnectionTypeManager.h"
#include "server/PendingConnectQueue.h"
#include "server/SessionCodes.h"
#include "server/SessionPromptService.h"

namespace Json {
class Value;
}

class IFtpBase;
class CRemoteCache;
struct css_node_tag;
class CGlimmoraServerHandler;

class CGlimmoraServer : public comm::IWebSocketServer, public base::CThread, public base::CLockable {
public:
    // The client id that handlers receive for the session of files opened on this computer.
    static constexpr int LocalClientId = 16777120;
    static constexpr int kDefaultPort = 2525;
    static constexpr int kReapIntervalMs = 10000;
    // Limits on what a page may send with its "connect".
    static constexpr size_t kMaxSheetsPerConnect = 256;
    static constexpr size_t kMaxSheetPathLength = 1024;
    // At most this many sessions for pages; the local session is not counted.
    static constexpr size_t kMaxSessions = 64;

    // Error texts of the replies.
    static const char* const kNoBase;
    static const char* const kNoProtocol;
    static const char* const kCancelled;
    static const char* const kNotConnected;
    static const char* const kCannotEdit;
    static const char* const kUnknownAction;
    static const char* const kWrongOrigin;
    static const char* const kBadSheetList;

    // One session: the pages of one site (base and protocol, compared exactly).
    class ServerInfo : public base::CLockObject {
    public:
        ServerInfo(std::string protocol, std::string base, CGlimmoraServer* server);
        ~ServerInfo() override;

        // Deletes the watcher (which stops its thread) and then the link.
        void Release() override { ReleaseLinks(); }
        void ReleaseLinks();

        // Folder map, relative folder -> local folder, both in comparison form; called under
        // the session lock. An existing entry keeps its folder.
        void MapFile(const std::string& relativeFolder, const std::string& localFolder);
        bool FindLocalPath(const std::string& relativeFolder, std::string& localFolder) const;
        // The first relative folder (in key order) mapped to localFolder.
        bool FindRelativePath(const std::string& localFolder, std::string& relativeFolder) const;

        const std::string protocol;  // "http", "https", "file", "smb" or "local"
        const std::string base;      // the site key, "Computer" for the local session
        std::unique_ptr<base::CFileChangeWatcher> watcher;
        std::vector<int> clients;        // connection ids, each once; never LocalClientId
        std::vector<std::string> files;  // the session's style sheets, each once
        comm::CWebSocketServer* const webSocketServer;
        CGlimmoraServer* const server;
        // Null unless the site is remote; shared with a transfer that runs without the lock.
        std::shared_ptr<IFtpBase> link;
        std::map<std::string, std::string> folderMap;
        // The folder under which the session's files live on this computer ("" until the worker
        // found it), and the site's cache when the files come from its server.
        std::string localRoot;
        std::shared_ptr<CRemoteCache> cache;
    };
    using SessionRef = std::shared_ptr<ServerInfo>;

    // Creates the link of a remote site for a record's protocol code (null: none).
    using LinkFactory = std::function<std::unique_ptr<IFtpBase>(int protocol)>;
    // Opens a local file with the application the desktop associates with it.
    using FileOpener = std::function<bool(const std::string& path)>;

    // The link for a record's protocol code; null for an unknown code.
    std::unique_ptr<IFtpBase> CreateLink(int protocol);
    // Opens the file with the application the desktop associates with it.
    static bool OpenWithDesktop(const std::string& path);

    // prompts is not owned and must outlive the server; null answers every question with cancel.
    explicit CGlimmoraServer(ISessionPromptService* prompts = nullptr);
    ~CGlimmoraServer() override;

    void SetPromptService(ISessionPromptService* prompts) { m_prompts = prompts; }
    void SetLinkFactory(LinkFactory factory) { m_linkFactory = std::move(factory); }
    void SetFileOpener(FileOpener opener) { m_fileOpener = std::move(opener); }
    // Tuning for tests: the worker's wait time-out and the watchers' report delay.
    void SetReapInterval(int ms) { m_reapIntervalMs = ms; }
    void SetWatcherDelay(int ms) { m_watcherDelayMs = ms; }

    // The WebSocket port used by the next Start (0: any free port).
    void SetPort(int port) { m_port = port; }
    int GetPort() const { return m_port; }
    // The port the listener runs on.
    int GetListenPort();

    CConnectionTypeManager& GetConnections() { return m_connections; }
    comm::CWebSocketServer& GetWebSocketServer() { return m_webSocket; }
    PendingConnectQueue& GetPendingConnects() { return m_pending; }

    // Lifecycle. Start stops first, starts the worker and the listener, tells the handlers
    // and returns whether the listener runs. Stop is safe when nothing runs.
    bool Start();
    void Stop();
    void CloseAllSessions();
    void ReapRetiredSessions();
    // Ends a session: its pages are told to disconnect and closed, the handlers are told, and
    // the session is deleted once idle. False for a session that is not in the list.
    bool RemoveSession(ServerInfo* session);

    SessionRef FindSessionOfClient(int clientId);
    void RemoveClient(int clientId);
    void NotifyClientJoined(ServerInfo* session, int clientId);
    // The site's session, created when there is none (which may ask the user); null when the
    // user cancelled. base and protocol are already normalised.
    SessionRef FindOrCreateSession(const std::string& base, const std::string& protocol);
    // Sessions in list order (for the views and tests).
    std::vector<SessionRef> GetSessions();

    // Handlers: not owned; a handler removes itself before it is destroyed. RemoveHandler waits for
    // calls in progress, so neither may be called from inside a notification.
    void AddHandler(CGlimmoraServerHandler* handler);
    void RemoveHandler(CGlimmoraServerHandler* handler);

    // Queries and local files. Each validates the session and returns its failure value (0, ""
    // or false) for one that is not in the list.
    int OpenLocalFile(const char* path);
    int GetSessionFiles(ServerInfo* session, std::vector<std::string>& files);
    std::string GetLocalFilePath(ServerInfo* session, const char* file);
    bool OpenFileInEditor(ServerInfo* session, const char* file);
    std::string GetServerName(ServerInfo* session);
    std::string GetConnectionFolder(ServerInfo* session);

    // Outgoing events. A client whose send fails leaves its session.
    void SendCode(int clientId, PageCode code);
    void SendCodeToSession(ServerInfo* session);
    void Broadcast(const Json::Value& message, const std::vector<int>& clientIds);
    // The wire text of an outgoing message: compact JSON, members sorted, ends trimmed.
    static std::string WriteMessage(const Json::Value& message);

    // ---- Previews and targeting (GlimmoraServerPreview.cpp), called by the views ----
    // Each validates the session, builds its message under the session lock and sends it to
    // the session's pages after the lock is released; false for an unknown session or a node
    // that gives no message.
    bool PreviewCss(ServerInfo* session, const std::string& filePath, const css_node_tag* node);
    // Withdraws every preview of the file; the pages put back what its previews changed.
    bool PreviewCssRemove(ServerInfo* session, const std::string& file);
    bool CssRemove(ServerInfo* session, const std::string& filePath, const css_node_tag* node);
    bool EnableTargeting(ServerInfo* session, bool enabled);
    // The messages themselves. "path" and "file" from a session-relative path:
    // css\site\main.css gives /css/site/ and main.css, main.css gives / and main.css.
    static bool BuildPreviewMessage(const std::string& filePath, const css_node_tag* node,
                                    Json::Value& message);
    static bool BuildCssRemoveMessage(const std::string& filePath, const css_node_tag* node,
                                      Json::Value& message);
    static void SplitFilePath(const std::string& filePath, std::string& path, std::string& file);
    // "/" for an empty text, otherwise the text with '/' added at either end where it lacks one.
    static std::string MakeUrlFolder(const std::string& folder);

    // A counted reference to the session when it is in the session list, else null.
    SessionRef ValidateSession(ServerInfo* session);

    // comm::IWebSocketServer
    bool OnOpen(int connectionId) override;
    void OnClose(int connectionId) override;
    bool OnText(int connectionId, std::string& reply, std::wstring text) override;
    // The page's message as it arrived (UTF-8), without a wide copy of it.
    bool OnUtf8Text(int connectionId, std::string& reply, std::string text) override;
    void OnStop() override;

    // Text that came from a page, made fit to show in a question: control characters removed,
    // at most maxLength bytes (cut on a character boundary).
    static std::string SanitizeForPrompt(const std::string& text, size_t maxLength = 200);
    // The selector list at the start of text: cut before the first '{', '}', ';', '<', "/*" or
    // control character, trimmed, at most kMaxSheetPathLength bytes.
    static std::string CutToSelectorList(const std::string& text);
    // Whether a decoded, trimmed style-sheet path from a page may be used: bounded length, no
    // NUL or control character, no "." or ".." segment, no drive or absolute form.
    static bool IsAcceptableSheetPath(const std::string& path);
    // Whether a page whose handshake carried origin may act for the site (base, protocol).
    static bool OriginMatchesSite(const std::string& origin, const std::string& base,
                                  const std::string& protocol);

protected:
    // base::CThread: the worker.
    bool OnEvent(int index) override;
    bool OnTimeout() override;

private:
    using HandlerCall = std::function<void(CGlimmoraServerHandler*)>;

    void NotifyHandlers(const HandlerCall& call);
    SessionRef FindSession(const std::string& base, const std::string& protocol);
    SessionRef CreateSession(const std::string& base, const std::string& protocol);
    bool IsListed(const ServerInfo* session);
    // Adds the client to the session's list unless it is there (session lock, then server lock).
    void AddClient(ServerInfo* session, int clientId);
    SessionRef AppendSession(const std::string& base, const std::string& protocol,
                             std::unique_ptr<IFtpBase> link);
    int Ask(const ISessionPromptService::MessageBox& box);
    std::optional<ConnectionRecord> AskConnectionType(const std::string& siteName,
                                                      const std::optional<ConnectionRecord>& existing);
    // Whether pages opened from files may use the folder of siteBase: the user's kept answer, or
    // the user is asked (a question left unanswered refuses and is asked again next time).
    bool MayUseFileFolder(const std::string& siteBase, const std::string& protocol);
    // Sessions for pages, made or being made; called under the creation latch's mutex.
    size_t CountPageSessions();
    void DisposeSession(const SessionRef& session);

    // The events of a page (on its connection thread); each returns its error text.
    std::string Dispatch(int connectionId, const Json::Value& root);
    std::string HandleConnect(int connectionId, const Json::Value& context);
    std::string HandleEdit(const Json::Value& context, int connectionId);
    std::string HandleConfigureConnection(int connectionId);
    std::string HandleApplyFilter(int connectionId, const Json::Value& context);
    std::string HandleCreateRule(int connectionId, const Json::Value& context);
    std::string HandleClose(int connectionId);
    static bool AddUniqueString(std::vector<std::string>& list, const std::string& text);

    // The worker's passes over the pending connects.
    void ProcessRemoteConnect();
    void ProcessFileConnect();
    void ProcessSmbConnect();
    void RunPass(WorkerPass pass);
    void RemoteConnect(const PendingConnect& record, const SessionRef& session);
    void FileConnect(const PendingConnect& record, const SessionRef& session);
    void SmbConnect(const PendingConnect& record, const SessionRef& session);
    // The session's link to the server that the record names, made (and logged in) when the
    // session has none or one to another server; null when that fails.
    std::shared_ptr<IFtpBase> LinkFor(const SessionRef& session, const ConnectionRecord& conn);
    bool DownloadRemoteFiles(const std::string& root, const SessionRef& session, const ConnectionRecord& conn,
                             const PendingConnect& record);
    ConnectCheck CheckConnectFiles(const std::string& root, const ConnectionRecord& conn,
                                   const SessionRef& session, const PendingConnect& record);
    bool WatchConnectFiles(const std::string& root, const PendingConnect& record, const SessionRef& session);
    static void OnFileChangedCallback(const std::string& folder, const std::string& name, void* context);
    void OnFileChanged(const std::string& folder, const std::string& name, ServerInfo* session);

    bool SendFrame(int clientId, const std::string& text);
    // Builds a message under the session lock and sends it to the session's pages after it.
    bool BroadcastToSession(ServerInfo* session, const std::function<bool(Json::Value&)>& build);

    CConnectionTypeManager m_connections;
    comm::CWebSocketServer m_webSocket;
    PendingConnectQueue m_pending;
    std::list<SessionRef> m_sessions;  // in creation order
    int m_port = kDefaultPort;
    std::vector<CGlimmoraServerHandler*> m_handlers;
    std::list<SessionRef> m_retired;

    mutable std::shared_mutex m_handlerLock;  // shared while handlers are called

    // Sites whose session is being created (base, protocol), guarded by m_createMutex.
    std::mutex m_createMutex;
    std::condition_variable m_createCv;
    std::set<std::pair<std::string, std::string>> m_creating;

    ISessionPromptService* m_prompts;
    LinkFactory m_linkFactory;
    FileOpener m_fileOpener;
    base::CEvent m_stopEvent;  // set while the server stops: long transfers end
    int m_reapIntervalMs = kReapIntervalMs;
    int m_watcherDelayMs = 1000;
};
