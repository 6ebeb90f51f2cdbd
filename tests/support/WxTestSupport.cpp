#include "tests/support/WxTestSupport.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

// The toolkit's own calls for focusing, measuring and drawing a window; their headers are not
// needed for these few functions.
extern "C" {
void* gtk_widget_get_window(void* widget);
void gdk_window_focus(void* window, uint32_t timestamp);
int gtk_widget_get_allocated_width(void* widget);
int gtk_widget_get_allocated_height(void* widget);
void gtk_widget_draw(void* widget, void* cairo);
void gtk_container_check_resize(void* container);
void gtk_widget_get_preferred_height(void* widget, int* minimum, int* natural);
void* cairo_image_surface_create(int format, int width, int height);
void* cairo_create(void* surface);
void cairo_destroy(void* cairo);
int cairo_surface_write_to_png(void* surface, const char* filename);
void cairo_surface_destroy(void* surface);
}

namespace testutil {

namespace {

void RunOnce(int waitMs) {
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    if (loop) {
        loop->DispatchTimeout(static_cast<unsigned long>(waitMs));
    }
    if (wxTheApp) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
    }
}

// Runs fn with an active event loop (the test's own when none runs).
template <typename F>
auto WithLoop(F fn) {
    if (wxEventLoopBase::GetActive())
        return fn();
    wxGUIEventLoop loop;
    wxEventLoopActivator activate(&loop);
    return fn();
}

}  // namespace

bool RunEventsUntil(const std::function<bool()>& condition, int timeoutMs) {
    return WithLoop([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            RunOnce(10);
        }
        return true;
    });
}

void RunPendingEvents(int passes) {
    WithLoop([&] {
        for (int i = 0; i < passes; ++i)
            RunOnce(5);
        return true;
    });
}

UiScript::UiScript(std::vector<std::function<bool()>> steps, int intervalMs) : m_steps(std::move(steps)) {
    m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        if (Done()) {
            m_timer.Stop();
            return;
        }
        if (m_steps[m_next]())
            ++m_next;
    });
    m_timer.Start(intervalMs);
}

UiScript::~UiScript() {
    m_timer.Stop();
}

void ClickOn(wxWindow* window) {
    wxUIActionSimulator simulator;
    const wxRect rect = window->GetScreenRect();
    simulator.MouseMove(rect.GetLeft() + rect.GetWidth() / 2, rect.GetTop() + rect.GetHeight() / 2);
    RunPendingEvents(3);
    simulator.MouseClick();
    RunPendingEvents(3);
}

void FocusOn(wxWindow* window) {
    // The events run here may destroy the window (an editor that loses the focus ends).
    wxWeakRef<wxWindow> target(window);
    wxWindow* top = wxGetTopLevelParent(window);
    if (void* gdkWindow = gtk_widget_get_window(top->GetHandle()))
        gdk_window_focus(gdkWindow, 0);
    RunPendingEvents(5);
    if (!target)
        return;
    target->SetFocus();
    // Keys typed next go where the X server's focus is: wait until the toolkit has it there.
    RunEventsUntil(
        [&target] {
            wxWindow* focus = wxWindow::FindFocus();
            return !target || (focus && (focus == target || target->IsDescendant(focus)));
        },
        10000);
}

void TypeText(const std::string& text) {
    wxUIActionSimulator simulator;
    simulator.Text(text.c_str());
    RunPendingEvents(5);
}

void PressKey(int key, int modifiers) {
    wxUIActionSimulator simulator;
    simulator.Char(key, modifiers);
    RunPendingEvents(3);
}

int ToolkitHeight(wxWindow* window) {
    int minimum = 0, natural = 0;
    gtk_widget_get_preferred_height(window->GetHandle(), &minimum, &natural);
    return std::max(minimum, natural);
}

bool SaveScreenshot(wxWindow* window, const std::string& name) {
    RunPendingEvents();
    const std::string folder = GLIMMORA_SCREENSHOT_DIR;
    ::mkdir(folder.c_str(), 0755);
    // The toolkit draws the window into an image of its own, whatever the screen shows now.
    void* widget = window->GetHandle();
    gtk_container_check_resize(widget);  // a window shown just now may not be laid out yet
    const int width = gtk_widget_get_allocated_width(widget),
              height = gtk_widget_get_allocated_height(widget);
    if (width <= 1 || height <= 1)
        return false;
    const int kRgb24 = 1;
    void* surface = cairo_image_surface_create(kRgb24, width, height);
    void* cairo = cairo_create(surface);
    gtk_widget_draw(widget, cairo);
    cairo_destroy(cairo);
    const bool written = cairo_surface_write_to_png(surface, (folder + "/" + name + ".png").c_str()) == 0;
    cairo_surface_destroy(surface);
    return written;
}

}  // namespace testutil
