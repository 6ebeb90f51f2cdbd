/*
 * Reads a steady clock in milliseconds and turns a time-out into an absolute deadline that waits
 * count down from.
 */
#include "core/base/MonotonicClock.h"

#include <algorithm>
#include <chrono>
#include <climits>

namespace base {

int64_t MonotonicMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

CDeadline::CDeadline(int64_t timeoutMs) : m_at(timeoutMs < 0 ? -1 : MonotonicMs() + timeoutMs) {}

int CDeadline::RemainingMs() const {
    if (IsEndless())
        return -1;
    // A passed deadline gives 0, and more than INT_MAX milliseconds left gives INT_MAX.
    return static_cast<int>(std::clamp<int64_t>(m_at - MonotonicMs(), 0, INT_MAX));
}

}  // namespace base
