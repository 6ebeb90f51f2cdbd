#include "controls/PromptDialog.h"

namespace controls {

void CPromptDialog::ShowModeless(std::function<void(int)> done) {
    m_done = std::move(done);
    OnShowing();
    Show();
    Raise();
}

void CPromptDialog::Dismiss() {
    if (m_ended)
        return;
    m_done = nullptr;
    Finish(DismissCode());
}

void CPromptDialog::Finish(int code) {
    if (m_ended)
        return;
    m_ended = true;
    OnEnding();
    if (IsModal()) {
        EndModal(code);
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
