// Shows prompts asked by worker threads on the user-interface thread and blocks only the asking
// thread. Each prompt is a window shown without a modal loop of its own, so several workers can
// wait at once and each gets its own answer in any order. CancelAll answers every waiting and
// later prompt at once and closes their windows, so that joining a worker never hangs.
#pragma once

#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

namespace controls {

class CUiPrompter {
public:
    // Called once with the prompt's answer when its window closes.
    using Done = std::function<void(int answer)>;
    // Runs on the user-interface thread: shows the window and returns what closes it when the
    // prompt is cancelled (called on that thread; it must not call done).
    using Start = std::function<std::function<void()>(Done done)>;

    CUiPrompter() = default;
    ~CUiPrompter();
    CUiPrompter(const CUiPrompter&) = delete;
    CUiPrompter& operator=(const CUiPrompter&) = delete;

    // What cancels one prompt (answered with its cancelAnswer, its window closed); any thread.
    using Cancel = std::function<void()>;

    // Shows the prompt and waits for its answer; cancelAnswer when cancelled. On the
    // user-interface thread it waits in a nested event loop. onQueued, when given, receives what
    // cancels this prompt before it is shown (it may be run at once).
    int Ask(Start start, int cancelAnswer, const std::function<void(Cancel)>& onQueued = {});

    // Cancels every prompt that waits now and every later one until Resume. Any thread.
    void CancelAll();
    void Resume();
    bool IsCancelled() const;

    // The application's shared prompter, for boxes asked by workers outside a prompt service.
    static CUiPrompter& Shared();

private:
    struct Request;
    void Finish(const std::shared_ptr<Request>& request, int answer);
    void CancelRequests(const std::vector<std::shared_ptr<Request>>& requests);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::list<std::shared_ptr<Request>> m_waiting;
    bool m_cancelled = false;
};

}  // namespace controls
