#include "core/comm/SocketIo.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "core/base/StringHelpers.h"

namespace comm {

namespace {

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SetCommonOptions(int fd) {
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on));
    linger lg{};
    lg.l_onoff = 1;
    lg.l_linger = 16;
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof(lg));
}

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

// Waits for events on one descriptor; 1 ready, 0 time-out, -1 error. EINTR waits on.
int PollOne(int fd, short events, int timeoutMs) {
    const int64_t deadline = timeoutMs < 0 ? 0 : NowMs() + timeoutMs;
    for (;;) {
        pollfd p{fd, events, 0};
        const int wait = timeoutMs < 0 ? -1 : static_cast<int>(std::max<int64_t>(0, deadline - NowMs()));
        const int r = poll(&p, 1, wait);
        if (r >= 0)
            return r > 0 ? 1 : 0;
        if (errno != EINTR)
            return -1;
    }
}

// A blocking connect. An interrupted one goes on by itself (connecting again would answer
// EALREADY or EISCONN): wait until the socket is writable and read how it ended.
bool Connect(int fd, const sockaddr* address, socklen_t length) {
    if (connect(fd, address, length) == 0)
        return true;
    if (errno != EINTR)
        return false;
    if (PollOne(fd, POLLOUT, -1) != 1)
        return false;
    int error = 0;
    socklen_t size = sizeof(error);
    return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

}  // namespace

int CreateSocket(const std::wstring& address, bool listen) {
    const std::string text = base::WideToAnsi(address);
    const size_t colon = text.find(':');
    const std::string host = colon == std::string::npos ? text : text.substr(0, colon);
    const std::string portText = colon == std::string::npos ? "80" : text.substr(colon + 1);

    int fd = -1;
    if (listen) {
        int port = 0;
        if (!ParsePort(portText, port))
            return -1;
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
            close(fd);
            return -1;
        }
    } else {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_ADDRCONFIG | AI_NUMERICSERV;
        addrinfo* results = nullptr;
        if (host.empty() || getaddrinfo(host.c_str(), portText.c_str(), &hints, &results) != 0)
            return -1;
        for (addrinfo* ai = results; ai; ai = ai->ai_next) {
            fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
            if (fd < 0)
                continue;
            if (Connect(fd, ai->ai_addr, ai->ai_addrlen))
                break;
            close(fd);
            fd = -1;
        }
        freeaddrinfo(results);
        if (fd < 0)
            return -1;
    }
    SetCommonOptions(fd);
    return fd;
}

int ReceiveWithTimeout(void* buffer, int socket, int size, int timeoutMs, bool* peerClosed) {
    if (!buffer || size < 1)
        return 0;
    if (socket == -1)
        return -1;
    char* out = static_cast<char*>(buffer);
    const int64_t deadline = NowMs() + (timeoutMs < 0 ? 0 : timeoutMs);
    int total = 0;
    for (;;) {
        const int wait = timeoutMs < 0 ? 100 : static_cast<int>(std::max<int64_t>(0, deadline - NowMs()));
        const int ready = PollOne(socket, POLLIN, wait);
        if (ready < 0)
            return -1;
        if (ready == 0)
            return total;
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
        if (timeoutMs >= 0 && NowMs() >= deadline)
            return total;
    }
}

int SendWithTimeout(int timeoutMs, int socket, const void* data, int length) {
    if (!data || length <= 0)
        return 0;
    if (socket == -1)
        return -1;
    const char* in = static_cast<const char*>(data);
    const int64_t deadline = NowMs() + (timeoutMs < 0 ? 0 : timeoutMs);
    int total = 0;
    while (total < length) {
        const int wait = timeoutMs < 0 ? -1 : static_cast<int>(std::max<int64_t>(0, deadline - NowMs()));
        const int ready = PollOne(socket, POLLOUT, wait);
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
