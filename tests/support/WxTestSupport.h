// Desktop tests: the toolkit started once per test program on a bare X server of its own, event
// loops run until a condition holds, scripted steps run from a timer while a modal window waits,
// windows found by type, and a PNG of a window under the build's screenshots folder.
// A test program links wx_test_support and adds WxTestEnvironment.cpp to its sources.
#pragma once

#include <wx/app.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include <functional>
#include <string>
#include <vector>

namespace testutil {

// Runs the user-interface thread's events until condition holds; false when timeoutMs passed
// first.
bool RunEventsUntil(const std::function<bool()>& condition, int timeoutMs = 30000);
// Runs the events that are due now (a few passes), so that windows paint.
void RunPendingEvents(int passes = 20);

// A window that is shown and not on its way out. A window hidden just after it was shown can
// count as shown again when its late map event arrives, until it is deleted.
inline bool IsLiveAndShown(wxWindow* window) {
    return window->IsShown() && !window->IsBeingDeleted() && !wxPendingDelete.Member(window);
}

// The first shown top-level window of type T, or null.
template <typename T>
T* FindShown() {
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* found = dynamic_cast<T*>(window))
            if (IsLiveAndShown(found))
                return found;
    return nullptr;
}

// Every shown top-level window of type T.
template <typename T>
std::vector<T*> FindAllShown() {
    std::vector<T*> all;
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* found = dynamic_cast<T*>(window))
            if (IsLiveAndShown(found))
                all.push_back(found);
    return all;
}

// Steps run one after another from a timer, each retried on the next tick until it returns true;
// for driving a window while a modal loop (or a waiting test) runs the events.
class UiScript {
public:
    explicit UiScript(std::vector<std::function<bool()>> steps, int intervalMs = 50);
    ~UiScript();
    bool Done() const { return m_next >= m_steps.size(); }

private:
    std::vector<std::function<bool()>> m_steps;
    size_t m_next = 0;
    wxTimer m_timer;
};

// Moves the pointer to the middle of window and clicks it.
void ClickOn(wxWindow* window);
// Gives window the keyboard focus of the X server and of the toolkit (no window manager does).
void FocusOn(wxWindow* window);
// Types text into the focused window, one key at a time.
void TypeText(const std::string& text);
// Presses key (a WXK_ code or a character) with modifiers (wxMOD_*).
void PressKey(int key, int modifiers = 0);

// The height the toolkit wants for window under the current theme and font, whatever wx
// reports as its best size.
int ToolkitHeight(wxWindow* window);

// Writes a PNG of window (as it is on the screen) to <build>/screenshots/<name>.png; false when
// it could not be written.
bool SaveScreenshot(wxWindow* window, const std::string& name);

}  // namespace testutil
