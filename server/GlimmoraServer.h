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
// This class is the front: its parts do the work. SessionList keeps the sessions under the
// server lock (the CLockable part); SessionJoin finds or makes a site's session; SessionWorker
// runs the worker's passes; SessionFileChanges follows a changed file to the site's server and
// the pages; PageEvents answers what pages send (PageInput checks it); PageMessages builds what
// they receive; SessionQuestions asks the user.
//
// Locks: a session's own lock (ServerInfo::Use) guards its files, folder map and link. A thread
// that holds a session lock may take the server lock, never the other way round. Sessions are
// shared: every lookup hands out a counted reference taken under the server lock, so a session
// found is never freed under its user; a removed session is deleted only once idle. No lock is
// held while a question to the user waits.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "core/base/Event.h"
#include "core/base/Lockable.h"
#include "core/base/Thread.h"
#include "core/comm/WebSocketServer.h"
#include "css/CssRuleIndex.h"
#include "server/ConnectionTypeManager.h"
#include "server/PageEvents.h"
#include "server/PageMessages.h"
#include "server/SessionFileChanges.h"
#include "server/sessions/PendingConnectQueue.h"
#include "server/sessions/ServerInfo.h"
#include "server/sessions/SessionCodes.h"
#include "server/sessions/SessionJoin.h"
#include "server/sessions/SessionList.h"
#include "server/sessions/SessionPromptService.h"
#include "server/sessions/SessionQuestions.h"
#include "server/sessions/SessionWorker.h"

namespace Json {
class Value;
}

class IFtpBase;
struct css_node_tag;
class CGlimmoraServerHandler;

class CGlimmoraServer : public comm::IWebSocketServer, public base::CThread, public base::CLockable {
public:
    // The client id that handlers receive for the session of files opened on this computer.
    static constexpr int LocalClientId = 16777120;
    static constexpr int kDefaultPort = 2525;
    static constexpr int kReapIntervalMs = 10000;
    static constexpr size_t kMaxSessions = SessionJoin::kMaxSessions;

    using ServerInfo = ::ServerInfo;
    using SessionRef = ::SessionRef;

    // Creates the link of a remote site for a record's protocol code (null: none).
    using LinkFactory = SessionLinkFactory;
    // Opens a local file with the application the desktop associates with it.
    using FileOpener = std::function<bool(const std::string& path)>;

    // The link for a record's protocol code; null for an unknown code.
    std::unique_ptr<IFtpBase> CreateLink(int protocol);
    // Opens the file with the application the desktop associates with it; false (and the
    // reason logged) when none is set for its type or it could not be started.
    static bool OpenWithDesktop(const std::string& path);

    // prompts is not owned and must outlive the server; null answers every question with cancel.
    explicit CGlimmoraServer(ISessionPromptService* prompts = nullptr);
    ~CGlimmoraServer() override;

    void SetPromptService(ISessionPromptService* prompts) { m_questions.SetPromptService(prompts); }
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
    SessionQuestions& GetQuestions() { return m_questions; }
    comm::CWebSocketServer& GetWebSocketServer() { return m_webSocket; }
    PendingConnectQueue& GetPendingConnects() { return m_pending; }
    // The worker runs no pass and no connect waits for it (for tests).
    bool IsWorkerIdle() const { return m_worker.IsIdle(); }

    // Lifecycle. Start stops first, starts the worker and the listener, tells the handlers
    // and returns whether the listener runs. Stop is safe when nothing runs.
    bool Start();
    void Stop();
    void CloseAllSessions();
    void ReapRetiredSessions();
    // Ends a session: its pages are told to disconnect and closed, the handlers are told, and
    // the session is deleted once idle. False for a session that is not in the list.
    bool RemoveSession(SessionId session);

    SessionRef FindSessionOfClient(int clientId);
    void RemoveClient(int clientId);
    void NotifyClientJoined(const SessionRef& session, int clientId);
    // The site's session, created when there is none (which may ask the user); null when the
    // user cancelled. base and protocol are already normalised; pageId: the page that asks (its
    // questions are withdrawn when it goes).
    SessionRef FindOrCreateSession(const std::string& base, const std::string& protocol,
                                   int pageId = SessionQuestions::kNoPage);
    // Sessions in list order (for the views and tests).
    std::vector<SessionRef> GetSessions();

    // Handlers: not owned; a handler removes itself before it is destroyed. RemoveHandler waits for
    // calls in progress, so neither may be called from inside a notification.
    void AddHandler(CGlimmoraServerHandler* handler);
    void RemoveHandler(CGlimmoraServerHandler* handler);

    // Queries and local files. Each looks the session up once by its id and returns its failure
    // value (0, "" or false) for one that is not in the list.
    int OpenLocalFile(const char* path);
    int GetSessionFiles(SessionId session, std::vector<std::string>& files);
    std::string GetLocalFilePath(SessionId session, const char* file);
    // A session and its name of one of its style sheets.
    struct SessionFile {
        SessionRef session;
        std::string file;
    };
    // The listed sessions that show the local file localPath: each with every name of its style
    // sheets whose local path (GetLocalFilePath) is localPath. Empty for an empty path.
    std::vector<SessionFile> FindSessionsShowingFile(const std::string& localPath);
    bool OpenFileInEditor(SessionId session, const char* file);
    std::string GetServerName(SessionId session);
    std::string GetConnectionFolder(SessionId session);
    // The folder on this computer under which the session's files lie: "/" for the files opened
    // on this computer, which are mapped by their absolute folder.
    std::string GetSessionFolder(SessionId session);
    // Whether the session holds the files opened on this computer rather than a site's pages.
    bool IsLocalSession(SessionId session);

    // Outgoing events. A client whose send fails leaves its session.
    void SendCode(int clientId, PageCode code);
    void SendCodeToSession(const SessionRef& session);
    void Broadcast(const Json::Value& message, const std::vector<int>& clientIds);

    // The sessions a change of session's file reaches, from one look at the session list: the
    // session itself with filePath first, then every other listed session with its name of the
    // same local file. Empty for a session that is not listed. The references are for the one
    // change the caller makes now; they are not kept.
    std::vector<SessionFile> SessionsShowing(SessionId session, const std::string& filePath);
    // Previews, called by the views for a session file that SessionsShowing has just resolved: no
    // further look at the session list. Each builds its message under the session lock and sends
    // it to the session's pages after the lock is released; false for no session or a node that
    // gives no message.
    // Pages opened from files also get the document's whole text, once for each shape of its
    // rules (SheetShape), and patch their copy with the rule alone in between.
    // facts, when given, are those of the node's document as it stands (ReadSheet). standIn, when
    // given, is read in place of its node of the document: a declaration being typed is shown as
    // typed, the document left as it is.
    bool PreviewCss(const SessionFile& shown, const css_node_tag* node,
                    const CssRuleIndex* facts = nullptr, const CssStandIn* standIn = nullptr);
    // PreviewCss of each node in turn, all nodes of one document that does not change meanwhile:
    // the document is walked for the rules' indexes and its shape once for them all.
    bool PreviewCssRules(const SessionFile& shown, const std::vector<const css_node_tag*>& nodes);
    // The facts of the node's document that previews of it share, counted as walks.
    CssRuleIndex ReadSheet(const css_node_tag* node);
    // Withdraws every preview of the file; the pages put back what its previews changed.
    bool PreviewCssRemove(const SessionFile& shown);
    bool CssRemove(const SessionFile& shown, const css_node_tag* node);
    bool EnableTargeting(SessionId session, bool enabled);
    // A counted reference to the session when it is in the session list, else null.
    SessionRef ValidateSession(ServerInfo* session);
    // The listed session with the id (ServerInfo::id), else null.
    SessionRef FindSession(SessionId sessionId);

    // comm::IWebSocketServer
    bool OnOpen(int connectionId) override;
    void OnClose(int connectionId) override;
    bool OnText(int connectionId, std::string& reply, std::wstring text) override;
    // The page's message as it arrived (UTF-8), without a wide copy of it.
    bool OnUtf8Text(int connectionId, std::string& reply, std::string text) override;
    void OnStop() override;

    // The watcher's report that a watched copy changed (on the watcher's thread).
    void OnFileChanged(const std::string& folder, const std::string& name, ServerInfo* session);

protected:
    // base::CThread: the worker.
    bool OnEvent(int index) override;
    bool OnTimeout() override;

private:
    // Tests read what previews cost through it (tests/support/ServerCounters.h).
    friend struct ServerCounters;

    using HandlerCall = std::function<void(CGlimmoraServerHandler*)>;

    void NotifyHandlers(const HandlerCall& call);
    // Whether the page's connection is open and its page has not closed it.
    bool IsPageConnected(int connectionId);
    SessionRef MakeSession(const std::string& siteBase, const std::string& protocol,
                           std::unique_ptr<IFtpBase> link);
    void DisposeSession(const SessionRef& session);
    // Opens the session's file with the application the desktop associates with it.
    bool OpenInEditor(const SessionRef& session, const std::string& file);
    // The session's local path of a session file; "" when unknown. Session lock held.
    static std::string MappedPath(ServerInfo::Fields& fields, const std::string& file);

    static void OnFileChangedCallback(const std::string& folder, const std::string& name, void* context);
    bool SendFrame(int clientId, const std::string& text);
    // Builds a message under the session lock and sends it to the session's pages after it.
    bool BroadcastToSession(const SessionRef& session, const std::function<bool(Json::Value&)>& build);
    // PreviewCss over a listed session; facts, when given, are those of the node's document.
    bool PreviewInSession(const SessionRef& session, const std::string& filePath, const css_node_tag* node,
                          const CssRuleIndex* facts, const CssStandIn* standIn = nullptr);
    // Queues the message for each client; the ids whose send failed.
    std::vector<int> SendToClients(const Json::Value& message, const std::vector<int>& clientIds);
    void DropFailedClients(const std::vector<int>& failed);
    // Sends the message (a file change or a withdrawal) and forgets that its clients hold a copy
    // of the file it names, both under the copies' lock.
    void BroadcastDroppingCopies(const Json::Value& message, const std::vector<int>& clientIds);
    void ForgetSheetCopies(int clientId);

    CConnectionTypeManager m_connections;
    comm::CWebSocketServer m_webSocket;
    PendingConnectQueue m_pending;
    SessionList m_sessions;
    int m_port = kDefaultPort;
    std::vector<CGlimmoraServerHandler*> m_handlers;
    mutable std::shared_mutex m_handlerLock;  // shared while handlers are called
    // The pages opened from files that show their copy of a sheet, by client id and "/" path
    // file, with the shape of the sheet they were sent: a preview of a sheet of that shape sends
    // them the rule alone, which they patch into their copy; the others get the whole sheet.
    std::mutex m_sheetCopyLock;
    std::map<std::pair<int, std::string>, uint64_t> m_sheetCopies;
    std::atomic<uint64_t> m_sheetWalks{0};  // how many times previews walked a whole document

    SessionQuestions m_questions;
    LinkFactory m_linkFactory;
    FileOpener m_fileOpener;
    base::CEvent m_stopEvent;  // set while the server stops: long transfers end
    int m_reapIntervalMs = kReapIntervalMs;
    int m_watcherDelayMs = 1000;
    SessionJoin m_join;
    SessionWorker m_worker;
    SessionFileChanges m_fileChanges;
    PageEvents m_pageEvents;
};
