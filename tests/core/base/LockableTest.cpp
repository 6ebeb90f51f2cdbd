/*
 * Tests the use counting of CLockObject and the CScopedUse and CScopedLock guards. Null guards do
 * nothing, nested uses count up and fall back to idle, and WaitIdle blocks until the last use
 * ends. An owner can delete the object as soon as WaitIdle returns. CScopedLock on a CLockable is
 * re-entrant on one thread and excludes other threads.
 */
#include "core/base/Lockable.h"

#include <gtest/gtest.h>

#include <thread>

using namespace base;

namespace {
struct Session : CLockObject {
    bool released = false;
    // Release is overridden only to record that it ran.
    void Release() override { released = true; }
};
}  // namespace

TEST(Lockable, NullScopesDoNothing) {
    CScopedLock lock(nullptr);
    CScopedUse use(nullptr);
}

TEST(Lockable, NewObjectIsIdleAndNestedUsesKeepItBusy) {
    Session s;
    EXPECT_EQ(s.GetUseCount(), 0);
    EXPECT_TRUE(s.IsIdle());
    {
        CScopedUse outer(&s);
        {
            CScopedUse inner(&s);
            EXPECT_EQ(s.GetUseCount(), 2);
        }
        EXPECT_FALSE(s.IsIdle());
    }
    EXPECT_TRUE(s.IsIdle());
}

TEST(Lockable, OwnerWaitsForUserToFinish) {
    Session s;
    CEvent inside;
    std::atomic<bool> done{false};
    std::thread user([&] {
        CScopedUse use(&s);
        inside.Set();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        done = true;
    });
    ASSERT_TRUE(inside.Wait(5000));
    // WaitIdle may return only after the user's scope ends, which comes after done is set, about
    // 50 ms later.
    ASSERT_TRUE(s.WaitIdle(5000));
    EXPECT_TRUE(done);
    user.join();
}

TEST(Lockable, OwnerDeletesAsSoonAsTheLastUseEnds) {
    // The owner's protocol: wait for idle, release, delete. The last user's Unlock must be done
    // with the object by then (a use-after-free shows under the sanitizer build).
    for (int round = 0; round < 300; ++round) {
        // 300 rounds give many chances for the race between the user's scope exit and the owner's
        // delete to show up.
        auto* s = new Session;
        CEvent inside;
        std::thread user([&] {
            CScopedUse use(s);
            inside.Set();
        });
        ASSERT_TRUE(inside.Wait(5000));
        ASSERT_TRUE(s->WaitIdle(5000));
        s->Release();
        delete s;
        user.join();
    }
}

TEST(Lockable, ScopedLockExcludesOtherThreads) {
    CLockable lockable;
    int counter = 0;
    std::vector<std::thread> threads;
    // 4 threads of 10000 increments give 40000 only if no increment is lost.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                CScopedLock lock(&lockable);
                CScopedLock again(&lockable);  // re-entrant
                ++counter;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 40000);
}
