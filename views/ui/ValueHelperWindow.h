// The windows of the value editor's helpers as the editor sees them, and the editor as the
// helper windows see it.
#pragma once

#include <wx/window.h>

#include <functional>

#include "views/model/ValueEditHost.h"
#include "views/model/ValueHelper.h"

namespace views {

// The editor's side: a helper's action runs through it, so that a helper replaced meanwhile
// is freed only once the action has returned.
class IHelperActions {
public:
    virtual ~IHelperActions() = default;
    virtual void RunHelperAction(const std::function<void()>& action) = 0;
};

class CValueHelperWindow {
public:
    virtual ~CValueHelperWindow() = default;
    virtual wxWindow* Window() = 0;
    // Null once detached.
    virtual IValueHelper* Helper() const = 0;
    // Moves to at (grid client coordinates) and shows the model's state.
    virtual void Follow(ViewPoint at) = 0;
    // The model is retired: the window forgets it and the editor.
    virtual void Detach() = 0;
    // The grid forwards the release of Up or Down; true when it was used.
    virtual bool OnNavKeyUp(int /*keyCode*/) { return false; }
};

}  // namespace views
