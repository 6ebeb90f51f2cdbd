#include "server/SessionNotices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/GlimmoraServer.h"
#include "tests/support/HeldDispatcher.h"
#include "tests/support/TempFolder.h"

namespace {

using testutil::HeldDispatcher;

// What the window heard, in order, on the thread that ran the calls.
class Heard : public ISessionNoticeTarget {
public:
    void OnPageEventsWaiting(PageEventQueue& queue) override {
        for (const PageEventQueue::Event& event : queue.Take()) {
            const char* kind = event.kind == PageEventQueue::Kind::kJoined   ? "joined"
                               : event.kind == PageEventQueue::Kind::kFilter ? "filter"
                                                                             : "rule";
            Add(std::string(kind) + " " + std::to_string(event.sessionId) + " " +
                (event.kind == PageEventQueue::Kind::kJoined ? std::to_string(event.pageId) : event.text));
        }
    }
    void OnClientLeft(uint64_t id, int clientId) override {
        Add("left " + std::to_string(id) + " " + std::to_string(clientId));
    }
    void OnSessionRemoved(uint64_t id) override { Add("removed " + std::to_string(id)); }
    void OnServerStarted(bool listening) override { Add(listening ? "started" : "started, not listening"); }
    void OnServerStopped() override { Add("stopped"); }
    void OnFileModified(uint64_t id, const std::string& full, const std::string& relative) override {
        Add("modified " + std::to_string(id) + " " + full + " " + relative);
    }
    void Add(const std::string& line) {
        lines.push_back(line);
        threads.push_back(std::this_thread::get_id());
    }
    std::vector<std::string> lines;
    std::vector<std::thread::id> threads;
};

class SessionNoticesTest : public ::testing::Test {
protected:
    void SetUp() override { server.SetPort(0); }
    void TearDown() override {
        notices.Unregister();
        server.CloseAllSessions();
        server.ReapRetiredSessions();
        server.Stop();
    }
    std::string LocalSheet() {
        const std::string path = folder.Path() + "/a.css";
        std::ofstream(path) << "h1{color:red}";
        return path;
    }

    testutil::TempFolder folder;
    CGlimmoraServer server;
    HeldDispatcher window;
    Heard heard;
    SessionNotices notices{server, heard, window};
};

}  // namespace

TEST_F(SessionNoticesTest, TheServersNewsReachTheWindowByIdAndOnlyWhenItRuns) {
    ASSERT_TRUE(server.Start());
    EXPECT_EQ(notices.StartsSeen(), 1u) << "counted as the server tells it";
    ASSERT_EQ(server.OpenLocalFile(LocalSheet().c_str()), 1);
    const auto sessions = server.GetSessions();
    ASSERT_EQ(sessions.size(), 1u);
    const uint64_t id = sessions.front()->id;
    ASSERT_TRUE(server.RemoveSession(sessions.front().get()));
    EXPECT_TRUE(heard.lines.empty()) << "nothing runs before the window's thread does";

    window.RunAll();
    const std::string local = std::to_string(CGlimmoraServer::LocalClientId), ids = std::to_string(id);
    EXPECT_EQ(heard.lines, (std::vector<std::string>{"started", "joined " + ids + " " + local,
                                                     "left " + ids + " " + local, "removed " + ids}));
    for (std::thread::id thread : heard.threads)
        EXPECT_EQ(thread, std::this_thread::get_id());
}

TEST_F(SessionNoticesTest, PagesAsksWaitBoundedWithOneCallPosted) {
    CGlimmoraServerHandler& handler = notices;
    std::thread pages([&] {
        for (int i = 0; i < 1000; ++i) {
            handler.OnApplyFilter(nullptr, ("f" + std::to_string(i)).c_str());
            handler.OnCreateRule(nullptr, (".r" + std::to_string(i)).c_str());
            handler.OnClientJoined(nullptr, 10001);
        }
    });
    pages.join();
    EXPECT_EQ(window.Waiting(), 1u) << "one call from the queue waits";
    EXPECT_GT(notices.Queue().Dropped(), 0u);
    window.RunAll();
    ASSERT_FALSE(heard.lines.empty());
    EXPECT_EQ(heard.lines.front(), "filter 0 f999") << "the newest filter replaced the others";
    EXPECT_EQ(std::count(heard.lines.begin(), heard.lines.end(), "joined 0 10001"), 1) << "a page joins once";
    EXPECT_LE(heard.lines.size(), PageEventQueue::kMaxWaitingPerSession + 1);

    // Taken, the queue posts again only once the window has been idle: asks that come before
    // wait, and the window's own news goes on meanwhile.
    EXPECT_EQ(window.Waiting(), 1u) << "the release at idle time";
    handler.OnFileModified(nullptr, "/site/a.css", "/a.css");
    handler.OnApplyFilter(nullptr, "h1");
    handler.OnApplyFilter(nullptr, "h2");
    EXPECT_EQ(window.Waiting(), 2u);
    window.RunAll();
    EXPECT_EQ(heard.lines.back(), "modified 0 /site/a.css /a.css");
    EXPECT_EQ(window.Waiting(), 1u) << "the release posted the waiting filter";
    window.RunAll();
    EXPECT_EQ(heard.lines.back(), "filter 0 h2");
    window.RunAll();  // idle again: nothing waits, nothing posts
    EXPECT_EQ(window.Waiting(), 0u);
    handler.OnApplyFilter(nullptr, "h3");
    EXPECT_EQ(window.Waiting(), 1u) << "released, the next ask posts at once";
    notices.Unregister();
    window.RunAll();
    EXPECT_EQ(heard.lines.back(), "filter 0 h3");
    EXPECT_EQ(window.Waiting(), 0u) << "an unregistered window posts nothing after its take";
}

TEST_F(SessionNoticesTest, AnUnregisteredWindowHearsNothingNew) {
    notices.Unregister();
    ASSERT_TRUE(server.Start());
    server.Stop();
    EXPECT_EQ(window.Waiting(), 0u);
    EXPECT_EQ(notices.StartsSeen(), 0u);
    notices.Unregister();  // twice is harmless
}
