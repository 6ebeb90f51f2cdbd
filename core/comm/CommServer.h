// The connection server: an accept thread takes connections, each connection gets a thread
// of its own, and every request on it goes to an IProcessServer handler. The transport slots
// (listen, accept, send, receive) are supplied by CCommServerSocketBase, the class to use.
//
// At most SetMaxConnections connections are served; when all are taken, the oldest one whose
// peer has sent nothing yet gives its slot up to the new one, else the new one is closed.
//
// Sending: SendToClient never waits for the peer. It queues a whole block for the live
// connection of that id, and the connection's own thread writes the queue in order (blocks are
// never interleaved). A peer that takes nothing for the send time-out while a block waits, or
// whose queue would grow past its limit, has its connection ended; a send to an unknown,
// ending or ended connection reports failure. Only a connection's own thread closes its socket.
// While the blocks waiting for a peer hold more than kReadPauseBytes, its requests are not read:
// they wait in its socket, so a peer that sends without reading the answers costs no more.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/Lockable.h"
#include "core/base/Thread.h"
#include "core/comm/DataReader.h"
#include "core/comm/ProcessServer.h"

namespace comm {

class CCommServerBase : public IStreamReader, private base::CThread {
public:
    static constexpr int kFirstConnectionId = 10000;
    static constexpr int kDefaultIdleMs = 8000;
    static constexpr int kDefaultGraceMs = 3000;
    static constexpr int kDefaultMaxConnections = 256;
    static constexpr int kMaxBusy = 1024;
    static constexpr int kDefaultSendTimeoutMs = 8000;
    // How long a stopping server waits for a peer that takes nothing of what was queued for it.
    static constexpr int kStopDrainMs = 2000;
    // How soon a finished connection's thread and descriptors are freed.
    static constexpr int kReapIntervalMs = 1000;
    // Memory held by the blocks queued for one connection and not yet sent; more ends the
    // connection.
    static constexpr size_t kDefaultQueueLimit = size_t(64) << 20;
    // Above this much held for a connection its next request waits until the peer took enough.
    static constexpr size_t kReadPauseBytes = 64 * 1024;
    using Block = std::shared_ptr<const CDataBuffer>;

    explicit CCommServerBase(IProcessServer* handler);
    // A derived transport must call Stop() in its own destructor.
    ~CCommServerBase() override;

    // Listens on port (0: any free port; GetPort then tells which) and starts the accept
    // thread. False when already running or when nothing could listen.
    bool Start(int port);
    // Stops listening, ends every connection (each gets OnDisconnect once what was queued for it
    // has gone out, or its peer took nothing for kStopDrainMs), waits for all threads and calls
    // the handler's OnStop. False when the server was not running.
    bool Stop();
    bool IsRunning() const { return base::CThread::IsRunning(); }
    int GetPort() const { return m_port; }

    // The socket of a live connection, -1 for an unknown id. Use SendToClient for writing.
    int GetClientSocket(int connectionId) const;
    // Queues a copy of the bytes; false when the connection is unknown or ending, when an
    // earlier block was its last, or when the queue would pass its limit (which ends it).
    bool SendToClient(int connectionId, const void* data, int length);
    // The same without a copy (one block may be queued for several connections). last: nothing
    // may follow this block; later sends fail.
    bool SendToClient(int connectionId, Block block, bool last = false);

    // The memory held by the blocks waiting for a connection (0 for an unknown one).
    size_t GetHeldBytes(int connectionId) const;
    // Requests being processed right now, and live connections.
    int GetBusyCount() const;
    int GetConnectionCount() const;
    // Waits until no connection is live or the deadline passes; true when none is live.
    bool WaitForNoConnections(std::chrono::steady_clock::time_point deadline) const;

    // Tuning (defaults above). Tests shorten the idle times.
    void SetIdleTimes(int idleMs, int graceMs);
    void SetMaxConnections(int count) { m_maxConnections = count; }
    void SetSendQueueLimit(size_t bytes) { m_queueLimit = bytes; }
    // How long a waiting block may make no progress (-1: no limit).
    void SetSendTimeout(int timeoutMs) { m_sendTimeout = timeoutMs; }
    int GetSendTimeout() const { return m_sendTimeout; }

    // Transport slots.
    // Listens on GetPort(); false when no listening socket results.
    virtual bool Listen() = 0;
    // Shuts the listening socket down and closes it.
    virtual void StopListening() = 0;
    enum class AcceptResult { kAccepted, kNothing, kFailed };
    // Takes the next connection; kNothing when none came within timeoutMs.
    virtual AcceptResult Accept(int& socket, int timeoutMs) = 0;
    // Dotted address of the socket's local end.
    virtual std::wstring GetAddress(int socket) = 0;
    // Shuts the connection down, closes it and sets socket to -1.
    virtual int CloseClient(int& socket) = 0;
    // Sends with the send time-out; false on an error.
    virtual bool Send(int socket, const void* data, int length, int& sent) = 0;
    // Sends what the socket takes now, without waiting; false on an error.
    virtual bool SendSome(int socket, const void* data, int length, int& sent) = 0;

protected:
    // Wakes a thread blocked in Accept without closing the listening socket.
    virtual void InterruptAccept() = 0;
    void SetPort(int port) { m_port = port; }

private:
    class CClientThread;
    struct CConnection;

    bool OnStart() override;  // the accept loop
    bool OnEvent(int) override { return false; }
    bool OnTimeout() override;

    enum class Queued { kYes, kAfterLast, kEnded };

    void RunConnection(CClientThread& thread);
    bool RequestLoop(CClientThread& thread);
    Queued Enqueue(CConnection& connection, Block block, bool last);
    bool Flush(CConnection& connection);
    bool Drain(CClientThread& thread);
    // Waits until the socket is readable (when reading) or takes queued bytes, or a wake.
    int WaitForWork(CConnection& connection, bool reading, int timeoutMs);
    static size_t HeldFor(CConnection& connection);
    // Under the server lock, before a new connection is taken: true when a slot is free, or when
    // the oldest connection whose peer has sent nothing yet was told to give its slot up.
    bool MakeRoom();
    void Reap();
    std::shared_ptr<CConnection> FindConnection(int connectionId) const;
    // Wakes WaitForNoConnections; called without the server lock.
    void TellConnectionLeft();

    IProcessServer* const m_handler;
    base::CLockable m_lock;  // guards the maps, the id counter and the busy count
    std::map<int, std::unique_ptr<CClientThread>> m_clients;
    std::vector<std::unique_ptr<CClientThread>> m_finished;
    int m_nextId = kFirstConnectionId;
    int m_busy = 0;
    int m_port = 80;
    std::atomic<int> m_idleMs{kDefaultIdleMs};
    std::atomic<int> m_graceMs{kDefaultGraceMs};
    std::atomic<int> m_maxConnections{kDefaultMaxConnections};
    std::atomic<int> m_sendTimeout{kDefaultSendTimeoutMs};
    std::atomic<size_t> m_queueLimit{kDefaultQueueLimit};
    std::atomic<bool> m_stopping{false};
    // Told whenever a connection leaves the map (WaitForNoConnections).
    mutable std::mutex m_leftMutex;
    mutable std::condition_variable m_left;
};

}  // namespace comm
