/*
 * Reads the window manager's view of an X display through an Xlib connection of its own, opened in
 * the constructor and closed in the destructor. Stacking, ActiveWindow and ManagerRuns read 32-bit
 * window lists from the root window through Longs, while Title and IsUrgent read the properties of
 * one window. FindByTitle, IsAbove and Describe build on Stacking and Title, so each call reads
 * the current state again from the server. When the display could not be opened, the base queries
 * answer empty, 0 or false, and the methods built on them follow.
 */
#include "tests/support/XWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace testutil {

namespace {

// The values of a 32-bit property of window.
std::vector<unsigned long> Longs(Display* display, Window window, const char* name, Atom type) {
    std::vector<unsigned long> values;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Asks for up to 4096 items without deleting the property. The data is used only when the
    // server returns it in format 32. Xlib hands format-32 data back as an array of C long, so it
    // is read as unsigned long, also on 64-bit systems.
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 4096, False, type, &actual,
                           &format, &count, &after, &data) == Success &&
        data && format == 32) {
        const auto* longs = reinterpret_cast<const unsigned long*>(data);
        values.assign(longs, longs + count);
    }
    // Freed whenever the server allocated data, also when the format did not match.
    if (data)
        XFree(data);
    return values;
}

}  // namespace

// m_display stays null when the connection fails, and IsOpen reports that.
XWindows::XWindows(const std::string& display) : m_display(XOpenDisplay(display.c_str())) {}

XWindows::~XWindows() {
    if (m_display)
        XCloseDisplay(m_display);
}

bool XWindows::ManagerRuns() const {
    // Any value in _NET_SUPPORTING_WM_CHECK counts as a running manager. The check window it names
    // is not looked at.
    return m_display &&
           !Longs(m_display, DefaultRootWindow(m_display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty();
}

std::vector<unsigned long> XWindows::Stacking() const {
    if (!m_display)
        return {};
    return Longs(m_display, DefaultRootWindow(m_display), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
}

std::string XWindows::Title(unsigned long window) const {
    if (!m_display)
        return "";
    std::string title;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length is in 32-bit units, so up to 4096 bytes of the UTF-8 name are read. For format 8,
    // count is a number of bytes.
    if (XGetWindowProperty(m_display, window, XInternAtom(m_display, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(m_display, "UTF8_STRING", False), &actual, &format, &count, &after,
                           &data) == Success &&
        data && format == 8)
        title.assign(reinterpret_cast<const char*>(data), count);
    if (data)
        XFree(data);
    // Falls back to the older WM_NAME when the UTF-8 name is missing or empty.
    if (title.empty()) {
        char* name = nullptr;
        if (XFetchName(m_display, window, &name) && name) {
            title = name;
            XFree(name);
        }
    }
    return title;
}

bool XWindows::IsUrgent(unsigned long window) const {
    if (!m_display)
        return false;
    XWMHints* hints = XGetWMHints(m_display, window);
    // A window is urgent only when it has hints and they carry the urgency flag.
    const bool urgent = hints && (hints->flags & XUrgencyHint);
    if (hints)
        XFree(hints);
    return urgent;
}

unsigned long XWindows::ActiveWindow() const {
    if (!m_display)
        return 0;
    const std::vector<unsigned long> active =
        Longs(m_display, DefaultRootWindow(m_display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    // 0 means no active window, and it is also the answer when the manager sets none.
    return active.empty() ? 0 : active.front();
}

unsigned long XWindows::FindByTitle(const std::string& part, unsigned long except) const {
    const std::vector<unsigned long> stacking = Stacking();
    // Stacking runs from bottom to top, so walking it backwards returns the topmost match. except
    // lets a test skip a window it already holds, for example to find a second window whose title
    // shares the same part.
    for (auto it = stacking.rbegin(); it != stacking.rend(); ++it)
        if (*it != except && Title(*it).find(part) != std::string::npos)
            return *it;
    return 0;
}

bool XWindows::IsAbove(unsigned long window, const std::string& below) const {
    bool seenBelow = false, seenWindow = false;
    // Makes one pass from bottom to top. A matching title seen after window lies above it, so the
    // answer is false at once. For stacking A, W, B with A and B matching, the pass stops at B
    // with false; for A, B, W it ends true. The title of window itself is never compared, and with
    // no match at all the answer is false.
    for (unsigned long other : Stacking()) {
        if (other == window)
            seenWindow = true;
        else if (Title(other).find(below) != std::string::npos) {
            if (seenWindow)
                return false;
            seenBelow = true;
        }
    }
    return seenWindow && seenBelow;
}

std::string XWindows::Describe() const {
    std::string text;
    const unsigned long active = ActiveWindow();
    for (unsigned long window : Stacking())
        text += (text.empty() ? "" : ", ") + ("\"" + Title(window) + "\"") +
                (IsUrgent(window) ? " (urgent)" : "") + (window == active ? " (active)" : "");
    return text.empty() ? "no managed windows" : text;
}

}  // namespace testutil
