/*
 * Ties the page WebSocket server to sessions, connection records, user questions, a worker thread
 * and file watchers. The constructor hands each part callbacks that lead back here for sending
 * codes, signalling worker passes, creating sessions and notifying handlers. Page text enters
 * through OnText or OnUtf8Text and is answered by m_pageEvents. Thread events run worker passes,
 * and time-outs reap retired sessions. Watchers report changes through OnFileChangedCallback.
 * Outgoing messages go through SendToClients, and a page whose send fails is removed from its
 * session. Three kinds of lock are used: a shared mutex for handlers, a Use per session, and
 * m_sheetCopyLock for sheet copies.
 */
#include "server/GlimmoraServer.h"

#include <json/json.h>
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>

#include "core/base/FailureLog.h"
#include "core/base/PathHelpers.h"
#include "core/base/StringHelpers.h"
#include "core/comm/DataBuffer.h"
#include "core/remote/Ftp.h"
#include "core/remote/FtpSSH.h"
#include "core/remote/FtpSSL.h"
#include "platform/DesktopOpener.h"
#include "server/GlimmoraServerHandler.h"
#include "server/PageInput.h"
#include "server/PageMessages.h"

namespace {

const char* const kShutdownReason = "Requested shutdown";
const char* const kLogSource = "session server";
// Pages send small messages; at this size every page may send its largest at once.
constexpr uint64_t kMaxPageMessage = 1u << 20;

// An empty path is rejected without calling stat; directories and other non-regular files give
// false.
bool IsRegularFile(const std::string& path) {
    struct stat info;
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The session file without its leading separators.
std::string StripLeadingSeparators(const char* file) {
    // Null is read as an empty name.
    std::string text = file ? file : "";
    const size_t first = text.find_first_not_of("/\\");
    // "//a/b.css" gives "a/b.css"; a name made only of separators gives "".
    text.erase(0, first == std::string::npos ? text.size() : first);
    return text;
}

// One frame for all the pages it goes to: each page's queue holds the same block.
std::shared_ptr<const comm::CDataBuffer> SharedFrame(const std::string& text) {
    // The frame is encoded once and shared as const, so sending to many pages neither copies nor
    // re-encodes it.
    auto frame = std::make_shared<comm::CDataBuffer>();
    comm::CWebSocketServer::WriteTextFrame(*frame, text);
    return frame;
}

}  // namespace

// The lambdas capture this and reach back into the server: to create sessions and links, send
// codes, signal worker passes and notify handlers. m_fileOpener starts as OpenWithDesktop.
CGlimmoraServer::CGlimmoraServer(ISessionPromptService* prompts)
    : m_webSocket(this),
      m_sessions(*this),
      m_questions(m_connections, prompts),
      m_linkFactory([this](int protocol) { return CreateLink(protocol); }),
      m_fileOpener(&CGlimmoraServer::OpenWithDesktop),
      m_join(
          m_sessions, m_connections, m_questions, m_linkFactory,
          [this](const std::string& siteBase, const std::string& protocol, std::unique_ptr<IFtpBase> link) {
              return MakeSession(siteBase, protocol, std::move(link));
          }),
      m_worker(m_sessions, m_pending, m_connections, m_questions, m_linkFactory, m_stopEvent,
               {[this](int clientId, PageCode code) { SendCode(clientId, code); },
                [this](WorkerPass pass) { SignalEvent(PassEvent(pass)); }}),
      m_fileChanges(m_sessions, m_connections, m_questions,
                    {[this](const SessionRef& session, const SessionFileChanges::Change& change) {
                         NotifyHandlers([&](CGlimmoraServerHandler* h) {
                             h->OnFileModified(session, change.full.c_str(), change.relative.c_str());
                         });
                     },
                     [this](const SessionRef& session, const SessionFileChanges::Change& change) {
                         NotifyHandlers([&](CGlimmoraServerHandler* h) {
                             h->OnUploadFailed(session, change.full.c_str(), change.relative.c_str());
                         });
                     },
                     [this](const Json::Value& message, const std::vector<int>& clients) {
                         BroadcastDroppingCopies(message, clients);
                     }}),
      m_pageEvents(
          m_sessions, m_pending, m_connections, m_questions, m_webSocket,
          {[this](const std::string& siteBase, const std::string& protocol, int pageId) {
               return FindOrCreateSession(siteBase, protocol, pageId);
           },
           [this](int clientId, PageCode code) { SendCode(clientId, code); },
           [this](WorkerPass pass) { SignalEvent(PassEvent(pass)); },
           [this](const SessionRef& session, int clientId) { NotifyClientJoined(session, clientId); },
           [this](const SessionRef& session, const std::string& file) { return OpenInEditor(session, file); },
           [this](const SessionRef& session, const std::string& text) {
               NotifyHandlers([&](CGlimmoraServerHandler* h) { h->OnApplyFilter(session, text.c_str()); });
           },
           [this](const SessionRef& session, const std::string& text) {
               NotifyHandlers([&](CGlimmoraServerHandler* h) { h->OnCreateRule(session, text.c_str()); });
           }}) {
    // Messages over this size are not accepted from pages.
    m_webSocket.SetMaxMessageSize(kMaxPageMessage);
    // Lets the question service find out whether the page that asked is still connected.
    m_questions.SetPageCheck([this](int connectionId) { return IsPageConnected(connectionId); });
}

// A missing listener or an unknown connection gives socket -1, which counts as not connected.
bool CGlimmoraServer::IsPageConnected(int connectionId) {
    comm::CCommServerSocketBase* listener = m_webSocket.GetServer();
    const int socket = listener ? listener->GetClientSocket(connectionId) : -1;
    if (socket < 0)
        return false;
    // Looked at without reading: what the page sent waits for its own thread.
    pollfd watched{socket, POLLRDHUP, 0};
    // poll with a zero time-out does not block. If poll itself fails, the page is taken as still
    // connected rather than dropped.
    if (::poll(&watched, 1, 0) < 0)
        return true;
    // A peer hang-up, a hang-up, an error or an invalid descriptor each count as gone.
    return (watched.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) == 0;
}

CGlimmoraServer::~CGlimmoraServer() {
    // Stop comes first, so no connection thread or worker can hand out a session while the rest
    // are disposed.
    Stop();
    // Nothing runs any more: free what the shutdown sequence left without telling anyone.
    for (const SessionRef& session : m_sessions.TakeEverything())
        DisposeSession(session);
}

// ---- Links and files of the desktop ----

std::unique_ptr<IFtpBase> CGlimmoraServer::CreateLink(int protocol) {
    // Unknown protocol codes give no link.
    switch (protocol) {
        case ConnectionRecord::kProtocolFtp:
            return std::make_unique<CFtp>();
        case ConnectionRecord::kProtocolFtpsImplicit:
        case ConnectionRecord::kProtocolFtpsExplicit: {
            std::unique_ptr<CFtpBaseSSL> link;
            if (protocol == ConnectionRecord::kProtocolFtpsImplicit)
                link = std::make_unique<CFtpImplictSSL>();
            else
                link = std::make_unique<CFtpExplictSSL>();
            // FTPS links get the shared prompt service.
            link->SetPromptService(m_questions.GetPromptService());  // asks about untrusted certificates
            return link;
        }
        case ConnectionRecord::kProtocolSftp: {
            auto link = std::make_unique<CFtpSSH>();
            link->SetPromptService(m_questions.GetPromptService());  // asks about hosts not yet known
            return link;
        }
        default:
            return nullptr;
    }
}

// Any result other than kOpened is logged with the platform's reason and gives false.
bool CGlimmoraServer::OpenWithDesktop(const std::string& path) {
    std::string reason;
    if (platform::OpenWithDefaultApplication(path, reason) == platform::OpenResult::kOpened)
        return true;
    base::LogFailure(kLogSource, "cannot open " + path + " for editing", reason);
    return false;
}

// ---- Lifecycle ----

int CGlimmoraServer::GetListenPort() {
    return m_webSocket.GetServer()->GetPort();
}

bool CGlimmoraServer::Start() {
    // Stop runs first, so Start also serves as a restart.
    Stop();
    // Resume undoes the CancelAll done by Stop, and the stop event is reset before the worker
    // thread starts, so new questions and links are not cancelled at once.
    m_questions.Resume();
    m_stopEvent.Reset();
    // kWorkerPassCount is also the range of indices OnEvent accepts.
    base::CThread::Start(kWorkerPassCount, m_reapIntervalMs);
    const bool listening = m_webSocket.GetServer()->Start(m_port);
    if (!listening)
        base::LogFailure(kLogSource, "cannot listen for pages on port " + std::to_string(m_port));
    // Handlers are told even when listening failed, with false.
    NotifyHandlers([listening](CGlimmoraServerHandler* h) { h->OnServerStarted(listening); });
    return listening;
}

void CGlimmoraServer::Stop() {
    // Questions that wait would keep connection threads and the worker from ending; they stay
    // cancelled until the next Start.
    m_questions.CancelAll();
    // Links receive this event in MakeSession, so setting it reaches transfers still running.
    m_stopEvent.Set();
    if (m_webSocket.GetServer()->IsRunning())
        m_webSocket.GetServer()->Stop();  // reaches OnStop
    base::CThread::Stop();
}

CGlimmoraServer::SessionRef CGlimmoraServer::MakeSession(const std::string& siteBase,
                                                         const std::string& protocol,
                                                         std::unique_ptr<IFtpBase> link) {
    // The Use is held while the watcher and link are installed.
    auto session = std::make_shared<ServerInfo>(protocol, siteBase, &m_webSocket, this);
    ServerInfo::Use use(*session);
    use->watcher = std::make_unique<base::CFileChangeWatcher>(m_watcherDelayMs);
    // The watcher gets the raw session pointer as its context; OnFileChangedCallback uses it to
    // reach back to this server.
    use->watcher->Start(&CGlimmoraServer::OnFileChangedCallback, session.get());
    if (link)
        link->SetCancelEvent(&m_stopEvent);
    use->link = std::move(link);
    return session;
}

// Waits until no one uses the session, then releases its links.
void CGlimmoraServer::DisposeSession(const SessionRef& session) {
    session->WaitIdle();
    session->ReleaseLinks();
}

void CGlimmoraServer::ReapRetiredSessions() {
    // Waits happen without the server lock, so a user of a retired session that asks for the
    // server lock can finish.
    for (const SessionRef& session : m_sessions.TakeRetired())
        DisposeSession(session);
}

void CGlimmoraServer::CloseAllSessions() {
    // The sessions' users must not wait for the user while their sessions end.
    m_questions.CancelAll();
    std::vector<int> clients;
    // Pages are collected and handlers told inside TakeAll. Disposal and page closing follow after
    // it returns.
    const std::list<SessionRef> sessions = m_sessions.TakeAll([&](const SessionRef& session) {
        for (int id : session->Clients()) {
            clients.push_back(id);
            NotifyHandlers([&](CGlimmoraServerHandler* h) { h->OnClientLeft(session, id); });
        }
        NotifyHandlers([&](CGlimmoraServerHandler* h) { h->OnSessionRemoved(session); });
    });
    for (const SessionRef& session : sessions)
        DisposeSession(session);
    for (int id : clients)
        m_webSocket.Close(id, 1000, std::string(kShutdownReason));
}

bool CGlimmoraServer::RemoveSession(SessionId sessionId) {
    // Returns false for an unknown id.
    SessionRef session = FindSession(sessionId);
    if (!session)
        return false;
    ServerInfo::Use use(*session);
    // The Use is held while the disconnect code goes out and the session is retired. Disposal is
    // left to ReapRetiredSessions on a later time-out.
    SendCodeToSession(session);
    return m_sessions.Retire(session, [&] {
        // A local session has no pages, only LocalClientId, so only that one is reported as
        // leaving.
        if (session->protocol == "local") {
            NotifyHandlers([&](CGlimmoraServerHandler* h) { h->OnClientLeft(session, LocalClientId); });
        } else {
            const std::vector<int> clients = session->Clients();
            for (int id : clients)
                NotifyHandlers([&](CGlimmoraServerHandler* h) { h->OnClientLeft(session, id); });
            // Queued for each page's own thread: a page that does not read holds nothing up.
            for (int id : clients)
                m_webSocket.Close(id, 1000, std::string(kShutdownReason));
        }
        NotifyHandlers([&](CGlimmoraServerHandler* h) { h->OnSessionRemoved(session); });
    });
}

// ---- Sessions and clients ----

CGlimmoraServer::SessionRef CGlimmoraServer::ValidateSession(ServerInfo* pointer) {
    return m_sessions.Validate(pointer);
}

CGlimmoraServer::SessionRef CGlimmoraServer::FindSession(SessionId sessionId) {
    return m_sessions.FindById(sessionId);
}

std::vector<CGlimmoraServer::SessionRef> CGlimmoraServer::GetSessions() {
    return m_sessions.Snapshot();
}

CGlimmoraServer::SessionRef CGlimmoraServer::FindSessionOfClient(int clientId) {
    return m_sessions.FindOfClient(clientId);
}

CGlimmoraServer::SessionRef CGlimmoraServer::FindOrCreateSession(const std::string& siteBase,
                                                                 const std::string& protocol, int pageId) {
    return m_join.FindOrCreate(siteBase, protocol, pageId);
}

void CGlimmoraServer::RemoveClient(int clientId) {
    SessionRef session = FindSessionOfClient(clientId);
    if (!session)
        return;
    // The session's use keeps two removals of one client from both telling the handlers.
    ServerInfo::Use use(*session);
    // A second removal of the same client stops here once the first has erased it.
    if (!session->HasClient(clientId))
        return;
    NotifyHandlers([&](CGlimmoraServerHandler* h) { h->OnClientLeft(session, clientId); });
    session->EraseClient(clientId);
    // The sheet copies are forgotten after the session lock's scope; ForgetSheetCopies takes
    // m_sheetCopyLock itself.
    ForgetSheetCopies(clientId);
}

void CGlimmoraServer::NotifyClientJoined(const SessionRef& session, int clientId) {
    ServerInfo::Use use(*session);
    NotifyHandlers([&](CGlimmoraServerHandler* h) { h->OnClientJoined(session, clientId); });
}

// ---- Handlers ----

void CGlimmoraServer::AddHandler(CGlimmoraServerHandler* handler) {
    std::unique_lock<std::shared_mutex> lock(m_handlerLock);
    // Null and duplicate handlers are ignored, so each handler is called once per event.
    if (handler && std::find(m_handlers.begin(), m_handlers.end(), handler) == m_handlers.end())
        m_handlers.push_back(handler);
}

void CGlimmoraServer::RemoveHandler(CGlimmoraServerHandler* handler) {
    // Waits for calls in progress, so the handler may be destroyed once this returns.
    std::unique_lock<std::shared_mutex> lock(m_handlerLock);
    // Removing a handler that is not registered does nothing.
    m_handlers.erase(std::remove(m_handlers.begin(), m_handlers.end(), handler), m_handlers.end());
}

void CGlimmoraServer::NotifyHandlers(const HandlerCall& call) {
    // A shared lock, so notifications may run at the same time. A handler must not call AddHandler
    // or RemoveHandler from inside a call, because the exclusive lock would wait on this one.
    std::shared_lock<std::shared_mutex> lock(m_handlerLock);
    for (CGlimmoraServerHandler* handler : m_handlers)
        call(handler);
}

// ---- Queries and local files ----

std::string CGlimmoraServer::MappedPath(ServerInfo::Fields& fields, const std::string& text) {
    // Returns "" when the path is not accepted as a sheet path, or when its folder has no local
    // mapping. Otherwise it returns the mapped folder followed by the file name.
    if (!PageInput::IsAcceptableSheetPath(text))
        return "";
    std::string folder;
    if (!fields.FindLocalPath(base::GetFolderPart(text), folder))
        return "";
    return folder + base::GetFileNamePart(text);
}

int CGlimmoraServer::OpenLocalFile(const char* path) {
    // Null or empty gives 0.
    if (!path || !*path)
        return 0;
    std::string folder = base::GetFolderPart(path);
    const std::string name = base::GetFileNamePart(path);
    // A relative folder such as "./css/" first loses its leading "./" parts, then gets the current
    // folder put in front.
    if (folder.empty() || folder[0] != '/') {
        while (folder.compare(0, 2, "./") == 0)
            folder.erase(0, 2);
        folder = base::GetCurrentFolder() + folder;
    }
    base::NormalizePath(folder);
    const std::string full = folder + name;
    // Gives 0 when there is no file name or the path is not a regular file.
    if (name.empty() || !IsRegularFile(full))
        return 0;
    // Every local file shares the one session "Computer" with protocol "local".
    SessionRef session = FindOrCreateSession("Computer", "local");
    if (!session)
        return 0;
    ServerInfo::Use use(*session);
    // Only a file new to the session is mapped to its own folder, watched and reported; a repeat
    // still returns 1.
    if (PageEvents::AddUniqueString(use->files, full)) {
        use->MapFile(folder, folder);
        if (use->watcher)
            use->watcher->AddFile(name, folder);
        NotifyClientJoined(session, LocalClientId);
    }
    return 1;
}

int CGlimmoraServer::GetSessionFiles(SessionId sessionId, std::vector<std::string>& files) {
    SessionRef session = FindSession(sessionId);
    if (!session)
        return 0;
    // The list is copied while the session is in use.
    files = ServerInfo::Use(*session)->files;
    return static_cast<int>(files.size());
}

std::string CGlimmoraServer::GetLocalFilePath(SessionId sessionId, const char* file) {
    // The separators are stripped so the name can be matched against the session's folder mapping.
    const std::string text = StripLeadingSeparators(file);
    SessionRef session = FindSession(sessionId);
    if (!session)
        return "";
    return MappedPath(*ServerInfo::Use(*session), text);
}

std::vector<CGlimmoraServer::SessionFile> CGlimmoraServer::FindSessionsShowingFile(
    const std::string& localPath) {
    std::vector<SessionFile> found;
    if (localPath.empty())
        return found;
    // The server lock only for the snapshot: each session's lock is taken after it.
    for (const SessionRef& session : GetSessions()) {
        ServerInfo::Use use(*session);
        for (const std::string& file : use->files)
            if (MappedPath(*use, StripLeadingSeparators(file.c_str())) == localPath)
                found.push_back({session, file});
    }
    return found;
}

bool CGlimmoraServer::OpenFileInEditor(SessionId sessionId, const char* file) {
    SessionRef session = FindSession(sessionId);
    return session && OpenInEditor(session, file);
}

bool CGlimmoraServer::OpenInEditor(const SessionRef& session, const std::string& file) {
    const std::string text = StripLeadingSeparators(file.c_str());
    // Only ".css" files are opened, and only when they map to an existing regular file.
    if (base::GetFileExtension(text) != "css")
        return false;
    const std::string local = MappedPath(*ServerInfo::Use(*session), text);
    if (!IsRegularFile(local))
        return false;
    // An empty opener gives false.
    return m_fileOpener && m_fileOpener(local);
}

std::string CGlimmoraServer::GetServerName(SessionId sessionId) {
    SessionRef session = FindSession(sessionId);
    return session ? session->base : "";
}

std::string CGlimmoraServer::GetConnectionFolder(SessionId sessionId) {
    SessionRef session = FindSession(sessionId);
    if (!session)
        return "";
    // The record is found by the session's base name, so a session without a record gives "".
    const std::optional<ConnectionRecord> record = m_connections.FindConnection(session->base);
    return record ? record->base_dir : "";
}

std::string CGlimmoraServer::GetSessionFolder(SessionId sessionId) {
    SessionRef session = FindSession(sessionId);
    if (!session)
        return "";
    // Files opened on this computer are mapped by their absolute folder.
    if (session->protocol == "local")
        return "/";
    return ServerInfo::Use(*session)->localRoot;
}

bool CGlimmoraServer::IsLocalSession(SessionId sessionId) {
    SessionRef session = FindSession(sessionId);
    return session && session->protocol == "local";
}

// ---- Outgoing events ----

bool CGlimmoraServer::SendFrame(int clientId, const std::string& text) {
    comm::CDataBuffer frame;
    comm::CWebSocketServer::WriteTextFrame(frame, text);
    // Encoded anew for one page, unlike the shared frames of broadcasts.
    return m_webSocket.SendBuffer(clientId, frame);
}

void CGlimmoraServer::SendCode(int clientId, PageCode code) {
    SessionRef session = FindSessionOfClient(clientId);
    if (!session)
        return;
    bool sent;
    {
        ServerInfo::Use use(*session);
        // The session is used only while sending. RemoveClient takes its own Use, so it runs after
        // this block.
        sent = SendFrame(clientId, PageMessages::Write(PageMessages::Code(code)));
    }
    if (!sent) {
        base::LogFailure(kLogSource, "a code to page " + std::to_string(clientId) + " could not be sent",
                         "the page leaves its session");
        RemoveClient(clientId);
    }
}

void CGlimmoraServer::SendCodeToSession(const SessionRef& session) {
    if (!session)
        return;
    // Every page of the session gets the disconnect code; pages that fail are dropped.
    Broadcast(PageMessages::Code(PageCode::kDisconnect), session->Clients());
}

void CGlimmoraServer::Broadcast(const Json::Value& message, const std::vector<int>& clientIds) {
    DropFailedClients(SendToClients(message, clientIds));
}

std::vector<int> CGlimmoraServer::SendToClients(const Json::Value& message,
                                                const std::vector<int>& clientIds) {
    std::vector<int> failed;
    // With no pages, the message is not encoded at all.
    if (clientIds.empty())
        return failed;
    const auto frame = SharedFrame(PageMessages::Write(message));
    for (int id : clientIds)
        if (!m_webSocket.SendBuffer(id, frame))
            failed.push_back(id);
    return failed;
}

void CGlimmoraServer::DropFailedClients(const std::vector<int>& failed) {
    // Each failed page is logged and leaves its session.
    for (int id : failed) {
        base::LogFailure(kLogSource, "a message to page " + std::to_string(id) + " could not be sent",
                         "the page leaves its session");
        RemoveClient(id);
    }
}

namespace {

// "/" path file of the sheet a page message names.
std::string SheetKey(const Json::Value& context) {
    // {"path":"css/","file":"a.css"} gives "css/a.css". Without "path", the file is split into
    // folder and name instead.
    std::string path = context["path"].asString(), file = context["file"].asString();
    if (!context.isMember("path"))
        PageMessages::SplitFilePath(context["file"].asString(), path, file);
    return path + file;
}

}  // namespace

void CGlimmoraServer::BroadcastDroppingCopies(const Json::Value& message, const std::vector<int>& clientIds) {
    std::vector<int> failed;
    {
        // The pages drop their copy once this message reaches them; a preview queued after it
        // carries the whole sheet again.
        std::lock_guard<std::mutex> lock(m_sheetCopyLock);
        // Sending and erasing happen under one lock, so no preview can record a copy between them.
        failed = SendToClients(message, clientIds);
        const std::string key = SheetKey(message["context"]);
        for (int id : clientIds)
            m_sheetCopies.erase({id, key});
    }
    // Failures are dropped after the lock is released, because RemoveClient reaches
    // ForgetSheetCopies, which locks the same mutex.
    DropFailedClients(failed);
}

void CGlimmoraServer::ForgetSheetCopies(int clientId) {
    std::lock_guard<std::mutex> lock(m_sheetCopyLock);
    // Keys are ordered by client first. The range from {7, ""} up to {8, ""} therefore holds every
    // sheet of client 7.
    m_sheetCopies.erase(m_sheetCopies.lower_bound({clientId, std::string()}),
                        m_sheetCopies.lower_bound({clientId + 1, std::string()}));
}

bool CGlimmoraServer::BroadcastToSession(const SessionRef& session,
                                         const std::function<bool(Json::Value&)>& build) {
    Json::Value message;
    std::vector<int> clients;
    {
        ServerInfo::Use use(*session);
        // The message is built while the session is in use. A build that gives false sends nothing
        // and returns false.
        if (!build(message))
            return false;
        clients = session->Clients();
    }
    // Sent after the session is released, so the failing pages that get removed can take its Use.
    Broadcast(message, clients);
    return true;
}

CssRuleIndex CGlimmoraServer::ReadSheet(const css_node_tag* node) {
    // Reading with the shape counts as two walks of the sheet.
    m_sheetWalks += 2;
    return CssRuleIndex::Read(std::vector<const css_node_tag*>{node}, true);
}

bool CGlimmoraServer::PreviewCssRules(const SessionFile& shown,
                                      const std::vector<const css_node_tag*>& nodes) {
    if (!shown.session || nodes.empty())
        return false;
    // Only pages opened from files keep copies of the sheet by its shape.
    const bool withShape = shown.session->protocol != "http" && shown.session->protocol != "https";
    // The index is read once for all the nodes.
    const CssRuleIndex facts = CssRuleIndex::Read(nodes, withShape);
    m_sheetWalks += withShape ? 2 : 1;
    bool sent = false;
    for (const css_node_tag* node : nodes)
        sent = PreviewInSession(shown.session, shown.file, node, &facts) || sent;
    return sent;
}

bool CGlimmoraServer::PreviewCss(const SessionFile& shown, const css_node_tag* node,
                                 const CssRuleIndex* facts, const CssStandIn* standIn) {
    return shown.session && PreviewInSession(shown.session, shown.file, node, facts, standIn);
}

bool CGlimmoraServer::PreviewInSession(const SessionRef& session, const std::string& filePath,
                                       const css_node_tag* node, const CssRuleIndex* facts,
                                       const CssStandIn* standIn) {
    Json::Value message;
    std::vector<int> clients;
    {
        ServerInfo::Use use(*session);
        // A preview that cannot be written sends nothing and gives false.
        if (!PageMessages::Preview(filePath, node, false, message, facts, standIn))
            return false;
        clients = session->Clients();
    }
    // Without a prepared index, a message that carries an index cost one more walk.
    if (!facts && message["context"].isMember("index"))
        ++m_sheetWalks;
    // http and https pages read their sheets themselves, so they get the message as it is.
    if (session->protocol == "http" || session->protocol == "https") {
        Broadcast(message, clients);
        return true;
    }
    // Pages opened from files cannot read their sheets' rules: each shows a copy of the edited
    // sheet, sent whole once for each shape of the sheet and patched rule by rule in between.
    std::vector<int> failed;
    {
        std::lock_guard<std::mutex> lock(m_sheetCopyLock);
        const std::string key = SheetKey(message["context"]);
        uint64_t shape = facts ? facts->shape : 0;
        if (!facts) {
            shape = CssRuleIndex::SheetShape(node);
            ++m_sheetWalks;
        }
        // Suppose pages 4 and 5 are open, 4 holds a copy of this shape and 5 none. Page 4 gets
        // only the patch, and only when the rule is in the written sheet. Page 5 gets the message
        // with the whole sheet text and is recorded with this shape.
        std::vector<int> holding, lacking;
        for (int id : clients) {
            const auto copy = m_sheetCopies.find({id, key});
            (copy != m_sheetCopies.end() && copy->second == shape ? holding : lacking).push_back(id);
        }
        // A copy of this shape holds no switched-off rule: nothing there to change.
        if (CssRuleIndex::InWrittenSheet(node))
            failed = SendToClients(message, holding);
        if (!lacking.empty()) {
            message["context"]["sheet"] = PageMessages::SheetText(node, standIn);
            const std::vector<int> lost = SendToClients(message, lacking);
            for (int id : lacking)
                if (std::find(lost.begin(), lost.end(), id) == lost.end())
                    m_sheetCopies[{id, key}] = shape;
            failed.insert(failed.end(), lost.begin(), lost.end());
        }
    }
    // Failures are dropped after m_sheetCopyLock is released.
    DropFailedClients(failed);
    return true;
}

bool CGlimmoraServer::PreviewCssRemove(const SessionFile& shown) {
    if (!shown.session)
        return false;
    // The remove message also drops each page's copy, so the next preview sends the sheet whole.
    BroadcastDroppingCopies(PageMessages::PreviewRemove(shown.file), shown.session->Clients());
    return true;
}

bool CGlimmoraServer::CssRemove(const SessionFile& shown, const css_node_tag* node) {
    if (!shown.session)
        return false;
    return BroadcastToSession(shown.session, [&](Json::Value& message) {
        // The pages' copies hold no switched-off rule.
        if (!CssRuleIndex::InWrittenSheet(node) || !PageMessages::CssRemove(shown.file, node, message))
            return false;
        if (message["context"].isMember("index"))
            ++m_sheetWalks;
        return true;
    });
}

std::vector<CGlimmoraServer::SessionFile> CGlimmoraServer::SessionsShowing(SessionId sessionId,
                                                                           const std::string& filePath) {
    std::vector<SessionFile> reached;
    // One snapshot under the server lock; each session's own lock is taken after it.
    const std::vector<SessionRef> sessions = GetSessions();
    const auto own = std::find_if(sessions.begin(), sessions.end(),
                                  [&](const SessionRef& session) { return session->id == sessionId; });
    // Session id 0, or an id not in the snapshot, gives an empty list.
    if (!sessionId || own == sessions.end())
        return reached;
    // The own session comes first, holding the given file name.
    reached.push_back({*own, filePath});
    const std::string local = MappedPath(*ServerInfo::Use(**own), StripLeadingSeparators(filePath.c_str()));
    // When the file maps to no local path, no other session can be matched.
    if (local.empty())
        return reached;
    for (const SessionRef& session : sessions) {
        if (session == *own)
            continue;
        ServerInfo::Use use(*session);
        for (const std::string& file : use->files)
            if (MappedPath(*use, StripLeadingSeparators(file.c_str())) == local)
                reached.push_back({session, file});
    }
    return reached;
}

bool CGlimmoraServer::EnableTargeting(SessionId sessionId, bool enabled) {
    SessionRef session = FindSession(sessionId);
    return session && BroadcastToSession(session, [&](Json::Value& message) {
               message = PageMessages::EnableTargeting(enabled);
               return true;
           });
}

// ---- The listener, the worker and the watchers ----

bool CGlimmoraServer::OnOpen(int) {
    return true;
}

bool CGlimmoraServer::OnText(int connectionId, std::string& reply, std::wstring text) {
    // The wide text is narrowed and takes the same path as UTF-8 text.
    return OnUtf8Text(connectionId, reply, base::WideToAnsi(text));
}

bool CGlimmoraServer::OnUtf8Text(int connectionId, std::string& reply, std::string text) {
    // The reply may be empty; the connection is always kept.
    reply = m_pageEvents.Answer(connectionId, text);
    return true;
}

void CGlimmoraServer::OnClose(int connectionId) {
    // The page's questions, page state and pending entry are cleared before it leaves its
    // sessions.
    m_questions.PageGone(connectionId);
    m_pageEvents.Forget(connectionId);
    m_pending.Remove(connectionId);
    // A connection that ended leaves every session it joined, not only the first.
    while (FindSessionOfClient(connectionId))
        RemoveClient(connectionId);
}

void CGlimmoraServer::OnStop() {
    NotifyHandlers([](CGlimmoraServerHandler* h) { h->OnServerStopped(); });
}

bool CGlimmoraServer::OnEvent(int index) {
    // Indices outside the worker passes are ignored.
    if (index >= 0 && index < kWorkerPassCount)
        m_worker.RunPass(static_cast<WorkerPass>(index));
    return true;
}

bool CGlimmoraServer::OnTimeout() {
    // Retired sessions are disposed here, on the worker thread, outside the server lock.
    ReapRetiredSessions();
    m_pageEvents.Tick();
    return true;
}

void CGlimmoraServer::OnFileChanged(const std::string& folder, const std::string& name, ServerInfo* session) {
    m_fileChanges.OnFileChanged(folder, name, session);
}

void CGlimmoraServer::OnFileChangedCallback(const std::string& folder, const std::string& name,
                                            void* context) {
    auto* session = static_cast<ServerInfo*>(context);
    // A null context, or a session without a server, is ignored.
    if (session && session->server)
        session->server->OnFileChanged(folder, name, session);
}
