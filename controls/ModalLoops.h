// The loops of their own that the toolkit runs while a dialog is shown modally (counted by a
// toolkit hook from the start of its ShowModal to its return) or a popup menu is open, and a way
// to end them all: for a window that must close while one runs (a window destroyed under a
// running dialog takes the dialog, and the loop's stack, with it; a menu left open keeps its loop,
// and so the program, running).
#pragma once

#include <wx/modalhook.h>

#include <vector>

namespace controls {

class CModalLoops : public wxModalDialogHook {
public:
    // Counts dialogs from construction to destruction.
    CModalLoops();
    ~CModalLoops() override;
    CModalLoops(const CModalLoops&) = delete;
    CModalLoops& operator=(const CModalLoops&) = delete;

    // Whether a ShowModal has begun and not yet returned, or a popup menu is open.
    bool AnyRunning() const;
    // Closes an open popup menu and ends every dialog shown modally, as its cancel would: a prompt
    // dialog by its dismissal, any other with wxID_CANCEL. Their loops return soon after. False
    // when nothing was running.
    bool EndAll();

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;

private:
    std::vector<wxDialog*> m_dialogs;
};

}  // namespace controls
