// The answers a scripted prompt service gives, in the order the test queued them.
#pragma once

#include <deque>
#include <optional>
#include <utility>

namespace testutil {

// The next queued answer, taken off the queue; nothing when none is queued. The caller holds the
// lock that guards the queue.
template <typename Answer>
std::optional<Answer> TakeAnswer(std::deque<Answer>& queued) {
    if (queued.empty())
        return std::nullopt;
    std::optional<Answer> answer(std::in_place, std::move(queued.front()));
    queued.pop_front();
    return answer;
}

}  // namespace testutil
