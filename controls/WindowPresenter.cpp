#include "controls/WindowPresenter.h"

#include <cstdint>

// GTK and GDK themselves: wx presents a window without a time of the caller's choosing.
extern "C" {
void* gtk_widget_get_display(void* widget);
void gtk_window_present_with_time(void* window, uint32_t timestamp);
unsigned long gdk_x11_display_get_type(void);
uint32_t gdk_x11_display_get_user_time(void* display);
int g_type_check_instance_is_a(void* instance, unsigned long type);
void gtk_window_set_urgency_hint(void* window, int setting);
}

namespace controls {

CWindowPresenter::CWindowPresenter(wxTopLevelWindow& window) : m_window(window) {
    m_check.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { CheckActivated(); });
    m_window.Bind(wxEVT_ACTIVATE, &CWindowPresenter::OnActivate, this);
}

CWindowPresenter::~CWindowPresenter() {
    m_window.Unbind(wxEVT_ACTIVATE, &CWindowPresenter::OnActivate, this);
}

void CWindowPresenter::Present() {
    void* widget = m_window.GetHandle();
    void* display = widget ? gtk_widget_get_display(widget) : nullptr;
    if (display && g_type_check_instance_is_a(display, gdk_x11_display_get_type()))
        gtk_window_present_with_time(widget, gdk_x11_display_get_user_time(display));
    else
        m_window.Raise();
    m_check.StartOnce(kActivationWaitMs);
}

void CWindowPresenter::CheckActivated() {
    if (!m_window.IsShown() || m_window.IsActive())
        return;
    // Not RequestUserAttention: it first runs pending events, which may destroy the window.
    if (void* widget = m_window.GetHandle()) {
        gtk_window_set_urgency_hint(widget, 1);
        m_markedUrgent = true;
    }
}

void CWindowPresenter::OnActivate(wxActivateEvent& event) {
    event.Skip();
    // The urgency hint stays until the window gets the focus.
    if (event.GetActive() && m_markedUrgent)
        if (void* widget = m_window.GetHandle())
            gtk_window_set_urgency_hint(widget, 0);
}

}  // namespace controls
