// A raw TCP client for server tests: connects to 127.0.0.1, sends bytes and reads what the
// server answers: so many bytes, one line, or all until it closes the connection. Every wait is
// bounded. It speaks no protocol of its own (WsTestClient speaks WebSocket).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "tests/support/Waits.h"

namespace testutil {

class LoopbackClient {
public:
    explicit LoopbackClient(int port) {
        m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_socket >= 0 && connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            close(m_socket);
            m_socket = -1;
        }
    }
    ~LoopbackClient() {
        if (m_socket >= 0)
            close(m_socket);
    }
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool IsConnected() const { return m_socket >= 0; }
    int Fd() const { return m_socket; }

    // False when not all of bytes went out within timeoutMs, or the connection broke.
    bool Send(const std::string& bytes, int timeoutMs = kGenerousWaitMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        size_t done = 0;
        while (m_socket >= 0 && done < bytes.size()) {
            const ssize_t n =
                send(m_socket, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return false;
            pollfd poller{m_socket, POLLOUT, 0};
            const int left = LeftMs(deadline);
            if (left == 0 || poll(&poller, 1, left) < 0)
                return false;
        }
        return m_socket >= 0;
    }

    // Exactly count bytes into out; false when the server closed or timeoutMs passed first.
    bool ReadExact(std::string& out, size_t count, int timeoutMs = kGenerousWaitMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        out.assign(count, '\0');
        size_t done = 0;
        while (done < count) {
            const ssize_t n = ReceiveBefore(deadline, &out[done], count - done);
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    // One line without its LF; "" when the server closed or timeoutMs passed first.
    std::string ReadLine(int timeoutMs = kGenerousWaitMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string line;
        char c;
        while (ReceiveBefore(deadline, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }

    // Everything received until the server closes (or resets) the connection; closed tells
    // whether it did within timeoutMs.
    std::string ReadUntilClosed(bool& closed, int timeoutMs = kGenerousWaitMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string out;
        closed = false;
        char buffer[65536];
        for (;;) {
            const ssize_t n = ReceiveBefore(deadline, buffer, sizeof(buffer));
            if (n == kTimedOut)
                break;
            if (n <= 0) {
                closed = true;
                break;
            }
            out.append(buffer, static_cast<size_t>(n));
        }
        return out;
    }

    // Whether the server closed the connection within timeoutMs, whatever it sent before.
    bool Ended(int timeoutMs = kGenerousWaitMs) {
        bool closed = false;
        ReadUntilClosed(closed, timeoutMs);
        return closed;
    }

private:
    static constexpr ssize_t kTimedOut = -2;

    // One receive of at most size bytes once some arrive: their count, 0 on the server's close,
    // -1 on an error (a reset), kTimedOut when the deadline came first.
    ssize_t ReceiveBefore(std::chrono::steady_clock::time_point deadline, char* into, size_t size) {
        if (m_socket < 0)
            return -1;
        for (;;) {
            pollfd poller{m_socket, POLLIN, 0};
            const int ready = poll(&poller, 1, LeftMs(deadline));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0)
                return -1;
            if (ready == 0)
                return kTimedOut;
            const ssize_t n = recv(m_socket, into, size, 0);
            if (n < 0 && errno == EINTR)
                continue;
            return n;
        }
    }

    int m_socket = -1;
};

}  // namespace testutil
