// What a user sees of the windows on an X display, read from outside the programs that own
// them: the managed windows in stacking order (the window manager's _NET_CLIENT_LIST_STACKING),
// their titles, whether they demand attention (the urgency hint), and whether a window manager
// runs. For whole-program tests under a window manager.
#pragma once

#include <string>
#include <vector>

struct _XDisplay;

namespace testutil {

class XWindows {
public:
    explicit XWindows(const std::string& display);
    ~XWindows();
    XWindows(const XWindows&) = delete;
    XWindows& operator=(const XWindows&) = delete;

    bool IsOpen() const { return m_display != nullptr; }
    // Whether a window manager names its check window on the root window.
    bool ManagerRuns() const;
    // The managed windows from bottom to top.
    std::vector<unsigned long> Stacking() const;
    // The window's title (_NET_WM_NAME, else WM_NAME).
    std::string Title(unsigned long window) const;
    bool IsUrgent(unsigned long window) const;
    unsigned long ActiveWindow() const;
    // The topmost managed window whose title contains part, other than except; 0 when none.
    unsigned long FindByTitle(const std::string& part, unsigned long except = 0) const;
    // Whether window lies above every managed window whose title contains below.
    bool IsAbove(unsigned long window, const std::string& below) const;
    // The stacking as "title, title, ..." from bottom to top, for failure messages.
    std::string Describe() const;

private:
    _XDisplay* m_display = nullptr;
};

}  // namespace testutil
