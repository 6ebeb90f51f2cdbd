#include "controls/PromptDialog.h"

#include "controls/WorkArea.h"

namespace controls {

void CPromptDialog::ShowModeless(std::function<void(int)> done) {
    m_done = std::move(done);
    OnShowing();
    PlaceInWorkArea(*this);
    m_presenter = std::make_unique<CWindowPresenter>(*this);
    m_presenter->Prepare();
    Show();
    m_presenter->Present();
}

void CPromptDialog::BringToFront() {
    if (m_presenter)
        m_presenter->Present();
    else
        Raise();
}

void CPromptDialog::BringUp() {
    if (m_presenter && IsShown())
        m_presenter->BringUp();
}

void CPromptDialog::ShowModelessNext(std::function<void(int)> done) {
    if (m_ended)
        return;
    m_done = std::move(done);
    // A timer's source comes after the input already waiting, which calls queued for the window
    // would not. The timer is its own handler: the dialog's other timers never reach this.
    m_showTimer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        if (!m_ended)
            ShowModeless(std::move(m_done));
    });
    m_showTimer.StartOnce(1);
}

void CPromptDialog::Dismiss() {
    if (m_ended)
        return;
    m_done = nullptr;
    Finish(DismissCode());
}

int CPromptDialog::ShowModal() {
    if (m_ended)
        return m_endCode;
    m_modalAsked = true;
    PlaceInWorkArea(*this);
    return wxDialog::ShowModal();
}

void CPromptDialog::Finish(int code) {
    if (m_ended)
        return;
    m_ended = true;
    m_endCode = code;
    m_showTimer.Stop();
    m_presenter.reset();
    OnEnding();
    if (m_modalAsked) {
        // Left from within the loop: the dialog may end while it is still being shown, before
        // its loop runs.
        CallAfter([this, code] {
            if (IsModal())
                EndModal(code);
        });
        return;
    }
    Hide();
    std::function<void(int)> done = std::move(m_done);
    m_done = nullptr;
    Destroy();
    if (done)
        done(code);
}

}  // namespace controls
