// What pages ask of a window waits bounded: filters and joins replace the waiting one of their
// session, rules are taken at a human rate, each session has a cap, and one post at a time; a
// page's join and leave wait in the order they came.
#include "server/PageEventQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/RecordingLogSink.h"

namespace {

enum class Kind { kJoined, kLeft, kFilter, kRule };

size_t Count(const testutil::ScopedLogCapture& log, const std::string& text) {
    size_t n = 0;
    for (const std::string& line : log.Sink().Lines())
        n += line.find(text) != std::string::npos;
    return n;
}

class PageEventQueueTest : public ::testing::Test {
protected:
    std::chrono::steady_clock::time_point now{std::chrono::seconds(100)};
    PageEventQueue queue{[this] { return now; }};

    // Pushes the message object SessionNotices makes for the event.
    bool Push(Kind kind, uint64_t sessionId, const std::string& text = {}, int pageId = 0) {
        switch (kind) {
            case Kind::kJoined:
                return queue.Push(sessionnotice::ClientJoined(nullptr, sessionId, pageId));
            case Kind::kLeft:
                return queue.Push(sessionnotice::ClientLeft(nullptr, sessionId, pageId));
            case Kind::kFilter:
                return queue.Push(sessionnotice::ApplyFilter(nullptr, sessionId, text));
            case Kind::kRule:
                return queue.Push(sessionnotice::CreateRule(nullptr, sessionId, text));
        }
        return false;
    }
    std::string Texts(const std::vector<sessionnotice::Notice>& events) {
        std::string out;
        for (const auto& e : events)
            out += std::to_string(sessionnotice::SessionOf(*e)) + ":" + sessionnotice::SelectorsOf(*e) + " ";
        return out;
    }
};

TEST_F(PageEventQueueTest, ANewerFilterOrJoinReplacesTheWaitingOneAndOnePostAsksAtATime) {
    EXPECT_TRUE(Push(Kind::kFilter, 1, "a"));
    EXPECT_FALSE(Push(Kind::kJoined, 1));
    EXPECT_FALSE(Push(Kind::kFilter, 2, "x"));
    for (int i = 0; i < 10000; ++i) {
        EXPECT_FALSE(Push(Kind::kFilter, 1, "b" + std::to_string(i)));
        EXPECT_FALSE(Push(Kind::kJoined, 1));
    }
    EXPECT_EQ(queue.Waiting(), 3u);
    EXPECT_EQ(Texts(queue.Take()), "1:b9999 1: 2:x ") << "in the order they first came";
    EXPECT_EQ(queue.Waiting(), 0u);
    EXPECT_TRUE(Push(Kind::kFilter, 1, "c")) << "taken: the next event posts again";
}

TEST_F(PageEventQueueTest, EachPageJoinsOnceWhateverItsSessionsCap) {
    int posts = 0;
    for (int round = 0; round < 100; ++round)
        for (int page = 1; page <= 20; ++page)
            posts += Push(Kind::kJoined, 5, {}, page);
    EXPECT_EQ(posts, 1);
    const auto joins = queue.Take();
    ASSERT_EQ(joins.size(), 20u) << "no page's join is lost to the cap";
    for (int page = 1; page <= 20; ++page)
        EXPECT_EQ(sessionnotice::ClientOf(*joins[page - 1]), page);
    EXPECT_EQ(queue.Dropped(), 0u);
}

TEST_F(PageEventQueueTest, RulesAreTakenAtAHumanRateAndDropsAreLoggedOnceThenCounted) {
    testutil::ScopedLogCapture log;
    int taken = 0;
    for (int i = 0; i < 1000; ++i) {
        Push(Kind::kRule, 1, "r" + std::to_string(i));
        taken = static_cast<int>(queue.Take().size()) + taken;
    }
    EXPECT_EQ(taken, PageEventQueue::kRuleBurst);
    EXPECT_EQ(queue.Dropped(), 1000u - PageEventQueue::kRuleBurst);
    EXPECT_EQ(Count(log, "rules picked by the pages of a session were dropped"), 1u);
    // Another session has its own allowance.
    Push(Kind::kRule, 2, "other");
    EXPECT_EQ(Texts(queue.Take()), "2:other ");

    // One more rule per interval; after a pause the whole burst again.
    now += PageEventQueue::kRuleInterval;
    Push(Kind::kRule, 1, "later");
    Push(Kind::kRule, 1, "too soon");
    EXPECT_EQ(Texts(queue.Take()), "1:later ");
    now += PageEventQueue::kRuleInterval * PageEventQueue::kRuleBurst * 10;
    for (int i = 0; i < 10; ++i)
        Push(Kind::kRule, 1, "again");
    EXPECT_EQ(queue.Take().size(), static_cast<size_t>(PageEventQueue::kRuleBurst));
    // One line for the session's drops; the others are counted, and the count is written once
    // they stop.
    EXPECT_EQ(Count(log, "rules picked by the pages of a session were dropped"), 1u);
    now += base::CountedFailureLog::kQuietInterval;
    queue.Take();
    EXPECT_EQ(Count(log, "rules picked by the pages of a session were dropped"), 2u);
    EXPECT_EQ(Count(log, "were dropped: " + std::to_string(queue.Dropped() - 1) + " more times"), 1u);
}

TEST_F(PageEventQueueTest, AtMostTheCapOfASessionWaits) {
    testutil::ScopedLogCapture log;
    // Rules spread over time pass the rate, not the cap.
    for (int i = 0; i < 100; ++i) {
        now += PageEventQueue::kRuleInterval;
        Push(Kind::kRule, 7, "r" + std::to_string(i));
    }
    Push(Kind::kFilter, 8, "other session");
    EXPECT_EQ(queue.Waiting(), PageEventQueue::kMaxWaitingPerSession + 1);
    EXPECT_EQ(Count(log, "events of the pages of a session were dropped"), 1u);
    const auto taken = queue.Take();
    EXPECT_EQ(sessionnotice::SelectorsOf(*taken.front()), "r0");
    EXPECT_EQ(sessionnotice::SelectorsOf(*taken.back()), "other session");
    now += PageEventQueue::kRuleInterval;
    Push(Kind::kRule, 7, "after");
    EXPECT_EQ(Texts(queue.Take()), "7:after ");
}

TEST_F(PageEventQueueTest, APagesJoinsAndLeavesWaitInTheOrderTheyCameAndNeverToTheCap) {
    struct Case {
        const char* what;
        std::vector<std::pair<Kind, int>> pushed;  // joins and leaves of session 3's pages
        std::string taken;
    };
    const Case cases[] = {
        {"a leave waits behind its join", {{Kind::kJoined, 1}, {Kind::kLeft, 1}}, "+1 -1 "},
        {"a join after the leave is heard again",
         {{Kind::kJoined, 1}, {Kind::kLeft, 1}, {Kind::kJoined, 1}, {Kind::kJoined, 1}},
         "+1 -1 +1 "},
        {"a repeated join waits once, before the leave",
         {{Kind::kJoined, 1}, {Kind::kJoined, 2}, {Kind::kJoined, 1}, {Kind::kLeft, 2}},
         "+1 +2 -2 "},
    };
    for (const Case& c : cases) {
        for (const auto& [kind, page] : c.pushed)
            Push(kind, 3, {}, page);
        std::string taken;
        for (const auto& e : queue.Take())
            taken += (e->GetType() == sessionnotice::kClientJoined ? "+" : "-") +
                     std::to_string(sessionnotice::ClientOf(*e)) + " ";
        EXPECT_EQ(taken, c.taken) << c.what;
    }
    // A session's filters and rules at their cap hold back no page's leave.
    for (size_t i = 0; i < PageEventQueue::kMaxWaitingPerSession; ++i) {
        now += PageEventQueue::kRuleInterval;
        Push(Kind::kRule, 3, ".r");
    }
    Push(Kind::kLeft, 3, {}, 9);
    const auto taken = queue.Take();
    ASSERT_EQ(taken.size(), PageEventQueue::kMaxWaitingPerSession + 1);
    EXPECT_EQ(taken.back()->GetType(), sessionnotice::kClientLeft);
}

}  // namespace
