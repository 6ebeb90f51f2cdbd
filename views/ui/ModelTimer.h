// A toolkit timer that drives a model's one-shot timer: armed whenever the model's timer is,
// it lets the model fire when it rings.
#pragma once

#include <wx/timer.h>

#include "views/model/OneShotTimer.h"

namespace views {

class CModelTimer : public wxTimer {
public:
    // timer must outlive this object.
    explicit CModelTimer(COneShotTimer& timer);
    ~CModelTimer() override;
    CModelTimer(const CModelTimer&) = delete;
    CModelTimer& operator=(const CModelTimer&) = delete;

    void Notify() override;

private:
    void Arm(COneShotTimer::Duration delay);

    COneShotTimer& m_timer;
};

}  // namespace views
