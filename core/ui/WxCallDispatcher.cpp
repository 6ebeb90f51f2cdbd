#include "core/ui/WxCallDispatcher.h"

#include <wx/app.h>

namespace base {

void CWxCallDispatcher::Dispatch(std::function<void()> call) {
    if (wxAppConsole* app = wxAppConsole::GetInstance())
        app->CallAfter(std::move(call));
}

}  // namespace base
