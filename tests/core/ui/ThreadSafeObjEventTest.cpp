// Message objects through the toolkit's loop: posted from workers with wxQueueEvent, handed to
// their target by the application's event filter on the user-interface thread, in every loop and
// in the order each window was posted to, and deleted; those never delivered are freed at exit.
#include "core/ui/ThreadSafeObjEvent.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/core/ui/ConsoleLoop.h"
#include "tests/support/ChildProcess.h"

namespace {

using base::CThreadSafeObj;
using testutil::Loop;

// A window's part that receives message objects: keeps what they carried and checks where they
// run.
class Target : public wxEvtHandler, public base::CThreadSafeObjHandle {
public:
    void OnThreadSafeObj(int type, CThreadSafeObj* obj) override {
        if (std::this_thread::get_id() != m_uiThread)
            ++wrongThread;
        const char* text = obj->GetString("text");
        if (obj->GetType() != type || obj->GetTarget() != this || !text ||
            std::string(text) != "value " + std::to_string(obj->GetClient()))
            ++wrong;
        if (static_cast<size_t>(type) >= next.size())
            next.resize(type + 1, 0);
        if (obj->GetClient() != next[type]++)
            ++outOfOrder;
        ++received;
        if (onReceived)
            onReceived();
    }
    int received = 0;
    int wrong = 0;
    int wrongThread = 0;
    int outOfOrder = 0;
    std::vector<intptr_t> next;  // by type: the value expected next
    std::function<void()> onReceived;

private:
    std::thread::id m_uiThread = std::this_thread::get_id();
};

CThreadSafeObj* Make(Target* target, int type, int index) {
    auto* obj = new CThreadSafeObj(type, target);
    obj->SetString("text", ("value " + std::to_string(index)).c_str());
    obj->SetClient(index);
    return obj;
}

TEST(ThreadSafeObjEventTest, TwoThreadsObjectsAllArriveInTheirOrderAndLeaveTheRegistry) {
    const size_t before = CThreadSafeObj::GetLiveCount();
    Target target;
    base::CThreadSafeObjWindow window(&target);
    constexpr int kThreads = 2, kEach = 500;
    Loop loop;
    target.onReceived = [&] {
        if (target.received == kThreads * kEach)
            loop.Exit();
    };
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&window, &target, t] {
            for (int i = 0; i < kEach; ++i)
                EXPECT_TRUE(window.PostThreadSafeObj(Make(&target, t + 1, i)));
        });
    loop.Run();
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(target.received, kThreads * kEach);
    EXPECT_EQ(target.wrong, 0);
    EXPECT_EQ(target.wrongThread, 0);
    EXPECT_EQ(target.outOfOrder, 0) << "each thread's objects arrive in the order it posted them";
    EXPECT_EQ(CThreadSafeObj::GetLiveCount(), before) << "each delivered object is deleted";
}

TEST(ThreadSafeObjEventTest, NestedLoopsDeliverToo) {
    Target target;
    const int receivedInside = testutil::ReceivedInNestedLoop(
        target.onReceived, [&] { return static_cast<size_t>(target.received); },
        [&] { base::PostThreadSafeObj(&target, Make(&target, 1, 0)); },
        [&](int i) { base::PostThreadSafeObj(&target, Make(&target, 2, i)); }, 10);
    EXPECT_EQ(target.received, 11);
    EXPECT_EQ(receivedInside, 10);
    EXPECT_EQ(target.wrong, 0);
}

// Reports its deletion on a pipe, which outlives the process's own clean-up.
class Reported : public CThreadSafeObj {
public:
    Reported(int fd, const char* what) : CThreadSafeObj(9, nullptr), m_fd(fd), m_what(what) {}
    ~Reported() override {
        const std::string line = m_what + "\n";
        if (write(m_fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            _exit(3);
    }

private:
    int m_fd;
    std::string m_what;
};

TEST(ThreadSafeObjEventTest, ObjectsNeverDeliveredAreFreedAtExit) {
    std::string output;
    const int exitCode = testutil::RunInChild(
        [] {
            new Reported(STDOUT_FILENO, "never posted");
            if (base::PostThreadSafeObj(nullptr, new Reported(STDOUT_FILENO, "post failed")))
                return 4;
            auto target = std::make_unique<Target>();
            base::PostThreadSafeObj(target.get(), new Reported(STDOUT_FILENO, "window gone"));
            target.reset();  // drops its queued events
            wxAppConsole::GetInstance()->ProcessPendingEvents();
            std::exit(0);  // runs the exit clean-up
            return 0;
        },
        output);
    EXPECT_EQ(exitCode, 0) << "an exit, not a signal";
    EXPECT_EQ(output, "never posted\npost failed\nwindow gone\n") << "first created first";
}

// A page that sends without pause has its next object posted from an idle call: the posted
// objects then never keep the loop from its input, since idle time comes only after them.
TEST(ThreadSafeObjEventTest, IdleCallsRunAfterTheWaitingObjectsAndGoWithTheWindow) {
    wxAppConsole* app = wxAppConsole::GetInstance();
    std::vector<std::string> ran;
    Target target;
    target.onReceived = [&] { ran.push_back("object " + std::to_string(target.received)); };
    {
        base::CThreadSafeObjWindow window(&target);
        window.CallWhenIdle([&] {
            ran.push_back("idle");
            window.CallWhenIdle([&] { ran.push_back("next idle"); });
            window.PostThreadSafeObj(Make(&target, 1, 1));
        });
        std::thread worker([&] { window.PostThreadSafeObj(Make(&target, 1, 0)); });
        worker.join();
        app->ProcessPendingEvents();
        EXPECT_EQ(ran, (std::vector<std::string>{"object 1"})) << "idle calls wait for idle time";
        app->ProcessIdle();
        EXPECT_EQ(ran, (std::vector<std::string>{"object 1", "idle"}));
        app->ProcessPendingEvents();
        app->ProcessIdle();
        EXPECT_EQ(ran, (std::vector<std::string>{"object 1", "idle", "object 2", "next idle"}));
        window.CallWhenIdle([&] { ran.push_back("never"); });
    }  // the window goes, and its idle call with it
    app->ProcessIdle();
    EXPECT_EQ(ran.back(), "next idle");
}

}  // namespace
