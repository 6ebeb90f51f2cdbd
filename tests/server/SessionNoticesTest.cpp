/*
 * Tests SessionNotices, which the server holds as its handler and which turns server and page news
 * into thread-safe objects posted to a HeldWindow that delivers them only when RunAll runs, on the
 * calling thread. Server news is posted one object per event. Page asks (filters, rules, joins and
 * leaves) go into a bounded PageEventQueue that posts a single kPageEventsWaiting object. Once
 * that object is taken, the queue posts again only after the window has been idle. Heard records
 * each delivery as a line with its thread, and Unregister or a list of named kinds limits what
 * reaches a window.
 */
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
#include "tests/support/HeldWindow.h"
#include "tests/support/TempFolder.h"

namespace {

using testutil::HeldWindow;

// What the window heard, in order, on the thread that delivered the objects.
class Heard : public base::CThreadSafeObjHandle {
public:
    // A kPageEventsWaiting delivery carries no news of its own: it drains the queue and hears each
    // notice in the order it was queued. Any other type is heard as it stands, so queue must be
    // set before such a delivery.
    void OnThreadSafeObj(int type, base::CThreadSafeObj* obj) override {
        if (type == sessionnotice::kPageEventsWaiting) {
            for (const sessionnotice::Notice& notice : queue->Take())
                Hear(*notice);
        } else {
            Hear(*obj);
        }
    }
    void Hear(const base::CThreadSafeObj& obj) {
        using namespace sessionnotice;
        // With a null session, as every direct handler call here passes, the id comes out as 0 in
        // the expected lines, for example "joined 0 10001".
        const std::string id = std::to_string(SessionOf(obj)), client = std::to_string(ClientOf(obj));
        switch (obj.GetType()) {
            case kClientJoined:
                return Add("joined " + id + " " + client);
            case kClientLeft:
                return Add("left " + id + " " + client);
            case kApplyFilter:
                return Add("filter " + id + " " + SelectorsOf(obj));
            case kCreateRule:
                return Add("rule " + id + " " + SelectorsOf(obj));
            case kSessionRemoved:
                return Add("removed " + id);
            case kServerStarted:
                // The started notice carries a "listening" text, and only "1" counts as listening.
                return Add(TextOf(obj, "listening") == "1" ? "started" : "started, not listening");
            case kServerStopped:
                return Add("stopped");
            case kFileModified:
                return Add("modified " + id + " " + TextOf(obj, "local") + " " + TextOf(obj, "remote"));
            default:
                return Add("unknown");
        }
    }
    // threads stays parallel to lines, so the test can check that each line was heard on the
    // thread that ran the window.
    void Add(const std::string& line) {
        lines.push_back(line);
        threads.push_back(std::this_thread::get_id());
    }
    std::vector<std::string> lines;
    std::vector<std::thread::id> threads;
    // Null until a fixture or test points it at a notices' queue, which it must do before RunAll
    // delivers a queued notice.
    PageEventQueue* queue = nullptr;
};

class SessionNoticesTest : public ::testing::Test {
protected:
    // The server is not started here, so tests that need its start or stop news call Start
    // themselves.
    void SetUp() override {
        server.SetPort(0);
        heard.queue = &notices.Queue();
    }
    void TearDown() override {
        // Unregistering first keeps the server's stop and session closes from posting to the
        // window during shutdown.
        notices.Unregister();
        server.CloseAllSessions();
        server.ReapRetiredSessions();
        server.Stop();
    }
    std::string LocalSheet() {
        const std::string path = folder.Path() + "/a.css";
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before its path is returned.
        std::ofstream(path) << "h1{color:red}";
        return path;
    }

    testutil::TempFolder folder;
    CGlimmoraServer server;
    HeldWindow window;
    Heard heard;
    // Declared last, so it is built after the server, heard and window it refers to, and destroyed
    // before them.
    SessionNotices notices{server, heard, window};
};

}  // namespace

TEST_F(SessionNoticesTest, TheServersNewsReachTheWindowByIdAndOnlyWhenItRuns) {
    ASSERT_TRUE(server.Start());
    // The start is counted as soon as the server reports it, while its line waits for the window.
    EXPECT_EQ(notices.StartsSeen(), 1u) << "counted as the server tells it";
    ASSERT_EQ(server.OpenLocalFile(LocalSheet().c_str()), 1);
    const auto sessions = server.GetSessions();
    ASSERT_EQ(sessions.size(), 1u);
    const uint64_t id = sessions.front()->id;
    ASSERT_TRUE(server.RemoveSession(sessions.front()->id));
    // Start, join, leave and removal have all been posted, but HeldWindow runs nothing until
    // RunAll.
    EXPECT_TRUE(heard.lines.empty()) << "nothing runs before the window's thread does";

    window.RunAll();
    const std::string local = std::to_string(CGlimmoraServer::LocalClientId), ids = std::to_string(id);
    EXPECT_EQ(heard.lines, (std::vector<std::string>{"started", "joined " + ids + " " + local,
                                                     "left " + ids + " " + local, "removed " + ids}));
    for (std::thread::id thread : heard.threads)
        EXPECT_EQ(thread, std::this_thread::get_id());
}

// A thousand rounds of filter, rule and join from another thread leave one posted object; the
// bounded queue drops past its limit. The newest filter replaces the earlier ones, so f999 is
// heard first, a repeated join of client 10001 is heard once, and at most kMaxWaitingPerSession +
// 1 lines result.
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
    EXPECT_EQ(window.Waiting(), 1u) << "one object from the queue waits";
    EXPECT_GT(notices.Queue().Dropped(), 0u);
    window.RunAll();
    ASSERT_FALSE(heard.lines.empty());
    EXPECT_EQ(heard.lines.front(), "filter 0 f999") << "the newest filter replaced the others";
    EXPECT_EQ(std::count(heard.lines.begin(), heard.lines.end(), "joined 0 10001"), 1) << "a page joins once";
    EXPECT_LE(heard.lines.size(), PageEventQueue::kMaxWaitingPerSession + 1);

    // Taken, the queue posts again only once the window has been idle: asks that come before
    // wait, and the window's own news goes on meanwhile.
    EXPECT_EQ(window.Waiting(), 1u) << "the release at idle time";
    // A file change is server news, posted at once, while h1 and h2 wait in the taken queue, with
    // h2 replacing h1.
    handler.OnFileModified(nullptr, "/site/a.css", "/a.css");
    handler.OnApplyFilter(nullptr, "h1");
    handler.OnApplyFilter(nullptr, "h2");
    // One object is the idle release, the other the file-modified notice.
    EXPECT_EQ(window.Waiting(), 2u);
    window.RunAll();
    EXPECT_EQ(heard.lines.back(), "modified 0 /site/a.css /a.css");
    EXPECT_EQ(window.Waiting(), 1u) << "the release posted the waiting filter";
    window.RunAll();
    EXPECT_EQ(heard.lines.back(), "filter 0 h2");
    window.RunAll();  // idle again: nothing waits, nothing posts
    EXPECT_EQ(window.Waiting(), 0u);
    // After an idle turn with nothing waiting, the queue is released, so this ask posts
    // immediately.
    handler.OnApplyFilter(nullptr, "h3");
    EXPECT_EQ(window.Waiting(), 1u) << "released, the next ask posts at once";
    // The object already posted is still delivered and heard after unregistering; only new posting
    // stops.
    notices.Unregister();
    window.RunAll();
    EXPECT_EQ(heard.lines.back(), "filter 0 h3");
    EXPECT_EQ(window.Waiting(), 0u) << "an unregistered window posts nothing after its take";
}

// Joins and leaves from two threads, queued while the queue is taken, must come out in the order
// they were asked.
TEST_F(SessionNoticesTest, APageThatJoinsAndLeavesWhileTheWindowIsBusyIsHeardInOrder) {
    CGlimmoraServerHandler& handler = notices;
    // Taken and not idle yet: what comes now waits for the release.
    handler.OnApplyFilter(nullptr, "h1");
    // Running takes h1 and leaves the queue taken, with only the idle release waiting.
    window.RunAll();
    ASSERT_EQ(window.Waiting(), 1u);
    std::thread page([&] {
        handler.OnClientJoined(nullptr, 10001);
        handler.OnClientLeft(nullptr, 10001);
        handler.OnClientJoined(nullptr, 10002);
    });
    page.join();
    handler.OnClientLeft(nullptr, 10002);
    heard.lines.clear();
    // Three turns let the release post the queue's object and that object be taken and heard.
    for (int turn = 0; turn < 3; ++turn)
        window.RunAll();
    EXPECT_EQ(heard.lines,
              (std::vector<std::string>{"joined 0 10001", "left 0 10001", "joined 0 10002", "left 0 10002"}));
}

TEST_F(SessionNoticesTest, AnUnregisteredWindowHearsNothingNew) {
    // Unregistered before Start, so the start is neither posted nor counted.
    notices.Unregister();
    ASSERT_TRUE(server.Start());
    server.Stop();
    EXPECT_EQ(window.Waiting(), 0u);
    EXPECT_EQ(notices.StartsSeen(), 0u);
    notices.Unregister();  // twice is harmless
}

// Only joins and leaves are named, so rules, filters, the file change, the removal and the stop
// are neither queued nor posted. Though 200 asks are made, nothing is dropped, and the fixture's
// unregistered Heard hears nothing.
TEST_F(SessionNoticesTest, AWindowHearsOnlyTheKindsItNames) {
    notices.Unregister();
    Heard joins;
    SessionNotices only(server, joins, window, {sessionnotice::kClientJoined, sessionnotice::kClientLeft});
    joins.queue = &only.Queue();
    CGlimmoraServerHandler& handler = only;
    handler.OnClientJoined(nullptr, 10001);
    for (int i = 0; i < 100; ++i) {
        handler.OnCreateRule(nullptr, (".r" + std::to_string(i)).c_str());
        handler.OnApplyFilter(nullptr, "h1");
    }
    handler.OnFileModified(nullptr, "/site/a.css", "/a.css");
    handler.OnSessionRemoved(nullptr);
    handler.OnServerStopped();
    handler.OnClientLeft(nullptr, 10001);
    EXPECT_EQ(only.Queue().Waiting(), 2u) << "rules and filters are not queued for it";
    EXPECT_EQ(only.Queue().Dropped(), 0u);
    window.RunAll();
    EXPECT_EQ(joins.lines, (std::vector<std::string>{"joined 0 10001", "left 0 10001"}));
    EXPECT_TRUE(heard.lines.empty());
}
