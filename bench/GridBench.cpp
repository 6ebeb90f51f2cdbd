// The property grid through the running program, run by hand: a page of a local site joins with
// the sheet, the user opens it from the Files page, then presses keys in the grid and types a
// filter (XTest input). Each step is timed from the key or click to the window answering with its
// effect (the probe's "gridstate?", answered on the user-interface thread, so layout, painting
// and parsing are inside the time); printed beside the goal with the longest time the window did
// not answer meanwhile (pinged every 20 ms). Prints figures; asserts nothing.
//   grid_bench [FILE]      (default: bulma.css under node_modules; starts its own X server with a
//   tray)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchProgram.h"
#include "bench/BenchSheet.h"
#include "views/model/CCSSEditViewModel.h"

namespace {

using Clock = std::chrono::steady_clock;
using State = bench::BenchProgram::GridState;

constexpr double kAnswerGoalMs = 100;
constexpr double kShownGoalMs = 500;
// A step whose effect does not show within this long counts as failed.
constexpr auto kStepBound = std::chrono::seconds(10);
constexpr auto kKeyEvery = std::chrono::milliseconds(150);

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

const char* Mark(bool met) {
    return met ? "met" : "NOT MET";
}

// The filter the Editor page shows (the fifth field of its line).
std::string FilterText(bench::BenchProgram& program) {
    std::vector<std::string> fields;
    std::istringstream in(program.EditorLine());
    for (std::string field; std::getline(in, field, '|');)
        fields.push_back(field);
    return fields.size() >= 5 ? fields[4] : "?";
}

// Asks the probe until done(state) holds; the milliseconds since start, or nothing in the bound.
std::optional<double> Until(bench::BenchProgram& program, Clock::time_point start,
                            const std::function<bool(const State&)>& done) {
    while (Clock::now() - start < kStepBound) {
        const State state = program.Grid();
        if (state.valid && done(state))
            return MsSince(start);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::nullopt;
}

struct Steps {
    std::vector<double> times;
    int failed = 0;
    double gap = 0;
};

// Presses the key count times at the human rate, each timed until changed(before, after) holds.
Steps PressKey(bench::BenchProgram& program, const std::string& key, int count,
               const std::function<bool(const State&, const State&)>& changed) {
    Steps steps;
    program.Window().StartInterval();
    for (int i = 0; i < count; ++i) {
        std::this_thread::sleep_for(kKeyEvery);
        const State before = program.Grid();
        const auto start = Clock::now();
        if (!program.Window().Key(key)) {
            ++steps.failed;
            continue;
        }
        const std::optional<double> ms =
            Until(program, start, [&](const State& now) { return now.ready && changed(before, now); });
        if (ms)
            steps.times.push_back(*ms);
        else
            ++steps.failed;
    }
    steps.gap = program.Window().LongestGapMs();
    return steps;
}

// goal: the time the step may take (a filter's own delay and the answer's goal).
void Print(const char* what, const Steps& steps, double goal = kAnswerGoalMs) {
    std::vector<double> times = steps.times;
    std::sort(times.begin(), times.end());
    if (times.empty()) {
        std::printf("  %-26s no step showed its effect (%d failed)\n", what, steps.failed);
        return;
    }
    const double worst = times.back();
    std::printf(
        "  %-26s key to answer median %6.1f ms, worst %6.1f ms (goal <= %.0f: %s); longest unanswered "
        "%5.0f ms (goal <= %.0f: %s)%s\n",
        what, times[times.size() / 2], worst, goal, Mark(worst <= goal), steps.gap, kAnswerGoalMs,
        Mark(steps.gap <= kAnswerGoalMs),
        steps.failed ? (" (" + std::to_string(steps.failed) + " without effect)").c_str() : "");
}

bool Run(const std::string& path, const std::string& css) {
    bench::BenchProgram program;
    if (!program.WriteSiteFile("css/big.css", css) || !program.Start()) {
        std::fprintf(stderr, "%s\n", program.Error().c_str());
        return false;
    }
    std::unique_ptr<CWsTestClient> page = program.JoinPage({"big.css"});
    int x, y, w, h;
    if (!page || !program.WaitForTreeItem("big.css", x, y, w, h)) {
        std::fprintf(stderr, "the page did not join, or the Files page does not show its sheet\n");
        return false;
    }
    program.WaitIdle();
    std::printf("%s: %zu bytes\n", path.c_str(), css.size());

    // The double-click on the Files page to the grid's first rows, and to every row laid out.
    program.Window().StartInterval();
    const auto opened = Clock::now();
    program.Window().Click(x + w / 2, y + h / 2, 2);
    const std::optional<double> shown = Until(program, opened, [](const State& s) { return s.shown > 0; });
    const std::optional<double> ready = Until(program, opened, [](const State& s) { return s.ready; });
    if (!shown || !ready) {
        std::fprintf(stderr, "the grid did not show the sheet\n");
        return false;
    }
    const double openGap = program.Window().LongestGapMs();
    const State loaded = program.Grid();
    std::printf(
        "  open:                      double-click to rows shown %6.0f ms (goal <= %.0f: %s), to %ld "
        "lines laid out %6.0f ms; longest unanswered %5.0f ms (goal <= %.0f: %s)\n",
        *shown, kShownGoalMs, Mark(*shown <= kShownGoalMs), loaded.lines, *ready, openGap, kAnswerGoalMs,
        Mark(openGap <= kAnswerGoalMs));

    // Keys in the grid, the first row selected by a click.
    int gx, gy, gw, gh;
    if (!bench::ParseRect(program.WindowRect("views::CCSSGridCtrl"), gx, gy, gw, gh)) {
        std::fprintf(stderr, "the Editor page shows no grid\n");
        return false;
    }
    program.Window().Click(gx + gw / 4, gy + 6);
    program.WaitIdle();
    const auto moved = [](const State& a, const State& b) {
        return a.selected != b.selected || a.top != b.top;
    };
    Print("Down (next row):", PressKey(program, "Down", 30, moved));
    Print("Next (a page down):", PressKey(program, "Next", 30, moved));
    Print("Prior (a page up):", PressKey(program, "Prior", 10, moved));

    // The filter, typed and erased key by key; each key until the grid shows the rows it leaves.
    int fx, fy, fw, fh;
    if (!bench::ParseRect(program.WindowRect("controls::CFilterEdit"), fx, fy, fw, fh)) {
        std::fprintf(stderr, "the Editor page shows no filter\n");
        return false;
    }
    program.Window().Click(fx + fw / 2, fy + fh / 2);
    program.WaitIdle();
    const std::string word = "col";
    Steps typed, erased;
    program.Window().StartInterval();
    for (size_t i = 0; i < 2 * word.size(); ++i) {
        const bool erase = i >= word.size();
        const std::string expected = erase ? word.substr(0, 2 * word.size() - i - 1) : word.substr(0, i + 1);
        std::this_thread::sleep_for(kKeyEvery);
        const State before = program.Grid();
        const auto start = Clock::now();
        Steps& steps = erase ? erased : typed;
        if (!program.Window().Key(erase ? "BackSpace" : std::string(1, word[i]))) {
            ++steps.failed;
            continue;
        }
        const std::optional<double> ms = Until(program, start, [&](const State& now) {
            return now.ready && now.lines != before.lines && FilterText(program) == expected;
        });
        if (ms)
            steps.times.push_back(*ms);
        else
            ++steps.failed;
    }
    typed.gap = erased.gap = program.Window().LongestGapMs();
    // The filter applies its text a fixed delay after the last key.
    const double filterGoal = static_cast<double>(CCSSEditViewModel::kFilterDelay.count()) + kAnswerGoalMs;
    Print("filter typed:", typed, filterGoal);
    Print("filter erased:", erased, filterGoal);
    std::printf("  pings: %ld sent, %ld answered\n", program.Window().Sent(), program.Window().Answered());
    page.reset();
    if (!program.Terminate())
        std::fprintf(stderr, "the program did not end cleanly\n");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string path, css;
    if (!bench::ReadBenchSheet(argc, argv, path, css))
        return 1;
    std::printf(
        "Goals: each key or click answered within %.0f ms, the window never unanswered longer; rows "
        "shown within %.0f ms of the double-click.\n",
        kAnswerGoalMs, kShownGoalMs);
    return Run(path, css) ? 0 : 1;
}
