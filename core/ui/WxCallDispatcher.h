// Hands calls to the toolkit's main thread: each call runs from the application's event loop.
// With a target handler (a window) the calls are queued to it and go with it when it is
// destroyed before they ran.
#pragma once

#include <functional>

#include "core/base/CallDispatcher.h"

class wxEvtHandler;

namespace base {

class CWxCallDispatcher : public ICallDispatcher {
public:
    // target: not owned, outlives the dispatcher; null queues to the application object.
    explicit CWxCallDispatcher(wxEvtHandler* target = nullptr) : m_target(target) {}
    CWxCallDispatcher(const CWxCallDispatcher&) = delete;
    CWxCallDispatcher& operator=(const CWxCallDispatcher&) = delete;

    // Thread-safe; without an application object the call is dropped.
    void Dispatch(std::function<void()> call) override;

private:
    wxEvtHandler* m_target;
};

}  // namespace base
