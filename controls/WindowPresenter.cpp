#include "controls/WindowPresenter.h"

#include <cstdint>

// GTK and GDK themselves: wx presents a window without a time of the caller's choosing and
// cannot keep it above others for a while only.
extern "C" {
void* gtk_widget_get_display(void* widget);
void* gtk_widget_get_window(void* widget);
void gtk_window_present_with_time(void* window, uint32_t timestamp);
void gtk_window_set_transient_for(void* window, void* parent);
void gtk_window_set_keep_above(void* window, int setting);
void gtk_window_set_urgency_hint(void* window, int setting);
void gtk_window_set_focus_on_map(void* window, int setting);
void gdk_window_set_urgency_hint(void* window, int urgent);
unsigned long gdk_x11_display_get_type(void);
uint32_t gdk_x11_display_get_user_time(void* display);
uint32_t gdk_x11_get_server_time(void* window);
int g_type_check_instance_is_a(void* instance, unsigned long type);
}

namespace controls {

namespace {

// The window's display when it is an X11 one.
void* X11Display(void* widget) {
    void* display = widget ? gtk_widget_get_display(widget) : nullptr;
    return display && g_type_check_instance_is_a(display, gdk_x11_display_get_type()) ? display : nullptr;
}

}  // namespace

CWindowPresenter::CWindowPresenter(wxTopLevelWindow& window) : m_window(window) {
    m_window.Bind(wxEVT_ACTIVATE, &CWindowPresenter::OnActivate, this);
}

CWindowPresenter::~CWindowPresenter() {
    m_window.Unbind(wxEVT_ACTIVATE, &CWindowPresenter::OnActivate, this);
}

void CWindowPresenter::Prepare() {
    void* widget = m_window.GetHandle();
    if (!widget)
        return;
    // A window owned by the main window would stay in the main window's place, under the
    // program the user works in.
    gtk_window_set_transient_for(widget, nullptr);
    gtk_window_set_keep_above(widget, 1);
    gtk_window_set_urgency_hint(widget, 1);
    m_markedUrgent = true;
    // Without any input of the user in the program, the window must not take the keys the user
    // types elsewhere: it waits above the others to be clicked.
    void* display = X11Display(widget);
    if (display && gdk_x11_display_get_user_time(display) == 0)
        gtk_window_set_focus_on_map(widget, 0);
}

void CWindowPresenter::Present() {
    void* widget = m_window.GetHandle();
    // GTK hands the hint on only to a window made before it was set.
    if (void* gdkWindow = widget && m_markedUrgent ? gtk_widget_get_window(widget) : nullptr)
        gdk_window_set_urgency_hint(gdkWindow, 1);
    void* display = X11Display(widget);
    if (!display) {
        m_window.Raise();
        return;
    }
    // The window manager compares the time with that of the input the active window got.
    const uint32_t userTime = gdk_x11_display_get_user_time(display);
    if (userTime != 0)
        gtk_window_present_with_time(widget, userTime);
}

void CWindowPresenter::BringUp() {
    void* widget = m_window.GetHandle();
    void* gdkWindow = widget ? gtk_widget_get_window(widget) : nullptr;
    if (gdkWindow && X11Display(widget))
        gtk_window_present_with_time(widget, gdk_x11_get_server_time(gdkWindow));
    else
        m_window.Raise();
}

void CWindowPresenter::OnActivate(wxActivateEvent& event) {
    event.Skip();
    if (event.GetActive() && m_markedUrgent)
        Release();
}

void CWindowPresenter::Release() {
    void* widget = m_window.GetHandle();
    if (!widget)
        return;
    gtk_window_set_urgency_hint(widget, 0);
    gtk_window_set_keep_above(widget, 0);
    m_markedUrgent = false;
}

}  // namespace controls
