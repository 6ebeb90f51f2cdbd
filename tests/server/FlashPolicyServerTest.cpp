#include "server/FlashPolicyServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/LoopbackClient.h"
#include "tests/support/LoopbackPeers.h"
#include "tests/support/RecordingLogSink.h"
#include "tests/support/SlowPeers.h"
#include "tests/support/Waits.h"

namespace {

using testutil::LoopbackClient;

const std::string kAnswer =
    std::string(
        "<cross-domain-policy><allow-access-from domain=\"*\" to-ports=\"*\" /></cross-domain-policy>") +
    '\0';

TEST(FlashPolicyServerTest, AnswersThePolicyRequestOnly) {
    CFlashPolicyServer server(0);
    ASSERT_TRUE(server.IsListening());
    struct Case {
        std::string request;
        std::string answer;
    } cases[] = {
        {std::string("<policy-file-request/>") + '\0', kAnswer},
        {"<policy-file-request/>", kAnswer},
        {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", ""},
        {"<policy-file-request", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        LoopbackClient client(server.GetPort());
        ASSERT_TRUE(client.Send(c.request));
        // The client keeps its side open: the server answers once it pauses, then closes.
        bool closed = false;
        const std::string got = client.ReadUntilClosed(closed);
        EXPECT_TRUE(closed);
        EXPECT_EQ(got, c.answer);
    }
    EXPECT_EQ(kAnswer.size(), 89u);
}

TEST(FlashPolicyServerTest, PortInUseLeavesItSilent) {
    testutil::ScopedLogCapture log;
    const int port = peers::FreePort();
    const int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(holder, 4), 0);
    {
        CFlashPolicyServer server(port);
        EXPECT_FALSE(server.IsListening());
    }
    close(holder);
    // The failed bind is logged with its reason, and the program goes on.
    const std::string listen = "cannot listen on port " + std::to_string(port);
    EXPECT_TRUE(log.Sink().Has({"Flash policy server", listen}));
    EXPECT_TRUE(log.Sink().Has({"connection server", listen, "Address already in use"}));
}

// Idle peers end by the idle rule and a request must end within its bound, so peers beyond the
// connection cap that idle or keep sending cannot keep a fresh client from its answer.
TEST(FlashPolicyServerTest, SlowAndIdlePeersCannotHoldEverySlot) {
    CFlashPolicyServer server(0);
    ASSERT_TRUE(server.IsListening());
    server.GetServer()->Stop();
    server.GetServer()->SetMaxConnections(4);
    server.GetServer()->SetIdleTimes(300, 300);
    server.SetRequestTimeout(500);
    ASSERT_TRUE(server.GetServer()->Start(0));
    const auto served = [&] {
        LoopbackClient client(server.GetPort());
        if (!client.Send(std::string("<policy-file-request/>") + '\0'))
            return false;
        bool closed = false;
        return client.ReadUntilClosed(closed) == kAnswer;
    };
    for (const char* start : {"", "<policy-file-request/>"}) {
        SCOPED_TRACE(*start ? "sending on and on" : "idle");
        testutil::SlowPeers slow(server.GetPort(), 6, start);
        ASSERT_EQ(slow.Count(), 6);
        EXPECT_TRUE(testutil::WaitUntil(served));
        EXPECT_TRUE(slow.Present());
        slow.Release();
        EXPECT_TRUE(testutil::WaitUntil(served));
    }
}

// With the idle rule far off, peers that connect and say nothing fill every slot: a new client
// still gets its answer at once, in the slot of the oldest of them.
TEST(FlashPolicyServerTest, SilentPeersAtTheCapGiveWayToANewClient) {
    CFlashPolicyServer server(0);
    ASSERT_TRUE(server.IsListening());
    server.GetServer()->Stop();
    server.GetServer()->SetIdleTimes(600000, 600000);
    ASSERT_TRUE(server.GetServer()->Start(0));
    const int cap = comm::CCommServerBase::kDefaultMaxConnections;
    testutil::SlowPeers silent(server.GetPort(), cap, "");
    ASSERT_EQ(silent.Count(), cap);
    ASSERT_TRUE(testutil::WaitUntil([&] { return server.GetServer()->GetConnectionCount() == cap; }));
    for (int client = 0; client < 3; ++client) {
        LoopbackClient fresh(server.GetPort());
        ASSERT_TRUE(fresh.Send(std::string("<policy-file-request/>") + '\0'));
        bool closed = false;
        EXPECT_EQ(fresh.ReadUntilClosed(closed), kAnswer);
    }
}

}  // namespace
