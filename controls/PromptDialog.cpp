#include "controls/PromptDialog.h"

#include "controls/WorkArea.h"

namespace controls {

void CPromptDialog::ShowModeless(std::function<void(int)> done) {
    m_done = std::move(done);
    OnShowing();
    PlaceInWorkArea(*this);
    Show();
    m_presenter = std::make_unique<CWindowPresenter>(*this);
    m_presenter->Present();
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
