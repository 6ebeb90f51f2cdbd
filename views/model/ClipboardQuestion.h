// Whether the system clipboard holds text, as the Editor page's commands need it: the question
// goes out without waiting and its answer comes back later. A question goes out at most once an
// interval, also after an answer (an answer wakes the window, whose next update would ask again
// at once), and a question left unanswered is asked again after the interval.
#pragma once

#include <chrono>
#include <functional>

#include "views/model/OneShotTimer.h"

class CClipboardQuestion {
public:
    static constexpr std::chrono::milliseconds kInterval{1000};

    explicit CClipboardQuestion(const IClock& clock) : m_clock(clock) {}

    // Calls ask when a question is due; the last answer (false before the first).
    bool HasText(const std::function<void()>& ask);
    // The answer to the last question.
    void Answered(bool hasText) { m_hasText = hasText; }

private:
    const IClock& m_clock;
    bool m_asked = false;
    std::chrono::steady_clock::time_point m_askedAt{};
    bool m_hasText = false;
};
