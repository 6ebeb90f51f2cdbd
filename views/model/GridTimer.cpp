/*
 * A one-shot delay on the injected clock: Start sets a due time, and Poll reports true exactly
 * once when that time is reached.
 */
#include "views/model/GridTimer.h"

#include <chrono>

void CGridTimer::Start() {
    m_due = m_clock->NowMs() + m_delayMs;
    m_running = true;
}

bool CGridTimer::Poll() {
    if (!m_running || m_clock->NowMs() < m_due)
        return false;
    m_running = false;
    return true;
}

int64_t CSteadyGridClock::NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
