/*
 * Queues each call with CallAfter on the target, or else on the application object if one exists.
 */
#include "core/ui/WxCallDispatcher.h"

#include <wx/app.h>

namespace base {

void CWxCallDispatcher::Dispatch(std::function<void()> call) {
    if (m_target)
        m_target->CallAfter(std::move(call));
    else if (wxAppConsole* app = wxAppConsole::GetInstance())
        app->CallAfter(std::move(call));
}

}  // namespace base
