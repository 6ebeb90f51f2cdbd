/*
 * Watches a running program's top-level window and drives it the way a user would. Attach opens
 * two connections to the X server: one feeds keys and clicks through XTest, and the other belongs
 * to a thread that pings the window every 20 ms. Each ping's send time is kept under its sequence
 * number until the answer arrives. StartInterval, LongestGapMs and SlowSince read the resulting
 * delays under a shared mutex. TextLines counts lines of text in a screen rectangle by finding
 * bands of dark pixel rows.
 */
#include "bench/RunningWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <algorithm>

namespace bench {
namespace {

// Sets a ping rate of 50 a second, so a gap in answering can be measured to within about 20 ms.
constexpr auto kPingEvery = std::chrono::milliseconds(20);

Display* Dpy(void* display) {
    return static_cast<Display*>(display);
}

double Ms(RunningWindow::Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The _NET_WM_PID of window, or -1.
long WindowPid(Display* display, Window window) {
    // Xlib hands back format-32 property data as C longs, so the single item is read through an
    // unsigned long pointer.
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && count == 1 && format == 32)
        pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return pid;
}

// Only a window that lists the ping protocol among its WM_PROTOCOLS is worth pinging, since any
// other window would never answer.
bool TakesPings(Display* display, Window window, Atom ping) {
    Atom* protocols = nullptr;
    int count = 0;
    bool takes = false;
    if (XGetWMProtocols(display, window, &protocols, &count)) {
        takes = std::find(protocols, protocols + count, ping) != protocols + count;
        XFree(protocols);
    }
    return takes;
}

}  // namespace

RunningWindow::~RunningWindow() {
    // The flag is set before the join so the ping loop ends within one poll wait. The displays are
    // closed only after the join, because that thread uses m_pinger.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_pinger)
        XCloseDisplay(Dpy(m_pinger));
    if (m_input)
        XCloseDisplay(Dpy(m_input));
}

bool RunningWindow::Attach(const std::string& displayName, pid_t pid, int boundMs) {
    // Xlib must be made thread-aware before any display is opened, because the ping thread and the
    // caller each use a connection at the same time.
    XInitThreads();
    // A failed request (a window gone meanwhile) is no reason to end the benchmark.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    m_input = XOpenDisplay(displayName.c_str());
    m_pinger = XOpenDisplay(displayName.c_str());
    if (!m_input || !m_pinger) {
        m_error = "cannot open display " + displayName;
        return false;
    }
    int event, error, major, minor;
    if (!XTestQueryExtension(Dpy(m_input), &event, &error, &major, &minor)) {
        m_error = "the X server has no XTest";
        return false;
    }
    Display* display = Dpy(m_pinger);
    m_pingAtom = XInternAtom(display, "_NET_WM_PING", False);
    const Window root = DefaultRootWindow(display);
    const auto deadline = Clock::now() + std::chrono::milliseconds(boundMs);
    while (!m_window && Clock::now() < deadline) {
        Window rootBack, parent, *children = nullptr;
        unsigned int count = 0;
        long largest = 0;
        // Only direct children of the root are scanned. The largest viewable one of this process
        // that takes pings wins; for example, a 900×700 frame (area 630000) beats a smaller
        // dialog.
        if (XQueryTree(display, root, &rootBack, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count; ++i) {
                XWindowAttributes attributes;
                if (!XGetWindowAttributes(display, children[i], &attributes) ||
                    attributes.map_state != IsViewable || WindowPid(display, children[i]) != pid ||
                    !TakesPings(display, children[i], m_pingAtom))
                    continue;
                const long area = static_cast<long>(attributes.width) * attributes.height;
                if (area > largest) {
                    largest = area;
                    m_window = children[i];
                }
            }
            if (children)
                XFree(children);
        }
        // The scan is repeated every 100 ms until the deadline, because the window may not be
        // mapped yet.
        if (!m_window)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!m_window) {
        m_error = "no shown window of process " + std::to_string(pid) + " takes pings";
        return false;
    }
    // The toolkit answers a ping by sending it on to the root window.
    XSelectInput(display, root, SubstructureNotifyMask);
    // The sync makes the root selection take effect before the first ping, so no early answer is
    // missed.
    XSync(display, False);
    m_thread = std::thread([this] { Ping(); });
    return true;
}

void RunningWindow::Ping() {
    Display* display = Dpy(m_pinger);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    long sequence = 1;
    auto next = Clock::now();
    while (!m_stop) {
        if (Clock::now() >= next) {
            XEvent ping{};
            ping.xclient.type = ClientMessage;
            ping.xclient.window = m_window;
            ping.xclient.message_type = protocols;
            ping.xclient.format = 32;
            ping.xclient.data.l[0] = static_cast<long>(m_pingAtom);
            // The answer is matched on this sequence number and on the window in the third slot.
            ping.xclient.data.l[1] = sequence;  // the "time" of the ping, given back in the answer
            ping.xclient.data.l[2] = static_cast<long>(m_window);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_waiting[sequence] = Clock::now();
            }
            XSendEvent(display, m_window, False, NoEventMask, &ping);
            XFlush(display);
            ++sequence;
            ++m_sent;
            next += kPingEvery;
            // After a stall the schedule restarts from now instead of sending a burst of catch-up
            // pings.
            if (next < Clock::now())
                next = Clock::now() + kPingEvery;
        }
        while (XPending(display)) {
            XEvent answer;
            XNextEvent(display, &answer);
            if (answer.type != ClientMessage || static_cast<Atom>(answer.xclient.data.l[0]) != m_pingAtom ||
                static_cast<Window>(answer.xclient.data.l[2]) != m_window)
                continue;
            const auto now = Clock::now();
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto sent = m_waiting.find(answer.xclient.data.l[1]);
            if (sent == m_waiting.end())
                continue;
            const double waited = Ms(now - sent->second);
            // Two maxima are kept so that StartInterval and SlowSince can each reset their own
            // without disturbing the other.
            m_longest = std::max(m_longest, waited);
            m_slowest = std::max(m_slowest, waited);
            m_waiting.erase(sent);
            ++m_answered;
        }
        // Sleeps until the next ping is due, but no less than 1 ms. For example, 7.4 ms left gives
        // 7, and an overdue ping gives 1; incoming answers wake the poll early.
        const int left = static_cast<int>(std::max<long>(
            1, std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count()));
        pollfd p{ConnectionNumber(display), POLLIN, 0};
        ::poll(&p, 1, left);
    }
}

void RunningWindow::StartInterval() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_longest = 0;
    // A ping still waiting counts in the new interval only from now on.
    const auto now = Clock::now();
    // For example, a ping sent 50 ms before this call and still waiting counts as 0 ms old at this
    // point.
    for (auto& waiting : m_waiting)
        waiting.second = std::max(waiting.second, now);
}

double RunningWindow::LongestGapMs() {
    std::lock_guard<std::mutex> lock(m_mutex);
    double longest = m_longest;
    // The map is ordered by sequence, so its first entry is the oldest ping still waiting. A ping
    // unanswered for 300 ms makes the result 300 even when every answer took 15 ms.
    if (!m_waiting.empty())
        longest = std::max(longest, Ms(Clock::now() - m_waiting.begin()->second));
    return longest;
}

bool RunningWindow::SlowSince(double ms) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool slow =
        m_slowest > ms || (!m_waiting.empty() && Ms(Clock::now() - m_waiting.begin()->second) > ms);
    // Resets the maximum, so each call judges only the answers that arrived since the previous
    // call.
    m_slowest = 0;
    return slow;
}

bool RunningWindow::Click(int x, int y, int count) {
    Display* display = Dpy(m_input);
    // Screen -1 means the pointer's current screen.
    XTestFakeMotionEvent(display, -1, x, y, 0);
    for (int i = 0; i < count; ++i) {
        XTestFakeButtonEvent(display, 1, True, 0);
        // Every release but the last carries a 60 ms server-side delay, which spaces the clicks of
        // a multi-click.
        XTestFakeButtonEvent(display, 1, False, i + 1 < count ? 60 : 0);
    }
    // The sync makes the server process the faked events before this returns.
    XSync(display, False);
    return true;
}

bool RunningWindow::Key(const std::string& name) {
    Display* display = Dpy(m_input);
    const KeySym symbol = XStringToKeysym(name.c_str());
    // An unknown name, or a keysym with no keycode in the current map, yields code 0 and a false
    // result.
    const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
    if (!code)
        return false;
    XTestFakeKeyEvent(display, code, True, 0);
    XTestFakeKeyEvent(display, code, False, 0);
    XSync(display, False);
    return true;
}

bool RunningWindow::KeyWith(const std::string& modifier, const std::string& name) {
    Display* display = Dpy(m_input);
    const KeySym held = XStringToKeysym(modifier.c_str());
    const KeySym symbol = XStringToKeysym(name.c_str());
    const KeyCode heldCode = held == NoSymbol ? 0 : XKeysymToKeycode(display, held);
    const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
    if (!heldCode || !code)
        return false;
    // The modifier is pressed first and released last, so it is held down for the whole key press.
    XTestFakeKeyEvent(display, heldCode, True, 0);
    XTestFakeKeyEvent(display, code, True, 0);
    XTestFakeKeyEvent(display, code, False, 0);
    XTestFakeKeyEvent(display, heldCode, False, 0);
    XSync(display, False);
    return true;
}

int RunningWindow::TextLines(int x, int y, int w, int h) {
    Display* display = Dpy(m_input);
    // Only what lies on the screen can be read.
    const int screenW = DisplayWidth(display, DefaultScreen(display));
    const int screenH = DisplayHeight(display, DefaultScreen(display));
    // The rectangle is clipped to the screen. For example, x = -10 with w = 100 becomes x = 0 with
    // w = 90.
    w = std::min(x + w, screenW) - std::max(x, 0);
    h = std::min(y + h, screenH) - std::max(y, 0);
    x = std::max(x, 0);
    y = std::max(y, 0);
    if (w <= 0 || h <= 0)
        return -1;
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(w),
                              static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (!image)
        return -1;
    int bands = 0;
    bool inBand = false;
    for (int row = 0; row < h; ++row) {
        // A line of text has many dark pixels in a pixel row; lines drawn down the rectangle
        // (borders, column rules) a few.
        int darkPixels = 0;
        for (int column = 0; column < w && darkPixels < 4; ++column) {
            const unsigned long pixel = XGetPixel(image, column, row);
            // Reads the pixel as 24-bit RGB with red in bits 16–23.
            const unsigned long r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
            // Weighted brightness (3:6:1, in tenths) must be below 100 of 255. Grey 90 gives 900
            // and counts as dark; grey 110 gives 1100 and does not.
            if (r * 3 + g * 6 + b < 100 * 10)
                ++darkPixels;
        }
        const bool dark = darkPixels >= 4;
        // Only a light-to-dark transition starts a new band, so a text line several pixel rows
        // tall counts once.
        if (dark && !inBand)
            ++bands;
        inBand = dark;
    }
    XDestroyImage(image);
    return bands;
}

}  // namespace bench
