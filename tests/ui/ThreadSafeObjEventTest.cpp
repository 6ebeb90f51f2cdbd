/*
 * Tests that message objects posted from worker threads reach their targets on the user-interface
 * thread, and that the dispatcher hands the command line of a second start to the running
 * instance. A console application object is set up once for all tests, and its FilterEvent passes
 * each event to FilterThreadSafeObjEvent first. Loop runs an event loop with a watchdog thread
 * that ends it after 20 seconds if the test never calls Exit, so a lost message fails the test
 * instead of hanging it. Target checks the type, target, text and thread of each object it
 * receives.
 */
#include "core/ui/ThreadSafeObjEvent.h"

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
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/base/SingleInstance.h"
#include "core/ui/WxCallDispatcher.h"
#include "tests/support/TempFolder.h"

namespace {

using base::CThreadSafeObj;

// The application's filter hands message objects to their targets, as the program's own does.
class TestApp : public wxAppConsole {
public:
    // A result other than Event_Skip means the message filter decided the event; otherwise the
    // default filter decides.
    int FilterEvent(wxEvent& event) override {
        const int result = base::FilterThreadSafeObjEvent(event);
        return result != wxEventFilter::Event_Skip ? result : wxAppConsole::FilterEvent(event);
    }
};

class WxEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        wxAppConsole::SetInstance(new TestApp);
        static int argc = 1;
        static char name[] = "core_ui_tests";
        static char* argv[] = {name, nullptr};
        ASSERT_TRUE(wxEntryStart(argc, argv));
        ASSERT_TRUE(wxAppConsole::GetInstance()->CallOnInit());
    }
    void TearDown() override {
        wxAppConsole::GetInstance()->OnExit();
        wxEntryCleanup();
    }
};

const bool s_environment = (::testing::AddGlobalTestEnvironment(new WxEnvironment), true);

// Runs an event loop until Exit or a watchdog's bound.
class Loop {
public:
    Loop() : m_loop(wxAppConsole::GetInstance()->GetTraits()->CreateEventLoop()) {}
    // Sets m_done under the lock and wakes the watchdog so it returns without posting an exit. The
    // join must come before the members go, because the watchdog uses this.
    ~Loop() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
        if (m_watchdog.joinable())
            m_watchdog.join();
    }
    void Run() {
        m_watchdog = std::thread([this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            // On timeout the exit is posted through CallAfter, so it runs on the thread that runs
            // the loop.
            if (!m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_done; }))
                wxAppConsole::GetInstance()->CallAfter([this] { m_loop->Exit(); });
        });
        m_loop->Run();
    }
    void Exit() { m_loop->Exit(); }
    bool IsRunning() const { return m_loop->IsRunning(); }

private:
    std::unique_ptr<wxEventLoopBase> m_loop;
    std::thread m_watchdog;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;
};

// A window's part that receives message objects: counts them and checks where they run.
class Target : public wxEvtHandler, public base::CThreadSafeObjHandle {
public:
    void OnThreadSafeObj(int type, CThreadSafeObj* obj) override {
        if (std::this_thread::get_id() != m_uiThread)
            ++wrongThread;
        if (obj->GetType() != type || obj->GetTarget() != this)
            ++wrong;
        const char* text = obj->GetString("text");
        // Send stores the index both as client number and in the text, so client 7 must carry
        // "value 7".
        if (!text || std::string(text) != "value " + std::to_string(obj->GetClient()))
            ++wrong;
        ++received;
        if (onReceived)
            onReceived(obj);
    }
    int received = 0;
    int wrong = 0;
    int wrongThread = 0;
    std::function<void(CThreadSafeObj*)> onReceived;

private:
    // Taken at construction. Each test constructs its Target on the thread that then runs the
    // loops.
    std::thread::id m_uiThread = std::this_thread::get_id();
};

void Send(Target* target, int type, int index) {
    auto* obj = new CThreadSafeObj(type, target);
    obj->SetString("text", ("value " + std::to_string(index)).c_str());
    obj->SetClient(index);
    EXPECT_TRUE(base::PostThreadSafeObj(target, obj));
}

TEST(ThreadSafeObjEventTest, WorkersReachTheirTargetOnTheUserInterfaceThread) {
    const size_t before = CThreadSafeObj::GetLiveCount();
    Target target;
    constexpr int kThreads = 4, kEach = 250;
    Loop loop;
    // Exits on the 1000th object (4 threads of 250 each). The workers are joined only after the
    // loop ends, since the loop is what receives their objects.
    target.onReceived = [&](CThreadSafeObj*) {
        if (target.received == kThreads * kEach)
            loop.Exit();
    };
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&target, t] {
            for (int i = 0; i < kEach; ++i)
                Send(&target, t + 1, i);
        });
    loop.Run();
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(target.received, kThreads * kEach);
    EXPECT_EQ(target.wrong, 0);
    EXPECT_EQ(target.wrongThread, 0);
    EXPECT_EQ(CThreadSafeObj::GetLiveCount(), before) << "each delivered object is deleted";
}

TEST(ThreadSafeObjEventTest, NestedLoopsDeliverToo) {
    Target target;
    Loop outer;
    std::unique_ptr<Loop> inner;
    int receivedInside = 0;
    std::thread worker;
    // The first object starts a worker that sends ten more, then runs a nested loop inside the
    // handler. The eleventh object ends the inner loop, and outer.Exit then ends the outer one. So
    // objects 2 to 11 must all arrive while inner runs, which gives receivedInside 10.
    target.onReceived = [&](CThreadSafeObj*) {
        if (inner && inner->IsRunning())
            ++receivedInside;
        if (target.received == 1) {
            // Like a modal dialog: a loop of its own while more objects arrive.
            worker = std::thread([&target] {
                for (int i = 0; i < 10; ++i)
                    Send(&target, 2, i);
            });
            inner = std::make_unique<Loop>();
            inner->Run();
            outer.Exit();
        } else if (target.received == 11) {
            inner->Exit();
        }
    };
    Send(&target, 1, 0);
    outer.Run();
    worker.join();
    EXPECT_EQ(target.received, 11);
    EXPECT_EQ(receivedInside, 10);
    EXPECT_EQ(target.wrong, 0);
}

TEST(ThreadSafeObjEventTest, ObjectsOfADestroyedTargetStayUntilExit) {
    // Clears objects left by earlier tests so that the counts below start at zero.
    CThreadSafeObj::DeleteAllLive();
    auto target = std::make_unique<Target>();
    for (int i = 0; i < 3; ++i)
        Send(target.get(), 1, i);
    // The refused object is not deleted by the post, which is why four objects stay live below.
    EXPECT_FALSE(base::PostThreadSafeObj(nullptr, new CThreadSafeObj(1, nullptr)));
    target.reset();  // drops its queued events
    // With the target gone, processing pending events frees none of its three objects. Only
    // DeleteAllLive releases them.
    wxAppConsole::GetInstance()->ProcessPendingEvents();
    EXPECT_EQ(CThreadSafeObj::GetLiveCount(), 4u);
    CThreadSafeObj::DeleteAllLive();
    EXPECT_EQ(CThreadSafeObj::GetLiveCount(), 0u);
}

class Recorder : public ILIMIT_SINGLE_INSTANCE {
public:
    void OnClose() override {}
    void OnActivate() override {}
    void OnCommandLine(const char* text) override {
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
        // The running instance listens in folder and passes command lines to recorder through ui.
        // The second instance, on another thread, finds it and sends a path that contains a space.
        CSingleInstance running(&recorder, &ui, folder);
        ASSERT_TRUE(running.Create()) << running.GetLastError();
        Loop loop;
        recorder.onLine = [&] { loop.Exit(); };
        std::atomic<bool> handedOver{false};
        std::thread secondStart([&] {
            CSingleInstance second(nullptr, nullptr, folder);
            handedOver = second.IsFound() && second.SendCommandLine("/home/u/my site/a.css");
        });
        loop.Run();
        secondStart.join();
        EXPECT_TRUE(handedOver);
    }
    EXPECT_EQ(recorder.line, "/home/u/my site/a.css");
    EXPECT_TRUE(recorder.onUiThread);
}

}  // namespace
