#include "core/ui/WxCallDispatcher.h"

#include <wx/app.h>

namespace base {

CWxCallDispatcher::CWxCallDispatcher(wxEvtHandler* target)
    : m_target(target), m_app(wxAppConsole::GetInstance()) {
    if (m_app)
        m_app->Bind(wxEVT_IDLE, &CWxCallDispatcher::OnIdle, this);
}

CWxCallDispatcher::~CWxCallDispatcher() {
    if (m_app && wxAppConsole::GetInstance() == m_app)
        m_app->Unbind(wxEVT_IDLE, &CWxCallDispatcher::OnIdle, this);
}

void CWxCallDispatcher::Dispatch(std::function<void()> call) {
    if (m_target)
        m_target->CallAfter(std::move(call));
    else if (wxAppConsole* app = wxAppConsole::GetInstance())
        app->CallAfter(std::move(call));
}

void CWxCallDispatcher::DispatchWhenIdle(std::function<void()> call) {
    if (!m_app) {
        Dispatch(std::move(call));
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_idleMutex);
        m_idleCalls.push_back(std::move(call));
    }
    wxWakeUpIdle();
}

void CWxCallDispatcher::OnIdle(wxIdleEvent& event) {
    event.Skip();
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard<std::mutex> lock(m_idleMutex);
        calls.swap(m_idleCalls);
    }
    // Calls queued by these wait for the next idle time.
    for (std::function<void()>& call : calls)
        call();
}

}  // namespace base
