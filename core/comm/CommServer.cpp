#include "core/comm/CommServer.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "core/comm/SocketIo.h"

namespace comm {

namespace {

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// One connection's socket and its send lock. Shared with threads that send to it, so that
// a send never reaches a socket that was closed (and whose number was reused).
struct CCommServerBase::CConnection {
    explicit CConnection(int fd) : socket(fd) {}
    std::atomic<int> socket;
    std::mutex sendMutex;  // held for each whole block
    bool closed = false;   // under sendMutex; set before the socket is closed
    bool aborted = false;  // under sendMutex; a send failed: close without lingering
};

class CCommServerBase::CClientThread : public base::CThread {
public:
    CClientThread(CCommServerBase* server, int socket, int id)
        : server(server), connection(std::make_shared<CConnection>(socket)), id(id) {}
    ~CClientThread() override { Stop(); }
    bool StopRequested() const { return IsStopRequested(); }

    CCommServerBase* const server;
    const std::shared_ptr<CConnection> connection;
    const int id;

protected:
    bool OnStart() override {
        server->RunConnection(*this);
        return false;
    }
    bool OnEvent(int) override { return false; }
    bool OnTimeout() override { return false; }
};

CCommServerBase::CCommServerBase(IProcessServer* handler) : m_handler(handler) {}

CCommServerBase::~CCommServerBase() {
    // The derived transport has stopped the server; nothing here may call its slots.
}

void CCommServerBase::SetIdleTimes(int idleMs, int graceMs) {
    m_idleMs = idleMs;
    m_graceMs = graceMs;
}

bool CCommServerBase::Start(int port) {
    if (IsRunning())
        return false;
    m_port = port;
    if (!Listen())
        return false;
    m_stopping = false;
    base::CThread::Start(0, 1000);
    return true;
}

bool CCommServerBase::Stop() {
    if (!IsRunning())
        return false;
    m_stopping = true;
    InterruptAccept();
    base::CThread::Stop();
    StopListening();
    if (m_handler)
        m_handler->OnStop();
    return true;
}

bool CCommServerBase::OnTimeout() {
    Reap();
    return true;
}

bool CCommServerBase::OnStart() {
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 5);
    int socket = -1;
    while (!m_stopping && !IsStopRequested() && Accept(socket)) {
        CClientThread* started = nullptr;
        {
            base::CScopedLock lock(&m_lock);
            if (static_cast<int>(m_clients.size()) >= m_maxConnections) {
                AbortSocket(socket);
            } else {
                auto thread = std::make_unique<CClientThread>(this, socket, m_nextId++);
                started = thread.get();
                m_clients.emplace(started->id, std::move(thread));
            }
        }
        if (started)
            started->Start(0, 0);
        Reap();
    }

    // End every live connection: wake it, let its own thread close it, wait for it.
    m_lock.EnterLock();
    while (!m_clients.empty()) {
        CClientThread* thread = m_clients.begin()->second.get();
        const int fd = thread->connection->socket.load();
        if (fd >= 0)
            shutdown(fd, SHUT_RDWR);
        m_lock.LeaveLock();
        thread->Stop();  // the thread has moved itself to the finished list
        m_lock.EnterLock();
        auto it = m_clients.find(thread->id);
        if (it != m_clients.end()) {
            // Ended without moving itself (it never ran): finish it here.
            m_finished.push_back(std::move(it->second));
            m_clients.erase(it);
        }
    }
    m_lock.LeaveLock();
    Reap();
    return false;
}

void CCommServerBase::Reap() {
    base::CScopedLock lock(&m_lock);
    for (auto& thread : m_finished)
        thread->Stop();
    m_finished.clear();
}

void CCommServerBase::RunConnection(CClientThread& thread) {
    CConnection& connection = *thread.connection;
    const std::wstring address = GetAddress(connection.socket.load());
    bool accepted = false;
    try {
        accepted = m_handler->OnConnect(thread.id, address.c_str());
    } catch (...) {
        accepted = false;
    }
    if (accepted)
        RequestLoop(thread);
    try {
        m_handler->OnDisconnect(thread.id);
    } catch (...) {
    }
    {
        std::lock_guard<std::mutex> send(connection.sendMutex);
        connection.closed = true;
        int fd = connection.socket.load();
        if (connection.aborted) {
            AbortSocket(fd);
            fd = -1;
        } else {
            CloseClient(fd);
        }
        connection.socket = -1;
    }
    base::CScopedLock lock(&m_lock);
    auto it = m_clients.find(thread.id);
    if (it != m_clients.end()) {
        m_finished.push_back(std::move(it->second));
        m_clients.erase(it);
    }
}

void CCommServerBase::RequestLoop(CClientThread& thread) {
    CConnection& connection = *thread.connection;
    const int socket = connection.socket.load();
    CDataStreamReader reader(this, socket, CDataStreamReader::kDefaultTimeoutMs);
    int64_t lastActivity = NowMs();
    bool idleAsked = false;
    int64_t idleAskedAt = 0;

    while (!thread.StopRequested()) {
        {
            bool full;
            {
                base::CScopedLock lock(&m_lock);
                full = m_busy >= kMaxBusy;
            }
            if (full) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
        }
        const int filled = reader.Fill(1, 100);
        if (filled == CDataStreamReader::kFillFailed)
            break;
        if (filled == CDataStreamReader::kFillTimeout) {
            const int64_t now = NowMs();
            if (!idleAsked) {
                if (now - lastActivity > m_idleMs) {
                    bool ask;
                    try {
                        ask = m_handler->OnIdle(socket, thread.id);
                    } catch (...) {
                        break;
                    }
                    if (ask) {
                        idleAsked = true;
                        idleAskedAt = NowMs();
                    }
                }
            } else if (now - idleAskedAt > m_graceMs) {
                break;
            }
            continue;
        }

        {
            base::CScopedLock lock(&m_lock);
            ++m_busy;
        }
        bool keep = false;
        bool threw = false;
        bool sent = true;
        {
            CDataBuffer response;
            try {
                keep = m_handler->Process(thread.id, reader, response);
            } catch (...) {
                threw = true;
            }
            if (!threw && response.length > 0)
                sent = SendOn(connection, response.data, static_cast<int>(response.length));
        }
        {
            base::CScopedLock lock(&m_lock);
            --m_busy;
        }
        if (threw || !keep || !sent)
            break;
        lastActivity = NowMs();
        idleAsked = false;
    }
}

bool CCommServerBase::SendOn(CConnection& connection, const void* data, int length) {
    std::lock_guard<std::mutex> send(connection.sendMutex);
    if (connection.closed || connection.aborted)
        return false;
    const int fd = connection.socket.load();
    int sent = 0;
    if (Send(fd, data, length, sent) && sent == length)
        return true;
    // A block that went out in part leaves the stream unusable: end the connection.
    connection.aborted = true;
    shutdown(fd, SHUT_RDWR);
    return false;
}

std::shared_ptr<CCommServerBase::CConnection> CCommServerBase::FindConnection(int connectionId) const {
    base::CScopedLock lock(&m_lock);
    auto it = m_clients.find(connectionId);
    if (it == m_clients.end())
        return nullptr;
    return it->second->connection;
}

int CCommServerBase::GetClientSocket(int connectionId) const {
    auto connection = FindConnection(connectionId);
    return connection ? connection->socket.load() : -1;
}

bool CCommServerBase::SendToClient(int connectionId, const void* data, int length) {
    auto connection = FindConnection(connectionId);
    if (!connection || !data || length <= 0)
        return false;
    return SendOn(*connection, data, length);
}

int CCommServerBase::GetBusyCount() const {
    base::CScopedLock lock(&m_lock);
    return m_busy;
}

int CCommServerBase::GetConnectionCount() const {
    base::CScopedLock lock(&m_lock);
    return static_cast<int>(m_clients.size());
}

}  // namespace comm
