// Brings a window the user must answer above the other programs' windows, the way the desktop
// allows even when the user's input went to another program (whose window the window manager
// would keep in front): the window belongs to no other window, is kept above the others and
// marked as demanding attention until the user first gets to it (it becomes active), and is
// presented with the time of the user's last input. BringUp raises and focuses it again, when
// the user asked for it elsewhere (a click on a desktop notification).
//   CWindowPresenter presenter(dialog);
//   presenter.Prepare();
//   dialog.Show();
//   presenter.Present();
#pragma once

#include <wx/toplevel.h>

namespace controls {

class CWindowPresenter {
public:
    explicit CWindowPresenter(wxTopLevelWindow& window);
    ~CWindowPresenter();
    CWindowPresenter(const CWindowPresenter&) = delete;
    CWindowPresenter& operator=(const CWindowPresenter&) = delete;

    // Before the window shows: no owner, above the others, demanding attention.
    void Prepare();
    // Raises and focuses the shown window with the user's last input time.
    void Present();
    // Raises and focuses the shown window now: the user has just asked for it.
    void BringUp();
    // Whether the window still demands attention (the user has not got to it yet).
    bool IsMarkedUrgent() const { return m_markedUrgent; }

private:
    void OnActivate(wxActivateEvent& event);
    // Back to an ordinary window, once the user has got to it.
    void Release();

    wxTopLevelWindow& m_window;
    bool m_markedUrgent = false;
};

}  // namespace controls
