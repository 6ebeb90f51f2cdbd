// Broadcast of a 2 KB text message to N WebSocket clients on loopback (N = 1, 10, 100): the
// time from the first send to the last client's receipt, median and 99th percentile, for our
// server and, in the same run, for node's ws server, with the ratio of the two.
//
// This program runs our server; bench/ws-broadcast.js opens the clients, starts the ws server
// in a process of its own, measures both and prints the table. Both servers stamp each
// broadcast with the monotonic clock at its first send, which the clients compare with the
// same clock at receipt.
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/base/StringHelpers.h"
#include "core/comm/WebSocketServer.h"

extern char** environ;

namespace {

long long MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// On "go" from any client: one 2 KB message to every open connection, stamped at the first send.
class Broadcaster : public comm::IWebSocketServer {
public:
    comm::CWebSocketServer* server = nullptr;

    bool OnOpen(int id) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open.insert(id);
        return true;
    }
    void OnClose(int id) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open.erase(id);
    }
    bool OnText(int, std::string&, std::wstring text) override {
        if (text != L"go")
            return true;
        std::vector<int> ids;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ids.assign(m_open.begin(), m_open.end());
        }
        std::string message = std::to_string(MonotonicNs()) + " ";
        message.resize(2048, 'm');
        comm::CDataBuffer frame;
        comm::CWebSocketServer::WriteTextFrame(frame, message);
        for (int id : ids)
            server->SendBuffer(id, frame);
        return true;
    }
    void OnStop() override {}

private:
    std::mutex m_mutex;
    std::set<int> m_open;
};

}  // namespace

int main() {
    Broadcaster broadcaster;
    comm::CWebSocketServer ws(&broadcaster);
    broadcaster.server = &ws;
    if (!ws.GetServer()->Start(0)) {
        std::fprintf(stderr, "cannot listen\n");
        return 1;
    }
    std::string script = std::string(GLIMMORA_SOURCE_DIR) + "/bench/ws-broadcast.js";
    std::string port = std::to_string(ws.GetServer()->GetPort());
    char* argv[] = {const_cast<char*>("node"), &script[0], &port[0], nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "node", nullptr, nullptr, argv, environ) != 0) {
        std::fprintf(stderr, "cannot start node\n");
        return 1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ws.GetServer()->Stop();
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
