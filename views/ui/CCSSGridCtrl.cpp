#include "views/ui/CCSSGridCtrl.h"

#include "core/base/MonotonicClock.h"

namespace views {

CCSSGridCtrl::CCSSGridCtrl(wxWindow* parent, wxWindowID id, IGridPreview* preview)
    : wxScrolledCanvas(parent, id) {
    m_model = std::make_unique<CCSSGridModel>(&m_host, nullptr, preview, &m_host);
    m_pollTimer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { m_model->PollTimers(); });
    m_pollTimer.Start(50);
}

CCSSGridCtrl::~CCSSGridCtrl() {
    m_pollTimer.Stop();
    m_model.reset();
}

void CCSSGridCtrl::Host::Invalidate() {
    m_grid.Refresh();
}

void CCSSGridCtrl::Host::Layout() {
    m_grid.Refresh();
}

void CCSSGridCtrl::Host::PostDelayedDelete(const CCSSGridCtrlPropertyBase* row) {
    m_grid.CallAfter([this, row] { m_grid.m_model->OnDelayedDelete(row); });
}

int64_t CCSSGridCtrl::Host::NowMs() {
    return base::MonotonicMs();
}

}  // namespace views
