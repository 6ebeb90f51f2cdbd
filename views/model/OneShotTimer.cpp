/*
 * Restart sets a deadline from the injected clock, Poll runs the callback once after it passes,
 * and Remaining tells how long to arm a toolkit timer for.
 */
#include "views/model/OneShotTimer.h"

COneShotTimer::COneShotTimer(const IClock& clock, Duration delay, std::function<void()> onFire)
    : m_clock(clock), m_delay(delay), m_onFire(std::move(onFire)) {}

void COneShotTimer::Restart() {
    m_deadline = m_clock.Now() + m_delay;
    m_armed = true;
    if (m_onArmed)
        m_onArmed(m_delay);
}

void COneShotTimer::Stop() {
    m_armed = false;
}

COneShotTimer::Duration COneShotTimer::Remaining() const {
    if (!m_armed)
        return Duration::zero();
    const auto now = m_clock.Now();
    if (now >= m_deadline)
        return Duration::zero();
    // Rounding up keeps a timer armed for this from ringing early: 1.2 ms left gives 2 ms.
    return std::chrono::ceil<Duration>(m_deadline - now);
}

bool COneShotTimer::Poll() {
    if (!m_armed || m_clock.Now() < m_deadline)
        return false;
    // The timer is disarmed before the callback, so a callback that calls Restart stays armed.
    m_armed = false;
    if (m_onFire)
        m_onFire();
    return true;
}
