#include "server/GlimmoraServer.h"

#include <algorithm>

#include "core/remote/FtpBase.h"
#include "server/GlimmoraServerHandler.h"

const char* const CGlimmoraServer::kNoBase = "No base given";
const char* const CGlimmoraServer::kNoProtocol = "No protocol given";
const char* const CGlimmoraServer::kCancelled = "Cancelled";
const char* const CGlimmoraServer::kNotConnected = "Not connected to server properly";
const char* const CGlimmoraServer::kCannotEdit =
    "Unable to open the css file for editing, ensure you have an editor associated with the css file "
    "extension "
    "and the file exists";
const char* const CGlimmoraServer::kUnknownAction = "Unknown action";
const char* const CGlimmoraServer::kWrongOrigin = "The page may not act for this site";
const char* const CGlimmoraServer::kBadSheetList = "Invalid style sheet list";

namespace {
const char* const kShutdownReason = "Requested shutdown";
// Pages send small messages; at this size every page may send its largest at once.
constexpr uint64_t kMaxPageMessage = 1u << 20;
}  // namespace

CGlimmoraServer::CGlimmoraServer(ISessionPromptService* prompts)
    : m_webSocket(this),
      m_prompts(prompts),
      m_linkFactory([this](int protocol) { return CreateLink(protocol); }),
      m_fileOpener(&CGlimmoraServer::OpenWithDesktop) {
    m_webSocket.SetMaxMessageSize(kMaxPageMessage);
}

CGlimmoraServer::~CGlimmoraServer() {
    Stop();
    // Nothing runs any more: free what the shutdown sequence left without telling anyone.
    std::list<SessionRef> sessions;
    {
        base::CScopedLock lock(this);
        sessions.swap(m_sessions);
        sessions.splice(sessions.end(), m_retired);
    }
    for (const SessionRef& session : sessions)
        DisposeSession(session);
}

int CGlimmoraServer::GetListenPort() {
    return m_webSocket.GetServer()->GetPort();
}

bool CGlimmoraServer::Start() {
    Stop();
    if (m_prompts)
        m_prompts->Resume();
    m_stopEvent.Reset();
    base::CThread::Start(kWorkerPassCount, m_reapIntervalMs);
    const bool listening = m_webSocket.GetServer()->Start(m_port);
    NotifyHandlers([listening](CGlimmoraServerHandler* h) { h->OnServerStarted(listening); });
    return listening;
}

void CGlimmoraServer::Stop() {
    // Questions that wait would keep connection threads and the worker from ending; they stay
    // cancelled until the next Start.
    if (m_prompts)
        m_prompts->CancelAll();
    m_stopEvent.Set();
    if (m_webSocket.GetServer()->IsRunning())
        m_webSocket.GetServer()->Stop();  // reaches OnStop
    base::CThread::Stop();
}

void CGlimmoraServer::DisposeSession(const SessionRef& session) {
    session->WaitIdle();
    session->ReleaseLinks();
}

void CGlimmoraServer::ReapRetiredSessions() {
    std::list<SessionRef> retired;
    {
        base::CScopedLock lock(this);
        retired.swap(m_retired);
    }
    // Waits happen without the server lock, so a user of a retired session that asks for the
    // server lock can finish.
    for (const SessionRef& session : retired)
        DisposeSession(session);
}

void CGlimmoraServer::CloseAllSessions() {
    // The sessions' users must not wait for the user while their sessions end.
    if (m_prompts)
        m_prompts->CancelAll();
    std::list<SessionRef> sessions;
    std::vector<int> clients;
    {
        base::CScopedLock lock(this);
        for (const SessionRef& session : m_sessions) {
            // Client lists change under the server lock too, so they can be read here.
            for (int id : session->clients) {
                clients.push_back(id);
                NotifyHandlers([&](CGlimmoraServerHandler* h) { h->OnClientLeft(session.get(), id); });
            }
            NotifyHandlers([&](CGlimmoraServerHandler* h) { h->OnSessionRemoved(session.get()); });
        }
        sessions.swap(m_sessions);
    }
    for (const SessionRef& session : sessions)
        DisposeSession(session);
    for (int id : clients)
        m_webSocket.Close(id, 1000, std::string(kShutdownReason));
}

bool CGlimmoraServer::RemoveSession(ServerInfo* pointer) {
    SessionRef session = ValidateSession(pointer);
    if (!session)
        return false;
    std::vector<int> clients;
    {
        base::CScopedUse use(session.get());
        SendCodeToSession(session.get());
        base::CScopedLock lock(this);
        auto it = std::find(m_sessions.begin(), m_sessions.end(), session);
        if (it == m_sessions.end())
            return false;
        m_sessions.erase(it);
        if (session->protocol == "local") {
            NotifyHandlers([&](CGlimmoraServerHandler* h) { h->OnClientLeft(session.get(), LocalClientId); });
        } else {
            clients = session->clients;
            for (int id : clients)
                NotifyHandlers([&](CGlimmoraServerHandler* h) { h->OnClientLeft(session.get(), id); });
            // Queued for each page's own thread: a page that does not read holds nothing up.
            for (int id : clients)
                m_webSocket.Close(id, 1000, std::string(kShutdownReason));
        }
        NotifyHandlers([&](CGlimmoraServerHandler* h) { h->OnSessionRemoved(session.get()); });
        m_retired.push_back(session);
    }
    return true;
}

CGlimmoraServer::SessionRef CGlimmoraServer::ValidateSession(ServerInfo* pointer) {
    if (!pointer)
        return nullptr;
    base::CScopedLock lock(this);
    for (const SessionRef& session : m_sessions)
        if (session.get() == pointer)
            return session;
    return nullptr;
}

bool CGlimmoraServer::IsListed(const ServerInfo* pointer) {
    base::CScopedLock lock(this);
    return std::any_of(m_sessions.begin(), m_sessions.end(),
                       [pointer](const SessionRef& s) { return s.get() == pointer; });
}

std::vector<CGlimmoraServer::SessionRef> CGlimmoraServer::GetSessions() {
    base::CScopedLock lock(this);
    return {m_sessions.begin(), m_sessions.end()};
}

CGlimmoraServer::SessionRef CGlimmoraServer::FindSessionOfClient(int clientId) {
    base::CScopedLock lock(this);
    for (const SessionRef& session : m_sessions) {
        // A client list changes under its session lock and the server lock (AddClient,
        // RemoveClient), so reading it under the server lock alone is consistent.
        if (std::find(session->clients.begin(), session->clients.end(), clientId) != session->clients.end())
            return session;
    }
    return nullptr;
}

void CGlimmoraServer::RemoveClient(int clientId) {
    SessionRef session = FindSessionOfClient(clientId);
    if (!session)
        return;
    base::CScopedUse use(session.get());
    auto it = std::find(session->clients.begin(), session->clients.end(), clientId);
    if (it == session->clients.end())
        return;
    NotifyHandlers([&](CGlimmoraServerHandler* h) { h->OnClientLeft(session.get(), clientId); });
    base::CScopedLock lock(this);
    it = std::find(session->clients.begin(), session->clients.end(), clientId);
    if (it != session->clients.end())
        session->clients.erase(it);
}

void CGlimmoraServer::AddClient(ServerInfo* session, int clientId) {
    base::CScopedUse use(session);
    base::CScopedLock lock(this);
    if (std::find(session->clients.begin(), session->clients.end(), clientId) == session->clients.end())
        session->clients.push_back(clientId);
}

void CGlimmoraServer::NotifyClientJoined(ServerInfo* session, int clientId) {
    base::CScopedUse use(session);
    NotifyHandlers([&](CGlimmoraServerHandler* h) { h->OnClientJoined(session, clientId); });
}

void CGlimmoraServer::AddHandler(CGlimmoraServerHandler* handler) {
    std::unique_lock<std::shared_mutex> lock(m_handlerLock);
    if (handler && std::find(m_handlers.begin(), m_handlers.end(), handler) == m_handlers.end())
        m_handlers.push_back(handler);
}

void CGlimmoraServer::RemoveHandler(CGlimmoraServerHandler* handler) {
    // Waits for calls in progress, so the handler may be destroyed once this returns.
    std::unique_lock<std::shared_mutex> lock(m_handlerLock);
    m_handlers.erase(std::remove(m_handlers.begin(), m_handlers.end(), handler), m_handlers.end());
}

void CGlimmoraServer::NotifyHandlers(const HandlerCall& call) {
    std::shared_lock<std::shared_mutex> lock(m_handlerLock);
    for (CGlimmoraServerHandler* handler : m_handlers)
        call(handler);
}

bool CGlimmoraServer::OnOpen(int) {
    return true;
}

void CGlimmoraServer::OnClose(int connectionId) {
    // A connection that ended leaves every session it joined, not only the first.
    while (FindSessionOfClient(connectionId))
        RemoveClient(connectionId);
}

void CGlimmoraServer::OnStop() {
    NotifyHandlers([](CGlimmoraServerHandler* h) { h->OnServerStopped(); });
}

bool CGlimmoraServer::OnEvent(int index) {
    switch (index) {
        case PassEvent(WorkerPass::kRemoteConnect):
            ProcessRemoteConnect();
            break;
        case PassEvent(WorkerPass::kFileConnect):
            ProcessFileConnect();
            break;
        case PassEvent(WorkerPass::kSmbConnect):
            ProcessSmbConnect();
            break;
        default:
            break;
    }
    return true;
}

bool CGlimmoraServer::OnTimeout() {
    ReapRetiredSessions();
    return true;
}
