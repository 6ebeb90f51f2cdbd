// The WebSocket server against real peers on loopback: the ws client library and headless
// Chromium, each driven by a node script under peers/.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "EchoListener.h"
#include "core/comm/WebSocketServer.h"
#include "tests/support/NodeScript.h"

namespace {

struct Outcome {
    bool finished = false;  // exited by itself within the time limit
    int exitCode = -1;
    std::string output;
};

// Runs node with a script of peers/; past the limit it is ended with its process group.
Outcome RunNode(const std::string& script, const std::vector<std::string>& args, int limitMs) {
    Outcome outcome;
    testutil::NodeScript node(std::string(GLIMMORA_SOURCE_DIR) + "/tests/core/comm/peers/" + script, args);
    if (!node.Started())
        return outcome;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    outcome.output = node.ReadAll(limitMs);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (const std::optional<int> code = node.WaitExit(static_cast<int>(std::max<int64_t>(left.count(), 0)))) {
        outcome.finished = true;
        outcome.exitCode = *code;
    }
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
