// Peers that try to hold a server's connection slots: idle ones connect and say nothing, slow
// ones send the start of a request and then one more byte per tick, never finishing it, until
// Release. Loopback only; every descriptor is closed by Release or the destructor.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace testutil {

class SlowPeers {
public:
    // start "" makes idle peers.
    SlowPeers(int port, int count, const std::string& start, int tickMs = 30) {
        for (int i = 0; i < count; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
                m_fds.push_back(fd);
                if (!start.empty())
                    send(fd, start.data(), start.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            } else if (fd >= 0) {
                close(fd);
            }
        }
        if (!start.empty())
            m_trickler = std::thread([this, tickMs] {
                while (!m_stop) {
                    for (int fd : m_fds)
                        send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                    std::this_thread::sleep_for(std::chrono::milliseconds(tickMs));
                }
            });
    }
    ~SlowPeers() { Release(); }
    SlowPeers(const SlowPeers&) = delete;
    SlowPeers& operator=(const SlowPeers&) = delete;

    int Count() const { return static_cast<int>(m_fds.size()); }
    // True while the slow peers are still there (connected and, for slow ones, still sending).
    bool Present() const { return !m_released; }

    void Release() {
        m_stop = true;
        if (m_trickler.joinable())
            m_trickler.join();
        for (int fd : m_fds)
            close(fd);
        m_fds.clear();
        m_released = true;
    }

private:
    std::vector<int> m_fds;
    std::thread m_trickler;
    std::atomic<bool> m_stop{false};
    bool m_released = false;
};

}  // namespace testutil
