/*
 * Carries message objects from worker threads to the user-interface thread. PostThreadSafeObj
 * wraps each object in an event queued with wxQueueEvent, and FilterThreadSafeObjEvent, called
 * from the application's event filter, takes ownership, calls the target and deletes the object.
 * CallWhenIdle queues calls under a mutex and wakes the loop, and OnIdle, bound to the
 * application's idle event, runs them in batches.
 */
#include "core/ui/ThreadSafeObjEvent.h"

#include <wx/app.h>

#include <memory>

namespace base {

CThreadSafeObjEvent::CThreadSafeObjEvent(int type, CThreadSafeObj* obj)
    : wxEvent(0, GetThreadSafeObjMessage()), m_type(type), m_obj(obj) {}

bool PostThreadSafeObj(wxEvtHandler* window, CThreadSafeObj* obj) {
    if (!window || !obj)
        return false;
    // The type is read before queuing, since from then on the sender must not touch obj.
    wxQueueEvent(window, new CThreadSafeObjEvent(obj->GetType(), obj));
    return true;
}

int FilterThreadSafeObjEvent(wxEvent& event) {
    if (event.GetEventType() != GetThreadSafeObjMessage())
        return wxEventFilter::Event_Skip;
    auto* message = dynamic_cast<CThreadSafeObjEvent*>(&event);
    if (!message)
        return wxEventFilter::Event_Skip;
    // Owned from here, so the object is deleted even when it has no target.
    std::unique_ptr<CThreadSafeObj> obj(message->GetObj());
    if (obj && obj->GetTarget())
        obj->GetTarget()->OnThreadSafeObj(message->GetObjType(), obj.get());
    return wxEventFilter::Event_Processed;
}

CThreadSafeObjWindow::CThreadSafeObjWindow(wxEvtHandler* window)
    : m_window(window), m_app(wxAppConsole::GetInstance()) {
    if (m_app)
        m_app->Bind(wxEVT_IDLE, &CThreadSafeObjWindow::OnIdle, this);
}

CThreadSafeObjWindow::~CThreadSafeObjWindow() {
    // Unbinds only while the same application object still exists.
    if (m_app && wxAppConsole::GetInstance() == m_app)
        m_app->Unbind(wxEVT_IDLE, &CThreadSafeObjWindow::OnIdle, this);
}

bool CThreadSafeObjWindow::PostThreadSafeObj(CThreadSafeObj* obj) {
    return base::PostThreadSafeObj(m_window, obj);
}

void CThreadSafeObjWindow::CallWhenIdle(std::function<void()> call) {
    if (!m_app) {
        call();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_idleMutex);
        m_idleCalls.push_back(std::move(call));
    }
    wxWakeUpIdle();
}

void CThreadSafeObjWindow::OnIdle(wxIdleEvent& event) {
    // Skip lets other idle handlers see the event too.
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
