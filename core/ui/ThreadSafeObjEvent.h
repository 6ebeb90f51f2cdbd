// Delivery of message objects through the toolkit's event loop: a worker posts the object to a
// window with wxQueueEvent, and the application's FilterEvent hands it to its target on the
// user-interface thread and deletes it, in every event loop (nested and modal ones included), in
// the order the objects were posted to that window.
#pragma once

#include <wx/event.h>
#include <wx/eventfilter.h>

#include <functional>
#include <mutex>
#include <vector>

#include "core/base/ThreadSafeObj.h"

class wxAppConsole;
class wxIdleEvent;

namespace base {

// The posted form of "CThreadSafeObj::WM_THREAD_MSG": the type code and the object.
class CThreadSafeObjEvent : public wxEvent {
public:
    CThreadSafeObjEvent(int type, CThreadSafeObj* obj);
    wxEvent* Clone() const override { return new CThreadSafeObjEvent(*this); }

    int GetObjType() const { return m_type; }
    CThreadSafeObj* GetObj() const { return m_obj; }

private:
    int m_type;
    CThreadSafeObj* m_obj;  // owned by the registry until delivered
};

// Posts obj to window; from then on the sender does not touch it. False for a null window or
// object. An object that is never delivered (its window was destroyed first) stays listed and is
// deleted at exit.
bool PostThreadSafeObj(wxEvtHandler* window, CThreadSafeObj* obj);

// For wxAppConsole::FilterEvent: delivers a message object to its target, deletes it and returns
// wxEventFilter::Event_Processed; returns wxEventFilter::Event_Skip for every other event.
int FilterThreadSafeObjEvent(wxEvent& event);

// A toolkit window as senders see it. Its idle calls run from the application's idle event,
// after the events and input that wait, and go with this object.
class CThreadSafeObjWindow : public IThreadSafeObjWindow {
public:
    // window: not owned, outlives this object. Made on the main thread.
    explicit CThreadSafeObjWindow(wxEvtHandler* window);
    ~CThreadSafeObjWindow();
    CThreadSafeObjWindow(const CThreadSafeObjWindow&) = delete;
    CThreadSafeObjWindow& operator=(const CThreadSafeObjWindow&) = delete;

    bool PostThreadSafeObj(CThreadSafeObj* obj) override;
    // Without an application object the call runs at once.
    void CallWhenIdle(std::function<void()> call) override;

private:
    void OnIdle(wxIdleEvent& event);

    wxEvtHandler* m_window;
    wxAppConsole* m_app;  // whose idle events run the idle calls; null when there was none
    std::mutex m_idleMutex;
    std::vector<std::function<void()>> m_idleCalls;
};

}  // namespace base
