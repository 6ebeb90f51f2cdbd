// The property grid's window: shows the grid model's rows and maps keys, mouse and the
// clipboard to the model. The model holds every decision.
#pragma once

#include <wx/scrolwin.h>
#include <wx/timer.h>

#include <memory>

#include "views/model/CCSSGridModel.h"

namespace views {

class CCSSGridCtrl : public wxScrolledCanvas {
public:
    // preview is not owned, may be null and must outlive the window.
    CCSSGridCtrl(wxWindow* parent, wxWindowID id, IGridPreview* preview);
    ~CCSSGridCtrl() override;

    CCSSGridModel& GetModel() { return *m_model; }

private:
    // The model's side effects on this window (wxWindow has a Layout of its own).
    class Host : public IGridHost, public IGridClock {
    public:
        explicit Host(CCSSGridCtrl& grid) : m_grid(grid) {}
        void Invalidate() override;
        void Layout() override;
        void PostDelayedDelete(const CCSSGridCtrlPropertyBase* row) override;
        int64_t NowMs() override;

    private:
        CCSSGridCtrl& m_grid;
    };

    Host m_host{*this};
    std::unique_ptr<CCSSGridModel> m_model;
    wxTimer m_pollTimer;
};

}  // namespace views
