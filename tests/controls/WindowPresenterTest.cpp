// Questions under a window manager that prevents focus stealing (openbox): one shown while the
// user works in another program's window comes above that window and is active or marked as
// demanding attention; one the window manager cannot activate is marked.
#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <string>

#include "controls/PromptDialog.h"
#include "tests/support/DesktopPeers.h"
#include "tests/support/WxTestSupport.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern "C" {
void gtk_window_set_accept_focus(void* window, int setting);
void* gtk_widget_get_window(void* widget);
unsigned long gdk_x11_window_get_xid(void* window);
}

namespace {

// A window of another X client: the program the user works in.
class OtherProgramWindow {
public:
    OtherProgramWindow() : m_display(XOpenDisplay(nullptr)) {
        if (!m_display)
            return;
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 200, 150, 500, 400, 0, 0,
                                       WhitePixel(m_display, DefaultScreen(m_display)));
        XStoreName(m_display, m_window, "other program");
        XSelectInput(m_display, m_window, ButtonPressMask);
        XMapWindow(m_display, m_window);
        XFlush(m_display);
    }
    ~OtherProgramWindow() {
        if (!m_display)
            return;
        if (m_window)
            XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
    }
    Display* GetDisplay() const { return m_display; }

    // As a toolkit does, the window tells the window manager the time of each click it gets.
    void TakeClicks() {
        const Atom userTime = XInternAtom(m_display, "_NET_WM_USER_TIME", False);
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type != ButtonPress)
                continue;
            const unsigned long time = event.xbutton.time;
            XChangeProperty(m_display, m_window, userTime, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&time), 1);
            m_clicks++;
        }
        XFlush(m_display);
    }
    int Clicks() const { return m_clicks; }
    Window Id() const { return m_window; }

    Window ActiveWindow() const {
        const Atom active = XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        Window window = 0;
        if (XGetWindowProperty(m_display, DefaultRootWindow(m_display), active, 0, 1, False, XA_WINDOW, &type,
                               &format, &count, &after, &data) == Success &&
            count == 1)
            window = *reinterpret_cast<Window*>(data);
        if (data)
            XFree(data);
        return window;
    }
    // Whether window lies above this program's window in the window manager's stacking order.
    bool IsAboveThis(Window window) const {
        const Atom stacking = XInternAtom(m_display, "_NET_CLIENT_LIST_STACKING", False);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        int mine = -1, theirs = -1;
        if (XGetWindowProperty(m_display, DefaultRootWindow(m_display), stacking, 0, 1024, False, XA_WINDOW,
                               &type, &format, &count, &after, &data) == Success &&
            data)
            for (unsigned long i = 0; i < count; ++i) {
                const Window listed = reinterpret_cast<Window*>(data)[i];
                if (listed == m_window)
                    mine = static_cast<int>(i);
                if (listed == window)
                    theirs = static_cast<int>(i);
            }
        if (data)
            XFree(data);
        return mine >= 0 && theirs > mine;
    }
    bool IsUrgent(Window window) const {
        XWMHints* hints = XGetWMHints(m_display, window);
        const bool urgent = hints && (hints->flags & XUrgencyHint);
        if (hints)
            XFree(hints);
        return urgent;
    }

private:
    Display* m_display = nullptr;
    Window m_window = 0;
    int m_clicks = 0;
};

Window XidOf(wxWindow& window) {
    void* gdkWindow = gtk_widget_get_window(window.GetHandle());
    return gdkWindow ? gdk_x11_window_get_xid(gdkWindow) : 0;
}

// The user clicks into the window (the window manager sees the input).
void ClickInto(Window window) {
    testutil::ProgramOutput(
        {"xdotool", "mousemove", "--window", std::to_string(window), "40", "40", "click", "1"});
}

}  // namespace

TEST(WindowPresenterTest, AQuestionAskedWhileTheUserWorksElsewhereIsActiveOrDemandsAttention) {
    testutil::WindowManager manager;
    ASSERT_TRUE(manager.Start());
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Glimmora", wxPoint(0, 0), wxSize(320, 240));
    frame->Show();
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return frame->IsShownOnScreen(); }));

    // The user worked in the program once (so its windows carry that input's time) ...
    ASSERT_TRUE(testutil::RunEventsUntil([&] {
        ClickInto(XidOf(*frame));
        testutil::RunPendingEvents();
        return frame->IsActive();
    }));

    // ... and works in another program now.
    OtherProgramWindow other;
    ASSERT_NE(other.GetDisplay(), nullptr);
    ASSERT_TRUE(testutil::RunEventsUntil([&] {
        ClickInto(other.Id());
        other.TakeClicks();
        return other.ActiveWindow() == other.Id();
    }));

    auto* dialog = new controls::CPromptDialog(nullptr, wxID_ANY, "Connection Type");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(dialog, wxID_ANY, "How is this site reached?"), 0, wxALL, 20);
    dialog->SetSizerAndFit(sizer);
    bool answered = false;
    // The user goes on working there as the question comes.
    const int clicks = other.Clicks();
    ClickInto(other.Id());
    ASSERT_TRUE(testutil::RunEventsUntil([&] {
        other.TakeClicks();
        return other.Clicks() > clicks;
    }));
    dialog->ShowModeless([&](int) { answered = true; });
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return XidOf(*dialog) != 0; }));
    const Window question = XidOf(*dialog);
    bool active = false, urgent = false;
    EXPECT_TRUE(testutil::RunEventsUntil([&] {
        active = other.ActiveWindow() == question;
        urgent = other.IsUrgent(question);
        return (active || urgent) && other.IsAboveThis(question);
    }));
    testutil::SaveScreenshot(dialog, active ? "question-active" : "question-demands-attention");
    dialog->Dismiss();
    EXPECT_FALSE(answered);
    frame->Destroy();
    testutil::RunPendingEvents();
    manager.Stop();
}

// A question the window manager cannot give the focus to is marked as demanding attention.
TEST(WindowPresenterTest, AQuestionThatCannotBeActivatedDemandsAttention) {
    testutil::WindowManager manager;
    ASSERT_TRUE(manager.Start());
    OtherProgramWindow other;
    ASSERT_NE(other.GetDisplay(), nullptr);
    ASSERT_TRUE(testutil::RunEventsUntil([&] {
        ClickInto(other.Id());
        other.TakeClicks();
        return other.ActiveWindow() == other.Id();
    }));

    auto* dialog = new controls::CPromptDialog(nullptr, wxID_ANY, "FTP Login");
    dialog->SetSize(300, 120);
    gtk_window_set_accept_focus(dialog->GetHandle(), 0);
    dialog->ShowModeless([](int) {});
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return XidOf(*dialog) != 0; }));
    const Window question = XidOf(*dialog);
    EXPECT_TRUE(testutil::RunEventsUntil([&] { return other.IsUrgent(question); }));
    EXPECT_TRUE(dialog->IsMarkedUrgent());
    EXPECT_NE(other.ActiveWindow(), question);
    dialog->Dismiss();
    testutil::RunPendingEvents();
    manager.Stop();
}
