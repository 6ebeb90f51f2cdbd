// A raw TCP client for server tests: connects to 127.0.0.1, sends bytes and reads what the
// server answers until it closes the connection (every wait bounded).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

class LoopbackClient {
public:
    explicit LoopbackClient(int port) {
        // SOCK_CLOEXEC keeps the descriptor out of child processes. On a failed connect, m_socket
        // becomes -1, which IsConnected, Send and the destructor all check.
        m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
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

    bool Send(const std::string& bytes) {
        // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising SIGPIPE.
        // A partial send counts as failure.
        return m_socket >= 0 &&
               send(m_socket, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }

    // Everything received until the server closes; closed tells whether it did within limitMs.
    std::string ReadUntilClosed(bool& closed, int limitMs = 10000) {
        std::string out;
        closed = false;
        // One deadline covers the whole read, so each poll waits only for the time left.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (m_socket >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                    .count();
            if (left <= 0)
                break;
            pollfd poller{m_socket, POLLIN, 0};
            // A timeout or a poll error ends the read with closed still false.
            if (poll(&poller, 1, static_cast<int>(left)) <= 0)
                break;
            // Reads up to 64 KiB per recv, so larger replies take several loop turns.
            char buffer[65536];
            const ssize_t n = recv(m_socket, buffer, sizeof(buffer), 0);
            // A return of 0 (orderly close) and an error are both treated as closed.
            if (n <= 0) {
                closed = true;
                break;
            }
            out.append(buffer, static_cast<size_t>(n));
        }
        return out;
    }

private:
    int m_socket = -1;
};
