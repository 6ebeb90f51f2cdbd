// Brings a window the user must answer to the front the way the desktop allows: the window is
// presented with the time of the user's last input, and when the window manager still keeps it
// behind (its focus-stealing prevention) it is marked as demanding attention.
//   CWindowPresenter presenter(dialog);
//   dialog.Show();
//   presenter.Present();
#pragma once

#include <wx/timer.h>
#include <wx/toplevel.h>

namespace controls {

class CWindowPresenter {
public:
    // How long the window manager has to activate the window before it is marked.
    static constexpr int kActivationWaitMs = 500;

    explicit CWindowPresenter(wxTopLevelWindow& window);
    ~CWindowPresenter();
    CWindowPresenter(const CWindowPresenter&) = delete;
    CWindowPresenter& operator=(const CWindowPresenter&) = delete;

    // Raises and focuses the shown window with the user's last input time; marks it urgent if it
    // has not become active after kActivationWaitMs.
    void Present();
    bool IsMarkedUrgent() const { return m_markedUrgent; }

private:
    void CheckActivated();
    void OnActivate(wxActivateEvent& event);

    wxTopLevelWindow& m_window;
    wxTimer m_check;
    bool m_markedUrgent = false;
};

}  // namespace controls
