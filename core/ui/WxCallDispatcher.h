// Hands calls to the toolkit's main thread: each call runs from the application's event loop.
// With a target handler (a window) the calls are queued to it and go with it when it is
// destroyed before they ran. Calls dispatched for idle time run from the application's idle
// event, after the calls and input that wait, and go with the dispatcher.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "core/base/CallDispatcher.h"

class wxAppConsole;
class wxEvtHandler;
class wxIdleEvent;

namespace base {

class CWxCallDispatcher : public ICallDispatcher {
public:
    // target: not owned, outlives the dispatcher; null queues to the application object. Made
    // on the main thread.
    explicit CWxCallDispatcher(wxEvtHandler* target = nullptr);
    ~CWxCallDispatcher();
    CWxCallDispatcher(const CWxCallDispatcher&) = delete;
    CWxCallDispatcher& operator=(const CWxCallDispatcher&) = delete;

    // Thread-safe; without an application object the call is dropped.
    void Dispatch(std::function<void()> call) override;
    // Thread-safe; made before the application object was, runs the call as Dispatch does.
    void DispatchWhenIdle(std::function<void()> call) override;

private:
    void OnIdle(wxIdleEvent& event);

    wxEvtHandler* m_target;
    wxAppConsole* m_app;  // whose idle events run the idle calls; null when there was none
    std::mutex m_idleMutex;
    std::vector<std::function<void()>> m_idleCalls;
};

}  // namespace base
