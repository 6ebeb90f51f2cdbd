/*
 * Tests CThreadSafeObj: its named values, its registry of live objects across many threads, the
 * deletion of objects still live by DeleteAllLive and at process exit, and the registration of
 * message numbers by name. The exit case runs in a child process, so its clean-up can be watched
 * on a pipe without ending the test run. Counts of live objects are taken relative to what earlier
 * tests left, or after clearing it, since the registry is shared by the whole process.
 */
#include "core/base/ThreadSafeObj.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/RegisteredMessages.h"

#include "tests/support/ChildProcess.h"

namespace {

using base::CThreadSafeObj;

TEST(ThreadSafeObjTest, Values) {
    CThreadSafeObj obj(5, nullptr);
    EXPECT_EQ(obj.GetType(), 5);
    // Before any Set, a string reads as null and a number as 0.
    EXPECT_EQ(obj.GetString("local"), nullptr);
    EXPECT_EQ(obj.GetClient(), 0);
    EXPECT_EQ(obj.GetServer(), 0);

    obj.SetString("local", "/home/u/a b.css");
    // A value once set is kept: later sets of the same name are ignored, for the string and the
    // client number alike.
    obj.SetString("local", "second");
    EXPECT_STREQ(obj.GetString("local"), "/home/u/a b.css") << "the first value stays";
    obj.SetClient(7);
    obj.SetClient(8);
    EXPECT_EQ(obj.GetClient(), 7);

    // A pointer-sized value survives whole, also above 4 GiB.
    auto session = std::make_unique<std::string>("session");
    // The server value holds a pointer cast to intptr_t and must give back the very same pointer.
    obj.SetServer(reinterpret_cast<intptr_t>(session.get()));
    EXPECT_EQ(reinterpret_cast<std::string*>(obj.GetServer()), session.get());
    CThreadSafeObj high(1, nullptr);
    // This value needs more than 32 bits, so any narrowing on the way would show.
    high.SetServer(static_cast<intptr_t>(0x7FFF12345678));
    EXPECT_EQ(high.GetServer(), static_cast<intptr_t>(0x7FFF12345678));

    // A name holds one kind of value.
    CThreadSafeObj mixed(1, nullptr);
    mixed.SetString("client", "text");
    // SetClient is ignored once "client" holds a string, and GetClient then reads 0.
    mixed.SetClient(3);
    EXPECT_EQ(mixed.GetClient(), 0);
    EXPECT_STREQ(mixed.GetString("client"), "text");
    // "server" was never set as a string, so it reads null.
    EXPECT_EQ(mixed.GetString("server"), nullptr);
}

TEST(ThreadSafeObjTest, ObjectsFromManyThreadsAllLeaveTheRegistry) {
    // Counted relative to whatever other tests left live.
    const size_t before = CThreadSafeObj::GetLiveCount();
    std::mutex mutex;
    std::condition_variable posted;
    std::deque<CThreadSafeObj*> queue;
    constexpr int kThreads = 8, kEach = 1000;
    std::vector<std::thread> senders;
    // Eight threads each create 1000 objects numbered through their client value and queue them
    // for the main thread, which deletes each one as it takes it.
    for (int t = 0; t < kThreads; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                auto* obj = new CThreadSafeObj(t, nullptr);
                obj->SetClient(i);
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    queue.push_back(obj);
                }
                posted.notify_one();
            }
        });
    std::vector<int> next(kThreads, 0);
    for (int received = 0; received < kThreads * kEach; ++received) {
        CThreadSafeObj* obj = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex);
            // A 20-second bound stops a lost object from hanging the test.
            ASSERT_TRUE(posted.wait_for(lock, std::chrono::seconds(20), [&] { return !queue.empty(); }));
            obj = queue.front();
            queue.pop_front();
        }
        // GetType holds the sending thread's index, and each thread's objects must arrive in their
        // creation order.
        EXPECT_EQ(obj->GetClient(), next[obj->GetType()]++);
        delete obj;
    }
    for (std::thread& sender : senders)
        sender.join();
    // Each object was deleted on the main thread, not on the thread that made it, and still left
    // the registry.
    EXPECT_EQ(CThreadSafeObj::GetLiveCount(), before);
}

// Records the order in which objects are deleted.
class Recorded : public CThreadSafeObj {
public:
    Recorded(int type, std::vector<int>& order) : CThreadSafeObj(type, nullptr), m_order(order) {}
    // Pushes the type from the derived destructor, before the base part is torn down.
    ~Recorded() override { m_order.push_back(GetType()); }

private:
    std::vector<int>& m_order;
};

TEST(ThreadSafeObjTest, DeleteAllLiveDeletesTheUndeliveredFirstCreatedFirst) {
    // Clears whatever earlier tests left live, so the counts below start at zero.
    CThreadSafeObj::DeleteAllLive();
    std::vector<int> order;
    new Recorded(1, order);
    auto* second = new Recorded(2, order);
    new Recorded(3, order);
    delete second;  // delivered
    EXPECT_EQ(CThreadSafeObj::GetLiveCount(), 2u);
    CThreadSafeObj::DeleteAllLive();
    // 2 was deleted directly; DeleteAllLive then took 1 and 3 in the order they were created.
    EXPECT_EQ(order, (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(CThreadSafeObj::GetLiveCount(), 0u);
}

// Reports its deletion on a pipe, which outlives the process's own clean-up.
class Reported : public CThreadSafeObj {
public:
    Reported(int fd) : CThreadSafeObj(9, nullptr), m_fd(fd) {}
    ~Reported() override {
        // Writes straight to the descriptor, bypassing stdio buffering; a failed write ends the
        // child with code 3, which fails the exit-code check.
        if (write(m_fd, "deleted\n", 8) != 8)
            _exit(3);
    }

private:
    int m_fd;
};

TEST(ThreadSafeObjTest, UndeliveredObjectsAreDeletedAtExit) {
    std::string output;
    const int exitCode = testutil::RunInChild(
        [] {
            new Reported(STDOUT_FILENO);
            new Reported(STDOUT_FILENO);
            std::exit(0);  // runs the exit clean-up
            // Never reached; it only keeps the lambda returning int.
            return 0;
        },
        output);
    EXPECT_EQ(exitCode, 0) << "an exit, not a signal";
    // One line per object shows that both undelivered objects were deleted during exit.
    EXPECT_EQ(output, "deleted\ndeleted\n");
}

TEST(RegisteredMessagesTest, SameNameSameNumber) {
    // The CThreadSafeObj message is registered under this name, so registering it again must give
    // the same number, 0xC000 or above; an empty name gets 0.
    const int thread = base::GetThreadSafeObjMessage();
    EXPECT_EQ(platform::RegisterMessageName("CThreadSafeObj::WM_THREAD_MSG"), thread);
    EXPECT_GE(thread, 0xC000);
    EXPECT_EQ(platform::RegisterMessageName(""), 0);

    // Many threads registering the same names all get the same numbers.
    std::vector<std::vector<int>> seen(8);
    std::vector<std::thread> threads;
    // Eight threads each register the same 50 names, in the same order.
    for (auto& numbers : seen)
        threads.emplace_back([&numbers] {
            for (int i = 0; i < 50; ++i)
                numbers.push_back(platform::RegisterMessageName("Test::WM_" + std::to_string(i)));
        });
    for (std::thread& t : threads)
        t.join();
    for (const auto& numbers : seen)
        EXPECT_EQ(numbers, seen[0]);
    // Consecutive names must get different numbers, and the first of them must differ from the
    // CThreadSafeObj message.
    for (size_t i = 1; i < seen[0].size(); ++i)
        EXPECT_NE(seen[0][i], seen[0][i - 1]);
    EXPECT_NE(seen[0][0], thread);
}

}  // namespace
