// The property grid's window on a bare X server of its own, over the largest published style
// sheet of the fixtures: the time from a loaded sheet to the grid's first paint, then a paint of
// a full page of rows at each page while scrolling down. Prints figures; asserts nothing.
//   grid_window_bench [FILE]      (default: bulma.css under node_modules)
#include <wx/frame.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchDesktop.h"
#include "bench/BenchSheet.h"
#include "css/CCSSParser.h"
#include "tests/support/WxTestSupport.h"
#include "views/ui/CCSSGridCtrl.h"

namespace {

double Ms(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Runs events until the grid has painted once more (bounded).
bool UntilPainted(const int& paints, int before) {
    return testutil::RunEventsUntil([&] { return paints != before; }, 10000);
}

void RunEvents() {
    testutil::RunPendingEvents();
}

}  // namespace

int main(int argc, char** argv) {
    std::string path, css;
    if (!bench::ReadBenchSheet(argc, argv, path, css))
        return 1;
    bench::BenchDesktop desktop;
    if (!desktop.Start("grid-window-bench")) {
        std::fprintf(stderr, "%s\n", desktop.Error().c_str());
        return 1;
    }
    {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "Grid", wxPoint(0, 0), wxSize(900, 700));
        auto* grid = new views::CCSSGridCtrl(frame, wxID_ANY, nullptr);
        int paints = 0;
        // Sees each paint before the grid's own handler runs.
        wxEvtHandler counter;
        counter.Bind(wxEVT_PAINT, [&](wxPaintEvent& event) {
            ++paints;
            event.Skip();
        });
        grid->PushEventHandler(&counter);
        frame->Show();
        testutil::RunEventsUntil([&] { return grid->IsShownOnScreen(); });
        RunEvents();

        CCSSParser document;
        auto start = std::chrono::steady_clock::now();
        document.Parse(nullptr, css);
        const double parse = Ms(start);
        SessionId session = 1;  // never sent to
        const int before = paints;
        start = std::chrono::steady_clock::now();
        grid->GetModel().Rebuild(session, "css/site.css", &document);
        grid->Refresh();
        const bool painted = UntilPainted(paints, before);
        const double firstPaint = Ms(start);
        const int rows = static_cast<int>(grid->GetLayout().Lines().size());
        const int page = std::max(1, grid->GetLayout().ScrollPage());
        std::printf("%s: %zu bytes parsed in %.2f ms, %d rows shown, %d a page\n", path.c_str(), css.size(),
                    parse, rows, page + 1);
        std::printf("loaded sheet to first paint: %8.2f ms%s\n", firstPaint,
                    painted ? "" : " (no paint seen)");

        std::vector<double> times;
        for (int pos = page; pos < rows && times.size() < 200; pos += page) {
            const int seen = paints;
            start = std::chrono::steady_clock::now();
            grid->ScrollToRow(pos);
            if (!UntilPainted(paints, seen))
                break;
            times.push_back(Ms(start));
        }
        std::sort(times.begin(), times.end());
        if (!times.empty())
            std::printf("a page while scrolling (%zu pages): median %6.2f ms, worst %6.2f ms\n", times.size(),
                        times[times.size() / 2], times.back());
        grid->PopEventHandler();
        frame->Destroy();
        RunEvents();
    }
    return 0;
}
