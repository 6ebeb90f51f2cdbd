// A dialog that a prompt shows either modally or without a modal loop of its own (a worker's
// prompt, so that several can wait at once): a modeless one hands its result to a callback once
// and then destroys itself.
#pragma once

#include <wx/dialog.h>
#include <wx/timer.h>

#include <functional>
#include <memory>

#include "controls/WindowPresenter.h"

namespace controls {

class CPromptDialog : public wxDialog {
public:
    using wxDialog::wxDialog;

    // Shows the dialog without a modal loop, above the other programs' windows, demanding
    // attention and focused as far as the desktop allows (a question a page asks may come while
    // the user works in another program); done gets the result once it ends.
    void ShowModeless(std::function<void(int)> done);
    // Raises and focuses a dialog shown without a modal loop: the user asked for it (clicked a
    // desktop notification of it).
    void BringUp();
    // ShowModeless on a later turn of the event loop, after the input and timers waiting then: a
    // dialog made in one turn shows in the next, and the program answers in between. A dialog
    // dismissed before then is never shown.
    void ShowModelessNext(std::function<void(int)> done);
    // Whether the shown dialog still demands attention (the user has not got to it yet).
    bool IsMarkedUrgent() const { return m_presenter && m_presenter->IsMarkedUrgent(); }
    // Ends the dialog without an answer: done is not called.
    void Dismiss();
    // Modal: a dialog ended before its loop runs (while it is being shown) returns that end.
    int ShowModal() override;

protected:
    // Brings the shown dialog to the front as far as the desktop allows: a modeless one the way
    // ShowModeless does, never taking the keys the user types in another program.
    void BringToFront();
    // Ends the dialog with code, once: a modal one leaves its loop, a modeless one hides,
    // destroys itself and calls done.
    void Finish(int code);
    bool HasEnded() const { return m_ended; }

    // Hooks: before a modeless show, and as the dialog ends (timers stop here).
    virtual void OnShowing() {}
    virtual void OnEnding() {}
    // The code a dismissed dialog ends with.
    virtual int DismissCode() const { return wxID_CANCEL; }

private:
    bool m_ended = false;
    bool m_modalAsked = false;
    int m_endCode = 0;
    std::function<void(int)> m_done;
    std::unique_ptr<CWindowPresenter> m_presenter;
    wxTimer m_showTimer;
};

}  // namespace controls
