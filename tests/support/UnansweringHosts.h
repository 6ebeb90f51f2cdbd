// Hosts on 127.0.0.1 that never answer: one whose accept queue is full, so a connect to it waits
// in its handshake (the kernel drops the handshake while the queue is full), and one that lets
// connections in and never says a word. Every descriptor is closed by the destructor.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace testutil {

// Whether a connection to 127.0.0.1:port waits for its handshake (SYN_SENT in /proc/net/tcp).
inline bool HasPendingConnect(int port) {
    FILE* table = fopen("/proc/net/tcp", "r");
    if (!table)
        return false;
    char line[512];
    bool found = false;
    char wanted[16];
    snprintf(wanted, sizeof(wanted), ":%04X", port);
    while (!found && fgets(line, sizeof(line), table)) {
        char local[64], remote[64];
        unsigned state = 0;
        if (sscanf(line, " %*d: %63s %63s %x", local, remote, &state) == 3)
            found = state == 2 && std::string(remote).find(wanted) != std::string::npos;
    }
    fclose(table);
    return found;
}

class UnansweringHost {
public:
    enum Kind {
        kFullAcceptQueue,  // connects wait in their handshake
        kSilent,           // connects are made; nothing is ever sent
    };

    explicit UnansweringHost(Kind kind) {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            listen(m_listener, kind == kFullAcceptQueue ? 0 : 16) != 0 ||
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        if (kind == kFullAcceptQueue) {
            // A backlog of 0 holds one connection: this one fills it.
            m_filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (m_filler < 0 || connect(m_filler, reinterpret_cast<sockaddr*>(&address), size) != 0)
                return;
        }
        port = ntohs(address.sin_port);
    }
    ~UnansweringHost() { Release(); }
    // The host goes: a connect still waiting is refused at its next try.
    void Release() {
        if (m_filler >= 0)
            close(m_filler);
        if (m_listener >= 0)
            close(m_listener);
        m_filler = m_listener = -1;
    }
    UnansweringHost(const UnansweringHost&) = delete;
    UnansweringHost& operator=(const UnansweringHost&) = delete;

    std::string Url(const std::string& scheme = "http") const {
        return scheme + "://127.0.0.1:" + std::to_string(port) + "/";
    }

    int port = 0;  // 0 when the host could not be set up

private:
    int m_listener = -1;
    int m_filler = -1;
};

}  // namespace testutil
