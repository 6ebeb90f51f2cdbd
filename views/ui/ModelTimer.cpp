#include "views/ui/ModelTimer.h"

#include <algorithm>

namespace views {

CModelTimer::CModelTimer(COneShotTimer& timer) : m_timer(timer) {
    m_timer.SetOnArmed([this](COneShotTimer::Duration delay) { Arm(delay); });
}

CModelTimer::~CModelTimer() {
    Stop();
    m_timer.SetOnArmed(nullptr);
}

void CModelTimer::Arm(COneShotTimer::Duration delay) {
    StartOnce(std::max(1, static_cast<int>(delay.count())));
}

void CModelTimer::Notify() {
    // A toolkit timer may ring a little early: wait for the rest.
    if (!m_timer.Poll() && m_timer.IsArmed())
        Arm(m_timer.Remaining());
}

}  // namespace views
