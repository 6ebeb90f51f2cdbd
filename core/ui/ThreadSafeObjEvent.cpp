#include "core/ui/ThreadSafeObjEvent.h"

#include <memory>

namespace base {

CThreadSafeObjEvent::CThreadSafeObjEvent(int type, CThreadSafeObj* obj)
    : wxEvent(0, GetThreadSafeObjMessage()), m_type(type), m_obj(obj) {}

bool PostThreadSafeObj(wxEvtHandler* window, CThreadSafeObj* obj) {
    if (!window || !obj)
        return false;
    wxQueueEvent(window, new CThreadSafeObjEvent(obj->GetType(), obj));
    return true;
}

int FilterThreadSafeObjEvent(wxEvent& event) {
    if (event.GetEventType() != GetThreadSafeObjMessage())
        return wxEventFilter::Event_Skip;
    auto* message = dynamic_cast<CThreadSafeObjEvent*>(&event);
    if (!message)
        return wxEventFilter::Event_Skip;
    std::unique_ptr<CThreadSafeObj> obj(message->GetObj());
    if (obj && obj->GetTarget())
        obj->GetTarget()->OnThreadSafeObj(message->GetObjType(), obj.get());
    return wxEventFilter::Event_Processed;
}

}  // namespace base
