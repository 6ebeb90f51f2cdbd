// The property grid model on the largest published style sheet of the fixtures: rows built
// (time, heap), a filter over them, and one value edit's live preview up to the message the
// session server would send. Prints figures; asserts nothing.
//   grid_bench [FILE]      (default: bulma.css under node_modules)
#include <json/json.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/BenchSheet.h"
#include "css/CCSSParser.h"
#include "server/PageMessages.h"
#include "views/model/CCSSGridModel.h"

namespace {

size_t HeapBytes() {
    return mallinfo2().uordblks;
}

// Best of runs, in milliseconds.
double Time(int runs, const std::function<void()>& work) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(
            best,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

class NullHost : public IGridHost {
public:
    void Invalidate() override {}
    void Layout() override {}
    void PostDelayedDelete(const CCSSGridCtrlPropertyBase*) override {}
};

// Builds the message the server would send for each preview.
class MessagePreview : public IGridPreview {
public:
    bool IsSessionListed(Session*) override { return true; }
    bool PreviewCss(Session*, const std::string& path, const css_node_tag* node) override {
        Json::Value message;
        if (PageMessages::Preview(path, node, false, message))
            bytes += PageMessages::Write(message).size();
        return true;
    }
    bool CssRemove(Session*, const std::string&, const css_node_tag*) override { return true; }
    size_t bytes = 0;
};

// Moved by hand: the preview delay passes at once.
class HandClock : public views::IClock {
public:
    std::chrono::steady_clock::time_point Now() const override { return now; }
    std::chrono::steady_clock::time_point now{};
};

size_t CountRows(const CCSSGridCtrlPropertyBase::RowList& rows, bool visibleOnly) {
    size_t count = 0;
    for (const auto& row : rows)
        if (!visibleOnly || row->IsVisible())
            count += 1 + CountRows(row->GetSubRows(), visibleOnly);
    return count;
}

CCSSGridCtrlPropertyValue* FirstDeclaration(const CCSSGridCtrlPropertyBase::RowList& rows) {
    for (const auto& row : rows) {
        if (auto* value = dynamic_cast<CCSSGridCtrlPropertyValue*>(row.get()))
            return value;
        if (auto* found = FirstDeclaration(row->GetSubRows()))
            return found;
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    std::string path, css;
    if (!bench::ReadBenchSheet(argc, argv, path, css))
        return 1;
    CCSSParser document;
    document.Parse(nullptr, css);
    NullHost host;
    MessagePreview preview;
    HandClock clock;
    CGlimmoraServer::ServerInfo session("http", "127.0.0.1:1", nullptr, nullptr);
    CCSSGridModel grid(&host, nullptr, &preview, &clock);

    const size_t before = HeapBytes();
    grid.Rebuild(&session, "css/site.css", &document);
    const size_t heap = HeapBytes() - before;
    const size_t rows = CountRows(grid.GetRows(), false);
    const double build = Time(5, [&] { grid.Rebuild(&session, "css/site.css", &document); });
    std::printf("%s: %zu bytes, %zu rows\n", path.c_str(), css.size(), rows);
    std::printf("rows built:       %8.2f ms, %8.1f KiB heap (%.0f bytes a row)\n", build, heap / 1024.0,
                static_cast<double>(heap) / rows);

    for (const char* filter : {"col", "h1, .nav", "button is-primary", "zz-no-match"}) {
        const double ms = Time(5, [&] { grid.ApplyFilter(filter); });
        std::printf("filter %-20s %8.2f ms, %zu rows shown\n", (std::string("'") + filter + "'").c_str(), ms,
                    CountRows(grid.GetRows(), true));
    }
    grid.ApplyFilter("");

    CCSSGridCtrlPropertyValue* row = FirstDeclaration(grid.GetRows());
    if (!row || !grid.EditValuePart(row))
        return 1;
    const double edit = Time(20, [&] {
        grid.SetEditText("1px solid #FFF");
        clock.now += CCSSGridModel::kSendCurrentDelay;
        grid.SendCurrentTimer().Poll();
    });
    grid.EndEditItem(false);
    std::printf("value edit preview: %6.3f ms (%zu message bytes in all)\n", edit, preview.bytes);
    return 0;
}
