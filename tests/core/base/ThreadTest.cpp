#include "core/base/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "core/base/Event.h"
#include "tests/support/Waits.h"

using namespace base;

namespace {

class Worker : public CThread {
public:
    ~Worker() override { Stop(); }
    bool StopRequested() const { return IsStopRequested(); }
    bool startResult = true;
    bool eventResult = true;
    std::atomic<int> timeouts{0};
    std::atomic<int> exits{0};
    std::atomic<int> starts{0};
    std::mutex mutex;
    std::vector<int> events;
    CEvent gotEvent;
    CEvent inEvent;              // set when OnEvent begins
    CEvent release{true, true};  // OnEvent waits on it
    CEvent threadEnded;          // set as the worker thread ends, after every handler

protected:
    bool OnStart() override {
        // Destroyed at the end of this thread, once the body has returned.
        thread_local EndMark mark;
        mark.ended = &threadEnded;
        ++starts;
        return startResult;
    }
    bool OnEvent(int index) override {
        inEvent.Set();
        release.Wait(testutil::kGenerousWaitMs);
        {
            std::lock_guard<std::mutex> lock(mutex);
            events.push_back(index);
        }
        gotEvent.Set();
        return eventResult;
    }
    bool OnTimeout() override {
        ++timeouts;
        return true;
    }
    void OnExit() override { ++exits; }

private:
    struct EndMark {
        CEvent* ended = nullptr;
        ~EndMark() {
            if (ended)
                ended->Set();
        }
    };
};

}  // namespace

TEST(Thread, EventsReachHandlerAndStopEnds) {
    Worker w;
    w.Start(2, -1);
    EXPECT_TRUE(w.IsRunning());
    w.SignalEvent(1);
    ASSERT_TRUE(w.gotEvent.Wait(testutil::kGenerousWaitMs));
    w.SignalEvent(7);  // out of range: ignored
    w.SignalEvent(-1);
    w.Stop();
    EXPECT_FALSE(w.IsRunning());
    EXPECT_EQ(w.events, std::vector<int>{1});
    EXPECT_EQ(w.exits, 1);
    EXPECT_EQ(w.timeouts, 0);  // -1: no time-out
    w.Stop();                  // twice: nothing
}

TEST(Thread, StopNeverStartedDoesNothing) {
    Worker w;
    w.Stop();
    EXPECT_FALSE(w.IsRunning());
}

TEST(Thread, TimeoutsAreReported) {
    Worker w;
    w.Start(0, 5);
    testutil::WaitUntil([&] { return w.timeouts >= 3; });
    w.Stop();
    EXPECT_GE(w.timeouts, 3);
}

TEST(Thread, StartFalseSkipsLoopAndExitButStaysRunningUntilStop) {
    Worker w;
    w.startResult = false;
    w.Start(1, 10);
    ASSERT_TRUE(w.threadEnded.Wait(testutil::kGenerousWaitMs));  // no loop kept it alive
    EXPECT_TRUE(w.IsRunning());
    EXPECT_EQ(w.exits, 0);
    EXPECT_EQ(w.timeouts, 0);
    w.Start(1, 10);  // ended but not stopped: nothing happens
    w.Stop();
    EXPECT_EQ(w.starts, 1);  // Stop joined every thread there was
    EXPECT_EQ(w.exits, 0);
    EXPECT_EQ(w.timeouts, 0);
    EXPECT_FALSE(w.IsRunning());
}

TEST(Thread, StopBeatsUserEventSignalledTogether) {
    Worker w;
    w.release.Reset();
    w.Start(1, -1);
    w.SignalEvent(0);
    ASSERT_TRUE(w.inEvent.Wait(testutil::kGenerousWaitMs));  // the handler holds the first event
    w.SignalEvent(0);                                        // a second event while the first one runs
    std::thread stopper([&] { w.Stop(); });
    EXPECT_TRUE(testutil::WaitUntil([&] { return w.StopRequested(); }));
    w.release.Set();
    stopper.join();
    EXPECT_EQ(w.events.size(), 1u);  // the pending user event lost to the stop event
}

TEST(Thread, FalseFromEventEndsLoopThroughExit) {
    Worker w;
    w.eventResult = false;
    w.Start(1, -1);
    w.SignalEvent(0);
    ASSERT_TRUE(w.gotEvent.Wait(testutil::kGenerousWaitMs));
    testutil::WaitUntil([&] { return w.exits != 0; });
    EXPECT_EQ(w.exits, 1);
    EXPECT_TRUE(w.IsRunning());
    w.Stop();
}

TEST(Thread, CanRestartAfterStop) {
    Worker w;
    w.Start(1, -1);
    w.Stop();
    w.Start(1, -1);
    w.SignalEvent(0);
    EXPECT_TRUE(w.gotEvent.Wait(testutil::kGenerousWaitMs));
    w.Stop();
}
