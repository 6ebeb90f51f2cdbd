/*
 * Opens TCP sockets and moves bytes under time-outs. ConnectResolved resolves a name and hands
 * each address in turn to ConnectOne, which connects non-blocking and waits with WaitForSocket;
 * CreateSocket, ConnectTcp and ConnectAddress are entry points over these two. WaitForSocket is
 * also the wait under ReceiveWithTimeout and SendWithTimeout, which issue non-blocking recv and
 * send calls until the count is reached, the deadline passes or an error occurs. Where a cancel
 * event is passed, it is checked between polls of at most kCancelSliceMs.
 */
#include "core/comm/SocketIo.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/base/StringHelpers.h"

namespace comm {

namespace {

constexpr int kCancelSliceMs = 50;

// Keep-alive probes a silent peer; the 16 s linger lets close on a blocking socket wait up to that
// long while unsent data leaves.
void SetCommonOptions(int fd) {
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on));
    linger lg{};
    lg.l_onoff = 1;
    lg.l_linger = 16;
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof(lg));
}

// Accepts only 1 to 5 decimal digits with a value up to 65535, so "08080" gives 8080 while "70000"
// and "8o" are refused; five digits always fit in an int.
bool ParsePort(const std::string& text, int& port) {
    if (text.empty() || text.size() > 5)
        return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (value > 65535)
        return false;
    port = value;
    return true;
}

std::string ErrnoText(const char* doing, int error) {
    return std::string(doing) + ": " + std::strerror(error);
}

// A non-blocking connect within the deadline; false with the reason in error.
int ConnectOne(int family, const sockaddr* address, socklen_t length, int timeoutMs,
               const base::CEvent* cancel, std::string& error) {
    const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = ErrnoText("socket", errno);
        return -1;
    }
    // A connect that completes at once needs no wait; EINTR leaves the connect running, as
    // EINPROGRESS does.
    if (connect(fd, address, length) == 0)
        return fd;
    if (errno != EINPROGRESS && errno != EINTR) {
        error = ErrnoText("connect", errno);
        close(fd);
        return -1;
    }
    const int ready = WaitForSocket(fd, POLLOUT, base::CDeadline(timeoutMs), cancel);
    // errno is taken right after the wait, before getsockopt or close can change it.
    const int waitError = errno;
    int result = 0;
    socklen_t size = sizeof(result);
    // A peer that accepted and reset at once did accept: as after a blocking connect, the socket
    // is handed over and its first read ends.
    if (ready == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &size) == 0 &&
        (result == 0 || result == ECONNRESET))
        return fd;
    // The wait's three outcomes give three texts: 0 a time-out, 1 the socket's pending error, -1
    // the wait's own errno (ECANCELED after a cancel).
    error = ready == 0 ? "connect: timed out" : ErrnoText("connect", ready == 1 ? result : waitError);
    close(fd);
    return -1;
}

// Resolves host:port (flags: getaddrinfo's) and connects to the first address that answers.
int ConnectResolved(const std::string& host, const std::string& port, int flags, int timeoutMs,
                    const base::CEvent* cancel, sockaddr_storage* peer, std::string* error) {
    // Remains the error text when the list is empty or every entry is skipped; otherwise each
    // failed address overwrites it, so the caller sees the last address's reason.
    std::string reason = "no address";
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags | AI_NUMERICSERV;
    addrinfo* results = nullptr;
    const int resolved =
        host.empty() ? EAI_NONAME : getaddrinfo(host.c_str(), port.c_str(), &hints, &results);
    if (resolved != 0) {
        if (error)
            *error = std::string("cannot resolve the name: ") + gai_strerror(resolved);
        return -1;
    }
    int fd = -1;
    // Stops at the first address that connects or once cancel is set; entries longer than
    // sockaddr_storage are skipped so the copy into peer always fits.
    for (addrinfo* ai = results; ai && fd < 0 && !(cancel && cancel->IsSet()); ai = ai->ai_next) {
        if (ai->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        fd = ConnectOne(ai->ai_family, ai->ai_addr, ai->ai_addrlen, timeoutMs, cancel, reason);
        if (fd >= 0 && peer) {
            *peer = sockaddr_storage{};
            std::memcpy(peer, ai->ai_addr, ai->ai_addrlen);
        }
    }
    freeaddrinfo(results);
    if (fd < 0 && error)
        *error = reason;
    return fd;
}

}  // namespace

int CreateSocket(const std::wstring& address, bool listen, std::string* error, int connectTimeoutMs,
                 const base::CEvent* cancel) {
    const std::string text = base::WideToAnsi(address);
    // Split at the first ':': "host:8080" gives host "host" and port "8080", and a bare host gets
    // port "80".
    const size_t colon = text.find(':');
    const std::string host = colon == std::string::npos ? text : text.substr(0, colon);
    const std::string portText = colon == std::string::npos ? "80" : text.substr(colon + 1);

    int fd = -1;
    if (listen) {
        int port = 0;
        if (!ParsePort(portText, port)) {
            errno = EINVAL;
            return -1;
        }
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_ANY);
        sa.sin_port = htons(static_cast<uint16_t>(port));
        if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) {
            const int reason = errno;  // kept for the caller
            close(fd);
            errno = reason;
            return -1;
        }
    } else {
        fd = ConnectResolved(host, portText, AI_ADDRCONFIG, connectTimeoutMs, cancel, nullptr, error);
        if (fd < 0)
            return -1;
        // The connect ran non-blocking; clearing O_NONBLOCK hands the caller a blocking socket.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    SetCommonOptions(fd);
    return fd;
}

int ConnectTcp(const std::string& host, int port, int timeoutMs, sockaddr_storage* peer, std::string* error) {
    return ConnectResolved(host, std::to_string(port), 0, timeoutMs, nullptr, peer, error);
}

int ConnectAddress(const sockaddr_storage& address, socklen_t length, int timeoutMs, std::string* error) {
    std::string reason;
    const int fd = ConnectOne(address.ss_family, reinterpret_cast<const sockaddr*>(&address), length,
                              timeoutMs, nullptr, reason);
    if (fd < 0 && error)
        *error = reason;
    return fd;
}

int WaitForSocket(int socket, short events, const base::CDeadline& deadline, const base::CEvent* cancel) {
    for (;;) {
        if (cancel && cancel->IsSet()) {
            errno = ECANCELED;
            return -1;
        }
        // With a cancel the wait runs in slices, so a cancel ends it within one.
        int waitMs = deadline.RemainingMs();
        // With a cancel, a remainder above 50 ms or a negative one is cut to 50 ms; a quiet slice
        // loops back until the deadline really passes.
        if (cancel && (waitMs < 0 || waitMs > kCancelSliceMs))
            waitMs = kCancelSliceMs;
        pollfd p{socket, events, 0};
        const int r = poll(&p, 1, waitMs);
        // POLLNVAL (descriptor not open) is an error; POLLERR or POLLHUP count as ready, so the
        // following recv or send reports the state.
        if (r > 0)
            return (p.revents & POLLNVAL) ? -1 : 1;
        if (r == 0) {
            if (cancel && (deadline.IsEndless() || !deadline.HasPassed()))
                continue;
            return 0;
        }
        if (errno != EINTR)
            return -1;
    }
}

int ReceiveWithTimeout(void* buffer, int socket, int size, int timeoutMs, bool* peerClosed,
                       const base::CEvent* cancel) {
    if (!buffer || size < 1)
        return 0;
    if (socket == -1) {
        errno = EBADF;
        return -1;
    }
    char* out = static_cast<char*>(buffer);
    // With timeoutMs < 0 this deadline is unused: each wait gets a fresh 100 ms, so reading goes
    // on while data keeps arriving and ends at the first quiet 100 ms.
    const base::CDeadline deadline(timeoutMs < 0 ? 0 : timeoutMs);
    int total = 0;
    for (;;) {
        const int ready =
            WaitForSocket(socket, POLLIN, timeoutMs < 0 ? base::CDeadline(100) : deadline, cancel);
        if (ready < 0)
            return -1;
        if (ready == 0)
            return total;
        // MSG_DONTWAIT keeps a blocking socket from stalling when poll reported readiness without
        // data; that case just loops back to the wait.
        const ssize_t n = recv(socket, out + total, static_cast<size_t>(size - total), MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0) {
            if (peerClosed)
                *peerClosed = true;
            return total;
        }
        total += static_cast<int>(n);
        if (total == size)
            return total;
        // A finite time-out returns what has come once it passes, even short of size: 10 of 100
        // bytes by the deadline returns 10.
        if (timeoutMs >= 0 && deadline.HasPassed())
            return total;
    }
}

int SendWithTimeout(int timeoutMs, int socket, const void* data, int length) {
    if (!data || length <= 0)
        return 0;
    if (socket == -1) {
        errno = EBADF;
        return -1;
    }
    const char* in = static_cast<const char*>(data);
    const base::CDeadline deadline(timeoutMs);
    int total = 0;
    while (total < length) {
        // No cancel here; only the deadline bounds a send.
        const int ready = WaitForSocket(socket, POLLOUT, deadline);
        if (ready < 0)
            return -1;
        if (ready == 0)
            return total;
        const ssize_t n =
            send(socket, in + total, static_cast<size_t>(length - total), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            return -1;
        }
        total += static_cast<int>(n);
    }
    return total;
}

// A zero linger makes close reset the connection and drop queued data instead of sending it.
void AbortSocket(int socket) {
    if (socket < 0)
        return;
    linger lg{};
    lg.l_onoff = 1;
    lg.l_linger = 0;
    setsockopt(socket, SOL_SOCKET, SO_LINGER, &lg, sizeof(lg));
    close(socket);
}

}  // namespace comm
