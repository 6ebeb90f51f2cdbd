// A restartable one-shot timer over an injectable clock. The window side arms a toolkit timer
// for Remaining() whenever the timer is armed and calls Poll() when that timer rings; tests
// drive a fake clock instead, so the delays are tested without sleeping.
#pragma once

#include <chrono>
#include <functional>

class IClock {
public:
    virtual ~IClock() = default;
    virtual std::chrono::steady_clock::time_point Now() const = 0;
};

// The steady clock of the process.
class SteadyClock : public IClock {
public:
    std::chrono::steady_clock::time_point Now() const override { return std::chrono::steady_clock::now(); }
};

class COneShotTimer {
public:
    using Duration = std::chrono::milliseconds;

    COneShotTimer(const IClock& clock, Duration delay, std::function<void()> onFire);

    // (Re)starts the delay from now; onArmed (when set) hears the delay to wait.
    void Restart();
    void Stop();
    bool IsArmed() const { return m_armed; }
    // What is left of the delay; zero when due or not armed.
    Duration Remaining() const;
    // Fires once and disarms when the delay has passed; true when it fired.
    bool Poll();
    void SetOnArmed(std::function<void(Duration)> onArmed) { m_onArmed = std::move(onArmed); }

private:
    const IClock& m_clock;
    Duration m_delay;
    std::function<void()> m_onFire;
    std::function<void(Duration)> m_onArmed;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_armed = false;
};
