// A call dispatcher that plays the window's thread: calls wait until the test runs them.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

#include "core/base/CallDispatcher.h"

namespace testutil {

class HeldDispatcher : public base::ICallDispatcher {
public:
    void Dispatch(std::function<void()> call) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(std::move(call));
    }
    size_t Waiting() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls.size();
    }
    // Runs the calls waiting now (not those they post).
    void RunAll() {
        std::deque<std::function<void()>> calls;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            calls.swap(m_calls);
        }
        for (auto& call : calls)
            call();
    }

private:
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_calls;
};

}  // namespace testutil
