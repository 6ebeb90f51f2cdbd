// What the session server logs when a page's handshake or message fails, or a file cannot be
// opened for editing: the failure with its reason, page text cleaned.
#include <gtest/gtest.h>

#include "server/GlimmoraServer.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/PrivateDesktop.h"
#include "tests/support/RecordingLogSink.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Waits.h"
#include "tests/support/WsTestClient.h"

namespace {

using testutil::LoopbackClient;

class ServerFailureLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.SetPort(0);
        ASSERT_TRUE(server.Start());
    }
    void TearDown() override {
        server.CloseAllSessions();
        server.ReapRetiredSessions();
        server.Stop();
        server.GetPendingConnects().Clear();
    }

    testutil::ScopedLogCapture log;
    CGlimmoraServer server;
};

TEST_F(ServerFailureLogTest, RefusedHandshakesAreLoggedWithTheirReason) {
    struct Case {
        std::string request;
        std::string reason;
    } cases[] = {
        {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", "no WebSocket upgrade"},
        {"GET / HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Key: a2V5\r\nSec-WebSocket-Version: "
         "7\r\n\r\n",
         "WebSocket version \"7\" is older than 8"},
    };
    for (const Case& c : cases) {
        LoopbackClient client(server.GetListenPort());
        ASSERT_TRUE(client.Send(c.request));
        bool closed = false;
        client.ReadUntilClosed(closed);
        EXPECT_TRUE(closed);
        EXPECT_TRUE(testutil::WaitUntil([&] {
            return log.Sink().Has({"WebSocket server", "refused", c.reason});
        })) << c.reason;
    }
}

TEST_F(ServerFailureLogTest, MessageThatIsNoMessageIsLoggedCleaned) {
    CWsTestClient page;
    ASSERT_TRUE(page.Connect(server.GetListenPort(), "http://site.test"));
    ASSERT_TRUE(page.SendText("not\njson\x07"));
    EXPECT_EQ(page.ReadText(), "");
    EXPECT_TRUE(log.Sink().Has({"session server", "is no message", "not json"}));
}

TEST_F(ServerFailureLogTest, WhatAPageFloodsIsLoggedOncePerKindThenCountedWhenItGoes) {
    constexpr int kEach = 200;
    auto page = std::make_unique<CWsTestClient>();
    ASSERT_TRUE(page->Connect(server.GetListenPort(), "http://site.test"));
    for (int i = 0; i < kEach; ++i) {
        ASSERT_TRUE(page->SendText("not json " + std::to_string(i)));
        ASSERT_TRUE(page->SendText("{\"event\":\"nonsense\"}"));
    }
    // Every message is answered before the page goes.
    ASSERT_TRUE(page->SendText("{\"event\":\"last\"}"));
    for (int i = 0; i < 2 * kEach + 1; ++i)
        page->ReadText();
    CWsTestClient other;
    ASSERT_TRUE(other.Connect(server.GetListenPort(), "http://site.test"));
    ASSERT_TRUE(other.SendText("not json either"));
    EXPECT_EQ(other.ReadText(), "");

    const auto count = [&](const std::string& piece) {
        size_t n = 0;
        for (const std::string& line : log.Sink().Lines())
            n += line.find(piece) != std::string::npos;
        return n;
    };
    EXPECT_EQ(count("is no message"), 2u) << "one line for each page";
    EXPECT_EQ(count("unknown event from"), 1u);
    page.reset();
    EXPECT_TRUE(testutil::WaitUntil([&] {
        return log.Sink().Has({"is no message", std::to_string(kEach - 1) + " more times"}) &&
               log.Sink().Has({"unknown event from", std::to_string(kEach) + " more times"});
    })) << "the page's counts are written when it goes";
    EXPECT_EQ(count("is no message"), 3u);
}

// The desktop of this test sets no application for style sheets: the page's edit is refused
// with the reply the page knows, and the log says why. GIO reads its folders once, so the
// opening runs in a child of its own.
TEST(ServerFailureLog, FileWithoutApplicationIsLoggedWithWhy) {
    const testutil::PrivateDesktop desktop;
    ASSERT_TRUE(desktop.IsReady());
    const std::string sheet = desktop.Root() / "main.css";
    ASSERT_TRUE(testutil::WriteFile(sheet, "h1{}"));
    const int code = testutil::RunInChild([&] {
        desktop.Enter();
        testutil::ScopedLogCapture log;
        if (CGlimmoraServer::OpenWithDesktop(sheet))
            return 1;
        return log.Sink().Has(
                   {"session server", "cannot open " + sheet, "no application is set for text/css"})
                   ? 0
                   : 2;
    });
    EXPECT_EQ(code, 0);
}

}  // namespace
