/*
 * Implements the connection server's transport slots on POSIX TCP sockets. Listen builds the
 * "host:port" text, creates and listens on the socket, and reads back the port actually bound. The
 * listening descriptor sits in an atomic: Accept reloads it on every pass, InterruptAccept only
 * shuts it down, and StopListening swaps it for -1 so that one caller alone closes it. The address
 * text and the last listen error share m_addressMutex. Sends and receives go through the SocketIo
 * helpers with either the configured time-out or none.
 */
#include "core/comm/CommServerSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/base/FailureLog.h"
#include "core/base/StringHelpers.h"
#include "core/comm/SocketIo.h"

namespace comm {

namespace {

constexpr int kBacklog = 255;

// Asks the resolver for the canonical form of the host name and keeps the plain name when
// resolution fails or gives no canonical name; the result is empty only when gethostname itself
// fails.
std::string OfficialHostName() {
    // gethostname gets one byte less than the buffer, so the last zero byte keeps even a truncated
    // name terminated.
    char name[261] = {};
    if (gethostname(name, sizeof(name) - 1) != 0)
        return std::string();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* results = nullptr;
    std::string official = name;
    if (getaddrinfo(name, nullptr, &hints, &results) == 0) {
        if (results && results->ai_canonname && *results->ai_canonname)
            official = results->ai_canonname;
        freeaddrinfo(results);
    }
    return official;
}

}  // namespace

CCommServerSocketBase::CCommServerSocketBase(IProcessServer* handler) : CCommServerBase(handler) {}

CCommServerSocketBase::~CCommServerSocketBase() {
    // Stop runs here, while the virtual transport slots still resolve to this class, as the base
    // class requires; StopListening then closes a listening socket left open, and returns at once
    // when it finds -1.
    Stop();
    StopListening();
}

bool CCommServerSocketBase::Receive(int socket, void* buffer, int size, int& received) {
    return ReceiveTimeout(socket, buffer, size, received, m_receiveTimeout);
}

bool CCommServerSocketBase::ReceiveTimeout(int socket, void* buffer, int size, int& received, int timeoutMs) {
    // received is never negative. False when the helper reports an error, or when the peer closed
    // and nothing came; a time-out with nothing received returns true with received 0.
    bool closed = false;
    const int n = ReceiveWithTimeout(buffer, socket, size, timeoutMs, &closed);
    received = n > 0 ? n : 0;
    if (n < 0)
        return false;
    return !(closed && n == 0);
}

bool CCommServerSocketBase::Listen() {
    // Any earlier listening socket is closed first. The address is stored twice: once with the
    // configured port, so it exists even when listening fails, and again with the bound port, e.g.
    // Start(0) where the system picks 40123 and GetPort then answers 40123.
    StopListening();
    std::string host = OfficialHostName();
    if (host.empty())
        host = "localhost";
    const std::wstring address = base::AnsiToWide(host + ":" + std::to_string(GetPort()));
    {
        std::lock_guard<std::mutex> lock(m_addressMutex);
        m_address = address;
    }
    // Cleared before trying, so a Listen that works leaves "" and 0.
    SetListenError(0);
    const int fd = CreateSocket(address, true);
    if (fd < 0) {
        SetListenError(errno);
        return false;
    }
    if (listen(fd, kBacklog) != 0) {
        // errno is saved before close, which may overwrite it.
        const int error = errno;
        close(fd);
        SetListenError(error);
        return false;
    }
    sockaddr_in bound{};
    socklen_t size = sizeof(bound);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size) == 0)
        SetPort(ntohs(bound.sin_port));
    {
        std::lock_guard<std::mutex> lock(m_addressMutex);
        m_address = base::AnsiToWide(host + ":" + std::to_string(GetPort()));
    }
    // Published only after listen succeeded, so Accept and InterruptAccept see either -1 or a
    // listening socket.
    m_listenSocket = fd;
    return true;
}

void CCommServerSocketBase::SetListenError(int error) {
    std::lock_guard<std::mutex> lock(m_addressMutex);
    m_listenErrno = error;
    m_listenError = error ? std::strerror(error) : "";
    if (error)
        base::LogFailure("connection server", "cannot listen on port " + std::to_string(GetPort()),
                         m_listenError);
}

std::string CCommServerSocketBase::GetListenError() const {
    std::lock_guard<std::mutex> lock(m_addressMutex);
    return m_listenError;
}

void CCommServerSocketBase::InterruptAccept() {
    // shutdown without close: the descriptor number stays held until StopListening closes it, so
    // it cannot be reused while Accept may still be using it.
    const int fd = m_listenSocket.load();
    if (fd >= 0)
        shutdown(fd, SHUT_RDWR);
}

void CCommServerSocketBase::StopListening() {
    // exchange makes the close happen once even when two callers race.
    const int fd = m_listenSocket.exchange(-1);
    if (fd < 0)
        return;
    shutdown(fd, SHUT_RDWR);
    close(fd);
}

CCommServerBase::AcceptResult CCommServerSocketBase::Accept(int& socket, int timeoutMs) {
    for (;;) {
        // Reloaded on each pass, so a StopListening in between yields kFailed. timeoutMs restarts
        // after each retry, so the total wait may exceed it.
        const int fd = m_listenSocket.load();
        if (fd < 0)
            return AcceptResult::kFailed;
        pollfd listening{fd, POLLIN, 0};
        const int ready = poll(&listening, 1, timeoutMs);
        if (ready == 0)
            return AcceptResult::kNothing;
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return AcceptResult::kFailed;
        }
        // SOCK_CLOEXEC keeps the client descriptor out of programs started with exec.
        const int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
            // Every response and frame goes out in one send: waiting to coalesce only adds delay.
            int on = 1;
            setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
            socket = client;
            return AcceptResult::kAccepted;
        }
        switch (errno) {
            case EINTR:
            case ECONNABORTED:
            case EPROTO:
                continue;  // that peer is gone; go on with the next
            // On descriptor or memory exhaustion it waits 100 ms and tries again instead of
            // failing, so the accept loop outlives a shortage.
            case EMFILE:
            case ENFILE:
            case ENOBUFS:
            case ENOMEM:
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            default:
                return AcceptResult::kFailed;  // the listening socket was shut down, or is broken
        }
    }
}

std::wstring CCommServerSocketBase::GetAddress(int socket) {
    // The local end only; any failure or a non-IPv4 socket gives an empty string.
    sockaddr_in local{};
    socklen_t size = sizeof(local);
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &size) != 0 || local.sin_family != AF_INET)
        return std::wstring();
    char text[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &local.sin_addr, text, sizeof(text)))
        return std::wstring();
    return base::AnsiToWide(text);
}

int CCommServerSocketBase::CloseClient(int& socket) {
    // An already closed socket returns -1 untouched; setting socket to -1 keeps a second call from
    // closing a number the system may have reused.
    if (socket < 0)
        return -1;
    shutdown(socket, SHUT_RDWR);
    const int result = close(socket);
    socket = -1;
    return result;
}

bool CCommServerSocketBase::Send(int socket, const void* data, int length, int& sent) {
    // The configured send time-out applies here; SendSome passes 0 and so sends only what fits
    // now. In both, false means the helper reported an error.
    const int n = SendWithTimeout(GetSendTimeout(), socket, data, length);
    sent = n > 0 ? n : 0;
    return n >= 0;
}

bool CCommServerSocketBase::SendSome(int socket, const void* data, int length, int& sent) {
    const int n = SendWithTimeout(0, socket, data, length);
    sent = n > 0 ? n : 0;
    return n >= 0;
}

std::wstring CCommServerSocketBase::GetListenAddress() const {
    std::lock_guard<std::mutex> lock(m_addressMutex);
    return m_address;
}

}  // namespace comm
