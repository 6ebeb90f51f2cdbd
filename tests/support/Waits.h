// Bounded waits, checks of where a thread or process sleeps, and small folder checks shared by
// the tests.
#pragma once

#include <dirent.h>
#include <sys/syscall.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/TempFolder.h"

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

// The milliseconds left until deadline; 0 once it has passed.
inline int LeftMs(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    return left > 0 ? static_cast<int>(left) : 0;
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

// The system call that thread or process id sleeps in and its first argument; false while it
// runs or when it cannot be read. Where it sleeps is a sign that a test can wait for: a thread
// asleep in a lock or condition wait has reached that wait.
inline bool SleepingCall(pid_t id, long& call, uintptr_t& firstArgument) {
    std::istringstream fields(ReadFile("/proc/" + std::to_string(id) + "/syscall"));
    std::string number, argument;
    if (!(fields >> number >> argument) || number == "running" || number.empty() || number[0] == '-')
        return false;
    call = std::strtol(number.c_str(), nullptr, 10);
    firstArgument = static_cast<uintptr_t>(std::strtoull(argument.c_str(), nullptr, 16));
    return true;
}

// Whether thread id sleeps in a lock or condition wait; with object given, one whose futex lies
// within the size bytes at object (a member of that object).
inline bool SleepsInWait(pid_t id, const void* object = nullptr, size_t size = 0) {
    long call = -1;
    uintptr_t address = 0;
    if (!SleepingCall(id, call, address) || call != SYS_futex)
        return false;
    const auto begin = reinterpret_cast<uintptr_t>(object);
    return !object || (address >= begin && address < begin + size);
}

// Whether thread or process id sleeps for a time (sleep_for and its kin).
inline bool SleepsInTimer(pid_t id) {
    long call = -1;
    uintptr_t address = 0;
    if (!SleepingCall(id, call, address))
        return false;
#ifdef SYS_nanosleep
    if (call == SYS_nanosleep)
        return true;
#endif
    return call == SYS_clock_nanosleep;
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
