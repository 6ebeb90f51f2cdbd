// A restartable one-shot timer over an injectable clock: the owner polls it (the window from a
// wx timer, tests after moving their clock), and it fires once per start.
#pragma once

#include <cstdint>

#include "views/model/GridInterfaces.h"

class CGridTimer {
public:
    CGridTimer(IGridClock* clock, int64_t delayMs) : m_clock(clock), m_delayMs(delayMs) {}

    // (Re)starts the delay from now.
    void Start();
    void Stop() { m_running = false; }
    bool IsRunning() const { return m_running; }
    // True once when the delay has passed since the last Start; the timer then stops.
    bool Poll();

private:
    IGridClock* m_clock;
    int64_t m_delayMs;
    int64_t m_due = 0;
    bool m_running = false;
};

// The system's steady clock.
class CSteadyGridClock : public IGridClock {
public:
    int64_t NowMs() override;
};
