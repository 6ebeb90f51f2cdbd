// The clock of every time-out: milliseconds of a clock that never goes back, and a deadline
// made from a time-out that waits (poll and the like) count down from.
#pragma once

#include <cstdint>

namespace base {

int64_t MonotonicMs();

class CDeadline {
public:
    // timeoutMs < 0: no deadline at all.
    explicit CDeadline(int64_t timeoutMs);

    bool IsEndless() const { return m_at < 0; }
    bool HasPassed() const { return !IsEndless() && MonotonicMs() >= m_at; }
    // Milliseconds left for a wait: -1 without a deadline, else 0 or more.
    int RemainingMs() const;

private:
    int64_t m_at;
};

}  // namespace base
