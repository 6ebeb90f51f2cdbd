// A TCP relay on 127.0.0.1 in front of a server, one client at a time. Bytes go through at once,
// or, while throttled, at most bytesPerTick each way each tick, so that a real server seems to
// trickle. Every wait is bounded; the destructor ends the relay and closes every descriptor.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace peers {

// Run accepts a client, connects to the target port and Relay copies bytes both ways until one
// side ends, then accepts the next client. Throttle may be called from the test thread at any
// time: it only writes the atomic deadline that Relay reads each turn.
class ThrottledProxy {
public:
    // If the listener cannot be set up no thread starts and Port returns 0; a socket that opened
    // but failed to bind or listen is still closed by the destructor.
    ThrottledProxy(int targetPort, size_t bytesPerTick, int tickMs)
        : m_target(targetPort), m_perTick(bytesPerTick), m_tickMs(tickMs) {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = Loopback(0);
        socklen_t length = sizeof(address);
        if (m_listener >= 0 &&
            bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
            listen(m_listener, 4) == 0 &&
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            m_port = ntohs(address.sin_port);
            m_thread = std::thread([this] { Run(); });
        }
    }
    ~ThrottledProxy() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listener >= 0)
            close(m_listener);
    }
    ThrottledProxy(const ThrottledProxy&) = delete;
    ThrottledProxy& operator=(const ThrottledProxy&) = delete;

    int Port() const { return m_port; }
    // For at most forMs: a transfer that nothing else ends does end, fast, once that is over.
    void Throttle(bool on, int forMs = 60000) { m_throttledUntil = on ? NowMs() + forMs : 0; }

private:
    // Steady-clock milliseconds, so throttle deadlines do not move with wall-clock changes.
    static int64_t NowMs() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    static sockaddr_in Loopback(int port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    void Run() {
        while (!m_stop) {
            pollfd p{m_listener, POLLIN, 0};
            if (poll(&p, 1, 50) != 1)
                continue;
            const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            // The target is connected only once a client arrives, so each client gets its own
            // server connection; if the connect fails the client is closed at once.
            const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in target = Loopback(m_target);
            if (server >= 0 &&
                connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) == 0)
                Relay(client, server);
            if (server >= 0)
                close(server);
            close(client);
        }
    }

    // Until either side ends.
    void Relay(int client, int server) {
        // Each direction holds at most kHeld bytes; a full buffer stops reading from its source,
        // so a slow receiver pushes back on the sender.
        constexpr size_t kHeld = 65536;
        std::string toServer, toClient;
        size_t allowance[2] = {0, 0};  // to the server, to the client
        auto nextTick = std::chrono::steady_clock::now();
        while (!m_stop) {
            const bool throttled = NowMs() < m_throttledUntil;
            const auto now = std::chrono::steady_clock::now();
            // Allowances are reset, not added to, once per tick: with bytesPerTick 100 and tickMs
            // 20 each direction sends at most 100 bytes per 20 ms, about 5000 bytes a second,
            // while throttled.
            if (now >= nextTick) {
                allowance[0] = allowance[1] = m_perTick;
                nextTick = now + std::chrono::milliseconds(m_tickMs);
            }
            // POLLOUT is asked for only with data waiting and, while throttled, allowance left, so
            // a spent allowance does not make poll return at once.
            const bool sendServer = !toServer.empty() && (!throttled || allowance[0] > 0);
            const bool sendClient = !toClient.empty() && (!throttled || allowance[1] > 0);
            pollfd fds[2] = {
                {client,
                 static_cast<short>((toServer.size() < kHeld ? POLLIN : 0) | (sendClient ? POLLOUT : 0)), 0},
                {server,
                 static_cast<short>((toClient.size() < kHeld ? POLLIN : 0) | (sendServer ? POLLOUT : 0)), 0}};
            // The timeout is at most one tick, so allowance refills and m_stop are seen in time.
            if (poll(fds, 2, std::min(m_tickMs, 50)) < 0)
                return;
            for (int side = 0; side < 2; ++side) {
                std::string& in = side == 0 ? toServer : toClient;
                // POLLHUP and POLLERR also go to recv, whose 0 or error then ends the relay; the
                // size passed keeps each buffer at or below kHeld.
                if (fds[side].revents & (POLLIN | POLLHUP | POLLERR)) {
                    char buffer[16384];
                    const ssize_t n =
                        recv(fds[side].fd, buffer, std::min(sizeof(buffer), kHeld - in.size()), 0);
                    if (n <= 0)
                        return;
                    in.append(buffer, static_cast<size_t>(n));
                }
            }
            for (int side = 0; side < 2; ++side) {
                std::string& out = side == 0 ? toServer : toClient;
                const int fd = side == 0 ? server : client;
                // fds[1 - side] is the descriptor written to: toServer (side 0) goes out through
                // the server entry, index 1.
                if (out.empty() || !(fds[1 - side].revents & POLLOUT))
                    continue;
                // Unthrottled, the whole buffer is offered; the allowance is still reduced, but
                // only read while throttled.
                const size_t most = throttled ? std::min(out.size(), allowance[side]) : out.size();
                const ssize_t n = send(fd, out.data(), most, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n < 0 && errno != EAGAIN && errno != EINTR)
                    return;
                if (n > 0) {
                    out.erase(0, static_cast<size_t>(n));
                    // min keeps the allowance at 0 rather than wrapping when an unthrottled send
                    // exceeded it.
                    allowance[side] -= std::min(allowance[side], static_cast<size_t>(n));
                }
            }
        }
    }

    const int m_target;
    const size_t m_perTick;
    const int m_tickMs;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int64_t> m_throttledUntil{0};
    std::thread m_thread;
};

}  // namespace peers
