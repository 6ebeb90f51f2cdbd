// A clock moved by hand, for the delays of the views' models: tests move it and then let the
// timers run what is due, without sleeping.
#pragma once

#include <chrono>

#include "views/model/OneShotTimer.h"

namespace viewtest {

class FakeClock : public IClock {
public:
    std::chrono::steady_clock::time_point Now() const override { return now; }
    void Advance(std::chrono::milliseconds by) { now += by; }
    void Advance(int milliseconds) { Advance(std::chrono::milliseconds(milliseconds)); }

    std::chrono::steady_clock::time_point now{std::chrono::seconds(100)};
};

}  // namespace viewtest
