// What each page may ask at a human rate (opening a sheet in its application): a few at once, then
// one more per interval; beyond that a request is refused. Safe from every thread.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>

class PageRate {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Clock = std::function<TimePoint()>;

    // clock: the steady clock when empty.
    PageRate(int burst, std::chrono::milliseconds interval, Clock clock = {});

    // Takes one request from the page's allowance; false when it is spent.
    bool Take(int pageId);
    // The page has gone.
    void Forget(int pageId);

private:
    struct Allowance {
        double tokens;
        TimePoint refilled;
    };

    const int m_burst;
    const std::chrono::milliseconds m_interval;
    Clock m_clock;
    std::mutex m_mutex;
    std::map<int, Allowance> m_pages;
};
