// The WebSocket server against real peers on loopback: the ws client library and headless
// Chromium, each driven by a node script under peers/.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "EchoListener.h"
#include "core/comm/WebSocketServer.h"

extern char** environ;

namespace {

struct Outcome {
    bool finished = false;  // exited by itself within the time limit
    int exitCode = -1;
    std::string output;
};

// Runs node with a script of peers/ in a process group of its own; past the limit the
// group is ended (TERM, then KILL).
Outcome RunNode(const std::string& script, const std::vector<std::string>& args, int limitMs) {
    Outcome outcome;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return outcome;
    const std::string path = std::string(GLIMMORA_SOURCE_DIR) + "/tests/comm/peers/" + script;
    std::vector<std::string> argv = {"node", path};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (auto& a : argv)
        raw.push_back(&a[0]);
    raw.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "node", &actions, &attributes, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return outcome;
    }

    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    char buffer[4096];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{pipeFds[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 200))) <= 0)
            continue;
        const ssize_t n = read(pipeFds[0], buffer, sizeof(buffer));
        if (n <= 0)
            break;
        outcome.output.append(buffer, static_cast<size_t>(n));
    }
    close(pipeFds[0]);

    int status = 0;
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            outcome.finished = std::chrono::steady_clock::now() < until;
            outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return outcome;
        }
        if (std::chrono::steady_clock::now() >= until)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(-pid, SIGTERM);
    for (int i = 0; i < 30 && waitpid(pid, &status, WNOHANG) != pid; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
    return outcome;
}

struct PeerFixture : ::testing::Test {
    EchoListener listener;
    comm::CWebSocketServer ws{&listener};
    void SetUp() override {
        listener.server = &ws;
        ws.GetServer()->SetIdleTimes(300, 1000);  // the peers see pings and must answer them
        ASSERT_TRUE(ws.GetServer()->Start(0));
    }
    std::string Port() const {
        return std::to_string(const_cast<PeerFixture*>(this)->ws.GetServer()->GetPort());
    }
};

}  // namespace

TEST_F(PeerFixture, WsClientLibrary) {
    const Outcome run = RunNode("ws-client.js", {Port()}, 60000);
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("\"ok\":true"), std::string::npos) << run.output;

    ASSERT_TRUE(listener.WaitCount("close", 1));
    EXPECT_EQ(listener.Count("open"), 1);
    std::lock_guard<std::mutex> lock(listener.mutex);
    ASSERT_GE(listener.texts.size(), 2u);
    EXPECT_EQ(listener.texts[0], "h\xC3\xA9llo \xE2\x9C\x93 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\x89");
    EXPECT_EQ(listener.texts[1], "one,two,three");
}

TEST_F(PeerFixture, HeadlessChromium) {
    const Outcome run = RunNode("chromium-page.js", {Port()}, 120000);
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // Every step of the page's script got the expected answer, and the server's close
    // reached the page as a clean close with its code and reason.
    EXPECT_NE(run.output.find("\"steps\":[true,true,true]"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\"code\":1000"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\"reason\":\"Requested shutdown"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\"wasClean\":true"), std::string::npos) << run.output;

    ASSERT_TRUE(listener.WaitCount("close", 1));
    std::lock_guard<std::mutex> lock(listener.mutex);
    ASSERT_GE(listener.texts.size(), 2u);
    EXPECT_EQ(listener.texts[1].size(), (1u << 20) + 2);  // 1 MiB of 'x' and a two-byte letter
}
