#include "core/comm/CommServer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "core/base/FailureLog.h"
#include "core/base/MonotonicClock.h"
#include "core/comm/SocketIo.h"

namespace comm {

namespace {

constexpr const char* kLogSource = "connection server";
constexpr const char* kUnknownReason = "the reason is unknown";

// Logs that the handler's call threw on the connection, and what became of the connection.
void LogThrown(const char* call, int connectionId, const char* outcome, const char* reason) {
    base::LogFailure(kLogSource,
                     std::string("the handler's ") + call + " threw on connection " +
                         std::to_string(connectionId) + outcome,
                     reason);
}

// What a queued block costs: its bytes as allocated, the buffer and its shared owner.
size_t Footprint(const CDataBuffer& block) {
    constexpr size_t kOwnerBytes = 64;
    return sizeof(CDataBuffer) + block.capacity + kOwnerBytes;
}

}  // namespace

// One connection's socket and its send queue. Shared with threads that send to it; only the
// connection's own thread writes to the socket and closes it.
struct CCommServerBase::CConnection {
    explicit CConnection(int fd) : socket(fd), wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~CConnection() {
        if (wake >= 0)
            close(wake);
    }
    CConnection(const CConnection&) = delete;
    CConnection& operator=(const CConnection&) = delete;

    void Wake() {
        const uint64_t one = 1;
        if (wake >= 0 && write(wake, &one, sizeof(one)) < 0) {
            // The counter is saturated, so the thread is awake already.
        }
    }

    std::atomic<int> socket;
    const int wake;    // readable when a block was queued or the queue overflowed
    std::mutex mutex;  // guards the queue and the flags
    std::deque<Block> queue;
    size_t queued = 0;               // bytes in the queue
    size_t held = 0;                 // the memory the queued blocks hold
    bool closed = false;             // ending: nothing more is queued
    bool last = false;               // the last block was queued
    bool overflow = false;           // the queue passed its limit: end at once
    std::atomic<bool> heard{false};  // the peer has sent something
    bool leaving = false;            // gave its slot up to a newer peer (under the server lock)
    // The connection's own thread only: progress of the block at the head of the queue.
    size_t headSent = 0;
    int64_t headSince = 0;  // the last time it made progress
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
    base::CThread::Start(0, kReapIntervalMs);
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
    while (!m_stopping && !IsStopRequested()) {
        // Finished connections are reaped at least every second, whether or not peers come.
        const AcceptResult accepted = Accept(socket, kReapIntervalMs);
        if (accepted == AcceptResult::kFailed)
            break;
        if (accepted == AcceptResult::kNothing) {
            Reap();
            continue;
        }
        CClientThread* started = nullptr;
        {
            base::CScopedLock lock(&m_lock);
            if (!MakeRoom()) {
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

    // End every live connection: end its reading at once, so that all of them send what is
    // queued (a close frame, a last answer) side by side; its own thread closes it; wait for it.
    m_lock.EnterLock();
    for (const auto& client : m_clients) {
        const int fd = client.second->connection->socket.load();
        if (fd >= 0)
            shutdown(fd, SHUT_RD);
    }
    while (!m_clients.empty()) {
        CClientThread* thread = m_clients.begin()->second.get();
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
    TellConnectionLeft();
    Reap();
    return false;
}

bool CCommServerBase::MakeRoom() {
    const int cap = m_maxConnections;
    int live = 0;
    CConnection* silent = nullptr;
    for (const auto& client : m_clients) {
        CConnection& connection = *client.second->connection;
        const int fd = connection.socket.load();
        if (connection.leaving || fd < 0)
            continue;
        ++live;
        int waiting = 0;
        if (!silent && !connection.heard && ioctl(fd, FIONREAD, &waiting) == 0 && waiting == 0)
            silent = &connection;  // the map is in id order: the oldest first
    }
    if (live < cap)
        return true;
    // Connections that gave their slot up end within a poll; they may not pile up meanwhile.
    if (!silent || static_cast<int>(m_clients.size()) >= 2 * cap)
        return false;
    // Its own thread sees the end of its input and closes it.
    silent->leaving = true;
    shutdown(silent->socket.load(), SHUT_RD);
    return true;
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
    } catch (const std::exception& e) {
        LogThrown("OnConnect", thread.id, "; it is refused", e.what());
        accepted = false;
    } catch (...) {
        LogThrown("OnConnect", thread.id, "; it is refused", kUnknownReason);
        accepted = false;
    }
    bool sound = accepted ? RequestLoop(thread) : true;
    {
        std::lock_guard<std::mutex> lock(connection.mutex);
        connection.closed = true;
    }
    // What was queued before the end still goes out (an answer, a close frame), bounded.
    if (sound)
        sound = Drain(thread);
    try {
        m_handler->OnDisconnect(thread.id);
    } catch (const std::exception& e) {
        LogThrown("OnDisconnect", thread.id, "", e.what());
    } catch (...) {
        LogThrown("OnDisconnect", thread.id, "", kUnknownReason);
    }
    int fd;
    {
        // The accept thread shuts sockets down under the server lock: none is closed meanwhile.
        base::CScopedLock lock(&m_lock);
        fd = connection.socket.exchange(-1);
    }
    if (sound) {
        CloseClient(fd);
    } else {
        AbortSocket(fd);  // unsent data would only make the close linger
    }
    {
        std::lock_guard<std::mutex> lock(connection.mutex);
        connection.queue.clear();
        connection.queued = 0;
        connection.held = 0;
    }
    {
        base::CScopedLock lock(&m_lock);
        auto it = m_clients.find(thread.id);
        if (it != m_clients.end()) {
            m_finished.push_back(std::move(it->second));
            m_clients.erase(it);
        }
    }
    TellConnectionLeft();
}

bool CCommServerBase::RequestLoop(CClientThread& thread) {
    CConnection& connection = *thread.connection;
    const int socket = connection.socket.load();
    CDataStreamReader reader(this, socket, CDataStreamReader::kDefaultTimeoutMs);
    int64_t lastActivity = base::MonotonicMs();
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
        if (!Flush(connection))
            return false;
        if (HeldFor(connection) > kReadPauseBytes) {
            // The peer is sent more than it takes: its requests wait until it has taken enough.
            WaitForWork(connection, false, 100);
            lastActivity = base::MonotonicMs();
            continue;
        }
        const bool readable = WaitForWork(connection, true, 100) > 0;
        // Set before the read, so that a peer's first bytes are always either still waiting on
        // the socket or noted here.
        if (readable)
            connection.heard = true;
        const int filled = readable ? reader.Fill(1, 100) : CDataStreamReader::kFillTimeout;
        if (filled == CDataStreamReader::kFillFailed)
            break;
        if (filled == CDataStreamReader::kFillTimeout) {
            const int64_t now = base::MonotonicMs();
            if (!idleAsked) {
                if (now - lastActivity > m_idleMs) {
                    bool ask;
                    try {
                        ask = m_handler->OnIdle(socket, thread.id);
                    } catch (const std::exception& e) {
                        LogThrown("OnIdle", thread.id, "; it ends", e.what());
                        break;
                    } catch (...) {
                        LogThrown("OnIdle", thread.id, "; it ends", kUnknownReason);
                        break;
                    }
                    if (ask) {
                        idleAsked = true;
                        idleAskedAt = base::MonotonicMs();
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
        Queued queued = Queued::kYes;
        {
            CDataBuffer response;
            try {
                keep = m_handler->Process(thread.id, reader, response);
            } catch (const std::exception& e) {
                LogThrown("Process", thread.id, "; it ends", e.what());
                threw = true;
            } catch (...) {
                LogThrown("Process", thread.id, "; it ends", kUnknownReason);
                threw = true;
            }
            // An answer after the connection's last block is dropped.
            if (!threw && response.length > 0)
                queued = Enqueue(connection, std::make_shared<const CDataBuffer>(std::move(response)), false);
        }
        {
            base::CScopedLock lock(&m_lock);
            --m_busy;
        }
        if (queued == Queued::kEnded)
            return false;
        if (threw || !keep)
            break;
        lastActivity = base::MonotonicMs();
        idleAsked = false;
    }
    return true;
}

int CCommServerBase::WaitForWork(CConnection& connection, bool reading, int timeoutMs) {
    bool pending;
    {
        std::lock_guard<std::mutex> lock(connection.mutex);
        pending = !connection.queue.empty();
    }
    const short events = static_cast<short>((reading ? POLLIN : 0) | (pending ? POLLOUT : 0));
    pollfd fds[2] = {{connection.socket.load(), events, 0}, {connection.wake, POLLIN, 0}};
    const int ready = poll(fds, connection.wake >= 0 ? 2 : 1, timeoutMs);
    if (ready < 0)
        return errno == EINTR ? 0 : 1;  // a broken socket shows on the read
    if (connection.wake >= 0 && (fds[1].revents & POLLIN)) {
        uint64_t count;
        if (read(connection.wake, &count, sizeof(count)) < 0) {
            // Drained by an earlier read.
        }
    }
    return (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) ? 1 : 0;
}

CCommServerBase::Queued CCommServerBase::Enqueue(CConnection& connection, Block block, bool last) {
    std::unique_lock<std::mutex> lock(connection.mutex);
    if (connection.closed)
        return Queued::kEnded;
    if (connection.last)
        return Queued::kAfterLast;
    const size_t footprint = Footprint(*block);
    if (connection.held + footprint > m_queueLimit) {
        // The peer does not read what it is sent: end the connection.
        connection.overflow = true;
        connection.closed = true;
        connection.Wake();
        const size_t held = connection.held;
        lock.unlock();
        base::LogFailure(kLogSource, "a connection's send queue passed its bound; it ends",
                         std::to_string(held) + " bytes held, " + std::to_string(footprint) +
                             " more, bound " + std::to_string(m_queueLimit.load()));
        return Queued::kEnded;
    }
    connection.queued += block->length;
    connection.held += footprint;
    connection.queue.push_back(std::move(block));
    connection.last = last;
    connection.Wake();
    return Queued::kYes;
}

bool CCommServerBase::Flush(CConnection& connection) {
    const int fd = connection.socket.load();
    for (;;) {
        Block head;
        {
            std::lock_guard<std::mutex> lock(connection.mutex);
            if (connection.overflow)
                return false;
            if (connection.queue.empty())
                return true;
            head = connection.queue.front();
        }
        const int64_t now = base::MonotonicMs();
        int sent = 0;
        const size_t rest = head->length - connection.headSent;
        if (!SendSome(fd, head->data + connection.headSent, static_cast<int>(rest), sent))
            return false;
        connection.headSent += static_cast<size_t>(sent);
        if (connection.headSince == 0 || sent > 0)
            connection.headSince = now;
        if (connection.headSent < head->length) {
            // A peer that takes nothing within the send time-out has stalled.
            const int timeout = m_sendTimeout;
            if (timeout < 0 || now - connection.headSince <= timeout)
                return true;
            base::LogFailure(kLogSource, "a peer took nothing within the send time-out; its connection ends",
                             std::to_string(rest - static_cast<size_t>(sent)) + " bytes waiting, time-out " +
                                 std::to_string(timeout) + " ms");
            return false;
        }
        connection.headSent = 0;
        connection.headSince = 0;
        std::lock_guard<std::mutex> lock(connection.mutex);
        connection.queued -= head->length;
        connection.held -= Footprint(*head);
        connection.queue.pop_front();
    }
}

bool CCommServerBase::Drain(CClientThread& thread) {
    CConnection& connection = *thread.connection;
    const int fd = connection.socket.load();
    size_t least = SIZE_MAX;
    int64_t progress = base::MonotonicMs();
    for (;;) {
        if (!Flush(connection))
            return false;
        size_t left;
        {
            std::lock_guard<std::mutex> lock(connection.mutex);
            if (connection.queue.empty())
                return true;
            left = connection.queued - connection.headSent;
        }
        // A stopping server gives up on a peer that takes nothing for kStopDrainMs.
        const int64_t now = base::MonotonicMs();
        if (left < least) {
            least = left;
            progress = now;
        } else if ((m_stopping || thread.StopRequested()) && now - progress > kStopDrainMs) {
            return false;
        }
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, 100) < 0 && errno != EINTR)
            return false;
    }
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
    if (!data || length <= 0)
        return false;
    auto connection = FindConnection(connectionId);
    if (!connection)
        return false;
    auto block = std::make_shared<CDataBuffer>();
    block->Append(data, static_cast<unsigned>(length));
    return Enqueue(*connection, std::move(block), false) == Queued::kYes;
}

bool CCommServerBase::SendToClient(int connectionId, Block block, bool last) {
    if (!block || block->length == 0)
        return false;
    auto connection = FindConnection(connectionId);
    if (!connection)
        return false;
    return Enqueue(*connection, std::move(block), last) == Queued::kYes;
}

size_t CCommServerBase::HeldFor(CConnection& connection) {
    std::lock_guard<std::mutex> lock(connection.mutex);
    return connection.held;
}

size_t CCommServerBase::GetHeldBytes(int connectionId) const {
    auto connection = FindConnection(connectionId);
    return connection ? HeldFor(*connection) : 0;
}

int CCommServerBase::GetBusyCount() const {
    base::CScopedLock lock(&m_lock);
    return m_busy;
}

int CCommServerBase::GetConnectionCount() const {
    base::CScopedLock lock(&m_lock);
    return static_cast<int>(m_clients.size());
}

void CCommServerBase::TellConnectionLeft() {
    // Taken once, so that a waiter between its check and its wait cannot miss the news.
    { std::lock_guard<std::mutex> lock(m_leftMutex); }
    m_left.notify_all();
}

bool CCommServerBase::WaitForNoConnections(std::chrono::steady_clock::time_point deadline) const {
    std::unique_lock<std::mutex> lock(m_leftMutex);
    return m_left.wait_until(lock, deadline, [this] { return GetConnectionCount() == 0; });
}

}  // namespace comm
