/*
 * Checks that calls dispatched from worker threads run on the thread that built their target, keep
 * each sender's order, also arrive inside nested event loops, and never run once their target is
 * destroyed. Without a target, the application object runs the calls. The last test passes a
 * command line from a second instance through the single-instance link and checks that the
 * listener receives it on the user-interface thread. Targets and the recorder note the thread that
 * constructed them and compare each call against it. Each test runs a console loop and exits it
 * from a callback once the expected calls have arrived.
 */
#include "core/ui/WxCallDispatcher.h"

#include <unistd.h>
#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/base/SingleInstance.h"
#include "tests/core/ui/ConsoleLoop.h"
#include "tests/support/TempFolder.h"

namespace {

using testutil::Loop;

// A window's part that receives calls: counts them and checks where and in which order they run.
class Target : public wxEvtHandler {
public:
    void Received(int value) {
        // A call on any thread but the constructing one is counted in wrong rather than asserted,
        // and the test checks the count after its loop has ended.
        if (std::this_thread::get_id() != m_uiThread)
            ++wrong;
        values.push_back(value);
        // Runs after the value is recorded and on the same thread, so the hook sees the new size
        // and can end the loop.
        if (onReceived)
            onReceived();
    }
    std::vector<int> values;
    int wrong = 0;
    std::function<void()> onReceived;

private:
    // Taken at construction, so a Target must be built on the thread that will run the loop.
    std::thread::id m_uiThread = std::this_thread::get_id();
};

// The lambda holds the target by reference, so the target must still exist when the call runs, or
// the call must be dropped.
void Send(base::ICallDispatcher& ui, Target& target, int value) {
    ui.Dispatch([&target, value] { target.Received(value); });
}

TEST(WxCallDispatcherTest, WorkersReachTheirTargetOnTheUserInterfaceThreadInOrder) {
    Target target;
    base::CWxCallDispatcher ui(&target);
    Loop loop;
    constexpr int kThreads = 4, kEach = 50;
    // With 4 threads of 50 calls each, the loop exits only when the 200th value arrives, so Run
    // returns only after every call has been delivered.
    target.onReceived = [&] {
        if (target.values.size() == kThreads * kEach)
            loop.Exit();
    };
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                Send(ui, target, t * 1000 + i);
        });
    // The workers dispatch while this thread runs the loop, and their calls wait in the queue
    // until the loop processes them.
    loop.Run();
    // A worker may still be returning from its last Dispatch after the loop exits, so the joins
    // come after Run.
    for (std::thread& worker : workers)
        worker.join();
    ASSERT_EQ(target.values.size(), static_cast<size_t>(kThreads * kEach));
    EXPECT_EQ(target.wrong, 0);
    // Each value encodes its thread as value / 1000 and its index as value % 1000, so thread 2's
    // fifth call is 2004. Indices must rise within one thread, while calls from different threads
    // may interleave.
    std::vector<int> last(kThreads, -1);
    for (int value : target.values) {
        EXPECT_GT(value % 1000, last[value / 1000]) << "one thread's calls keep their order";
        last[value / 1000] = value % 1000;
    }
}

TEST(WxCallDispatcherTest, NestedLoopsDeliverToo) {
    Target target;
    base::CWxCallDispatcher ui(&target);
    // The expected counts are one first call plus ten sent by index, and all ten of those must
    // arrive while the nested loop runs.
    const int receivedInside = testutil::ReceivedInNestedLoop(
        target.onReceived, [&] { return target.values.size(); }, [&] { Send(ui, target, 0); },
        [&](int i) { Send(ui, target, i); }, 10);
    EXPECT_EQ(target.values.size(), 11u);
    EXPECT_EQ(receivedInside, 10);
    EXPECT_EQ(target.wrong, 0);
}

TEST(WxCallDispatcherTest, CallsToADestroyedTargetNeverRun) {
    bool ran = false;
    {
        wxEvtHandler target;
        base::CWxCallDispatcher ui(&target);
        // Nothing processes events inside this scope, so all three calls are still queued when the
        // target and the dispatcher are destroyed.
        for (int i = 0; i < 3; ++i)
            ui.Dispatch([&ran] { ran = true; });
    }  // drops its queued calls
    bool appCall = false;
    base::CWxCallDispatcher app;
    app.Dispatch([&appCall] { appCall = true; });
    // Processing the application's pending events runs everything queued so far, so both outcomes
    // can be checked right away.
    wxAppConsole::GetInstance()->ProcessPendingEvents();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(appCall) << "without a target the application object runs the call";
}

class Recorder : public ILIMIT_SINGLE_INSTANCE {
public:
    void OnClose() override {}
    void OnActivate() override {}
    void OnCommandLine(const char* text) override {
        // Only the command-line handler records anything, noting its thread and the text.
        onUiThread = std::this_thread::get_id() == m_uiThread;
        line = text;
        if (onLine)
            onLine();
    }
    bool onUiThread = false;
    std::string line;
    std::function<void()> onLine;

private:
    std::thread::id m_uiThread = std::this_thread::get_id();
};

TEST(WxCallDispatcherTest, HandedOverTextsReachTheListenerOnTheUserInterfaceThread) {
    const testutil::TempFolder temp;
    const std::string& folder = temp.Path();
    ASSERT_FALSE(folder.empty());
    base::CWxCallDispatcher ui;
    Recorder recorder;
    {
        // The running instance gets the dispatcher, so its listener is called through the loop on
        // this thread.
        CSingleInstance running(&recorder, &ui, folder);
        ASSERT_TRUE(running.Create()) << running.GetLastError();
        Loop loop;
        recorder.onLine = [&] { loop.Exit(); };
        std::atomic<bool> handedOver{false};
        std::thread secondStart([&] {
            // The second instance has no listener and no dispatcher. It looks for the running
            // instance in the same folder and hands it the path, and the space in the path checks
            // that the text arrives whole.
            CSingleInstance second(nullptr, nullptr, folder);
            handedOver = second.IsFound() && second.SendCommandLine("/home/u/my site/a.css");
        });
        // Exits once the line has arrived, so the running instance has handled it before it is
        // destroyed at the end of the scope.
        loop.Run();
        secondStart.join();
        EXPECT_TRUE(handedOver);
    }
    // Checked after the running instance is gone, which shows the recorded text does not depend on
    // it.
    EXPECT_EQ(recorder.line, "/home/u/my site/a.css");
    EXPECT_TRUE(recorder.onUiThread);
}

}  // namespace
