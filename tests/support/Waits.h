// Bounded waits and small folder checks shared by the tests.
#pragma once

#include <dirent.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace testutil {

// A bound that only a hang exceeds, even on a busy machine.
constexpr int kGenerousWaitMs = 30000;

// Polls condition until it holds; false when timeoutMs passed first.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = kGenerousWaitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Runs work on a thread of its own and tells whether it ended within the bound; when it did
// not, release() is called (so that a blocked sender can end) before the thread is joined.
template <typename Work, typename Release>
bool EndsWhileStalled(Work work, Release release, int timeoutMs = kGenerousWaitMs) {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread worker([&] {
        work();
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        ended.notify_all();
    });
    bool early;
    {
        std::unique_lock<std::mutex> lock(mutex);
        early = ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return done; });
    }
    if (!early)
        release();
    worker.join();
    return early;
}

// The number of entries in folder, "." and ".." aside; 0 when it cannot be read.
inline size_t CountFiles(const std::string& folder) {
    size_t count = 0;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                ++count;
        closedir(dir);
    }
    return count;
}

}  // namespace testutil
