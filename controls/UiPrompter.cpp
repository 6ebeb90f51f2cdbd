/*
 * Each Ask wraps its Start in a shared Request, lists it in m_waiting and has the user-interface
 * thread run it through show; Finish records the first answer, drops the request from m_waiting
 * and wakes the waiters. A worker thread blocks on m_changed until its request is finished, while
 * the user-interface thread runs a nested event loop that Finish ends. Cancelling finishes
 * requests with their cancelAnswer first and then runs their close functions on the user-interface
 * thread.
 */
#include "controls/UiPrompter.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/thread.h>

#include <vector>

namespace controls {

// Shared by the asking thread, the posted show and any cancel function, so it lives until the last
// of them lets go; finished, started, answer and loop are read and written under m_mutex.
struct CUiPrompter::Request {
    Start start;
    int cancelAnswer = 0;
    bool finished = false;
    bool started = false;
    int answer = 0;
    std::function<void()> close;      // user-interface thread only
    wxEventLoopBase* loop = nullptr;  // the nested loop of a prompt asked on that thread
};

// Any prompt still waiting is answered with its cancelAnswer, so its asker does not wait forever.
CUiPrompter::~CUiPrompter() {
    CancelAll();
}

CUiPrompter& CUiPrompter::Shared() {
    static CUiPrompter prompter;
    return prompter;
}

bool CUiPrompter::IsCancelled() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cancelled;
}

void CUiPrompter::Resume() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cancelled = false;
}

void CUiPrompter::Finish(const std::shared_ptr<Request>& request, int answer) {
    wxEventLoopBase* loop = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only the first answer counts: a cancel after the user answered, or an answer after a
        // cancel, changes nothing.
        if (request->finished)
            return;
        request->finished = true;
        request->answer = answer;
        loop = request->loop;
        // Once removed, a later CancelAll no longer sees this request.
        m_waiting.remove(request);
    }
    m_changed.notify_all();
    if (!loop)
        return;
    // The nested loop of a prompt asked on the user-interface thread ends on that thread.
    if (wxIsMainThread())
        loop->ScheduleExit();
    else if (wxAppConsole* app = wxAppConsole::GetInstance())
        app->CallAfter([this, request] {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (request->loop)
                request->loop->ScheduleExit();
        });
}

void CUiPrompter::CancelAll() {
    std::vector<std::shared_ptr<Request>> cancelled;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cancelled = true;
        // Copied under the lock and finished outside it, because Finish locks m_mutex itself.
        cancelled.assign(m_waiting.begin(), m_waiting.end());
    }
    CancelRequests(cancelled);
}

void CUiPrompter::CancelRequests(const std::vector<std::shared_ptr<Request>>& cancelled) {
    for (const std::shared_ptr<Request>& request : cancelled)
        Finish(request, request->cancelAnswer);
    // Their windows close on the user-interface thread.
    auto closeAll = [cancelled] {
        for (const std::shared_ptr<Request>& request : cancelled)
            if (request->close) {
                // Moved out and cleared first, so each close runs at most once.
                std::function<void()> close = std::move(request->close);
                request->close = nullptr;
                close();
            }
    };
    if (wxIsMainThread())
        closeAll();
    else if (wxAppConsole* app = wxAppConsole::GetInstance())
        app->CallAfter(closeAll);
}

int CUiPrompter::Ask(Start start, int cancelAnswer, const std::function<void(Cancel)>& onQueued) {
    auto request = std::make_shared<Request>();
    request->start = std::move(start);
    request->cancelAnswer = cancelAnswer;
    wxAppConsole* app = wxAppConsole::GetInstance();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Already cancelled, or no application to show it: the answer is cancelAnswer and nothing
        // is shown.
        if (m_cancelled || !app)
            return cancelAnswer;
        m_waiting.push_back(request);
    }
    if (onQueued)
        onQueued([this, request] { CancelRequests({request}); });
    auto show = [this, request] {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Cancelled before the user-interface thread got to it: no window is made.
            if (request->finished)
                return;
            request->started = true;
        }
        std::function<void()> close = request->start([this, request](int answer) {
            // Answered by its window: a later cancel must not close it again.
            request->close = nullptr;
            Finish(request, answer);
        });
        bool cancelledMeanwhile;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Cancelled while start ran: closeAll found no close to run, so the window is closed
            // here.
            cancelledMeanwhile = request->finished;
            if (!cancelledMeanwhile)
                request->close = close;
        }
        if (cancelledMeanwhile && close)
            close();
    };
    // Blocking here would stop the event loop that shows the prompt, so a nested loop waits
    // instead.
    if (wxIsMainThread()) {
        wxEventLoopBase* active = wxEventLoopBase::GetActive();
        wxGUIEventLoop loop;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Set before show, so an answer given from the window ends this loop.
            request->loop = &loop;
        }
        show();
        bool finished;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            finished = request->finished;
        }
        // Answered during show already: the loop is not run.
        if (!finished)
            loop.Run();
        wxEventLoopBase::SetActive(active);
        std::lock_guard<std::mutex> lock(m_mutex);
        // Cleared under the lock so a ScheduleExit posted later finds no loop.
        request->loop = nullptr;
        return request->answer;
    }
    app->CallAfter(show);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return request->finished; });
    return request->answer;
}

}  // namespace controls
