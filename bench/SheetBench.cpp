// Big sheets through the running program, run by hand: a page of a local site joins with one big
// sheet, the user double-clicks the sheet on the Files page and the Editor page shows it, then
// types a filter and erases it. An X client of the benchmark's own pings the main window every
// 20 ms; printed beside the goals: the longest time the window did not answer (join, open,
// filter keystrokes), the memory the join adds while the Files page is shown (it reads nothing
// of the sheet), the time from the double-click to the grid's rows on the screen, and the
// program's memory with the sheet open over its memory idle, per MB of sheet (the anonymous part
// of its PSS from smaps_rollup; the whole PSS is printed beside it, but its share of libraries
// moves with what other programs map). Prints figures; asserts nothing.
//   sheet_bench [--sizes 1,5,20] [--colour-mb 5] [--data-mb 20] [--only frameworks|colours|data]
// (needs npm ci for the framework sheets; starts its own X server with a tray; a fresh program
// for each sheet.)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchProgram.h"
#include "bench/BenchSheet.h"

namespace {

using Clock = std::chrono::steady_clock;

// The goals.
constexpr double kGapGoalMs = 100;
constexpr double kMemoryGoalPerMb = 8;
// A page's join reads nothing of the sheet: it adds less than the sheet's own text.
constexpr double kJoinMemoryGoalPerMb = 1;
// What the filter types: a word of many framework rules, typed at a brisk human rate.
constexpr const char* kFilterWord = "nav";
constexpr auto kKeyEvery = std::chrono::milliseconds(150);
// A grid that shows a sheet's rows shows at least this many of them.
constexpr int kShownLines = 6;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

const char* Mark(bool met) {
    return met ? "met" : "NOT MET";
}

struct Case {
    std::string name;
    std::string css;
};

// Double-clicks the sheet on the Files page; the milliseconds until the grid shows rows of it
// (the probe's answer, from the user-interface thread: a blocked window answers late), or nothing
// within the bound.
std::optional<double> OpenSheet(bench::BenchProgram& program, int x, int y, int w, int h) {
    const auto start = Clock::now();
    program.Window().Click(x + w / 2, y + h / 2, 2);
    const auto bound = std::chrono::minutes(3);
    while (Clock::now() - start < bound) {
        if (program.EditorLine().find("big.css") != std::string::npos && program.Grid().shown >= kShownLines)
            return MsSince(start);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

// Types text into the filter at the human rate, or erases as many characters (erase); the
// longest unanswered gap from the first key to the program's idle, and the time from the last
// key to its idle.
bool Filter(bench::BenchProgram& program, const std::string& text, bool erase, double& gap, double& settled) {
    program.Window().StartInterval();
    for (size_t i = 0; i < text.size(); ++i) {
        if (i > 0)
            std::this_thread::sleep_for(kKeyEvery);
        if (!program.Window().Key(erase ? "BackSpace" : std::string(1, text[i])))
            return false;
    }
    const std::optional<double> idle = program.WaitIdle();
    gap = program.Window().LongestGapMs();
    settled = idle ? *idle : -1;
    if (!program.Grid().ready) {
        std::fprintf(stderr, "  the grid is not filtered and laid out once the program is idle\n");
        return false;
    }
    // The Editor page's line: "editor <tab>|<session>|<file>|<modified>|<filter>|<local path>".
    const std::string line = program.EditorLine();
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '|');)
        fields.push_back(field);
    const std::string expected = erase ? "" : text;
    if (fields.size() < 5 || fields[4] != expected) {
        std::fprintf(stderr, "  the filter shows '%s', not '%s'\n",
                     fields.size() < 5 ? "?" : fields[4].c_str(), expected.c_str());
        return false;
    }
    return true;
}

// Where the program's messages go: a file of the benchmark's own in the temporary folder.
std::string ErrorsFile() {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/sheet-bench-" + std::to_string(::getpid()) + ".log";
}

bool RunCase(const Case& sheet) {
    const double mb = static_cast<double>(sheet.css.size()) / 1e6;
    std::printf("%s, %.1f MB:\n", sheet.name.c_str(), mb);
    std::fflush(stdout);
    bench::BenchProgram program(ErrorsFile());
    if (!program.WriteSiteFile("css/big.css", sheet.css) || !program.Start()) {
        std::fprintf(stderr, "  %s\n", program.Error().c_str());
        return false;
    }
    program.WaitIdle();
    const long idlePss = program.PssKiB();
    const long idleAnon = program.AnonKiB();

    // The page joins; the Files page lists its sheet.
    program.Window().StartInterval();
    std::unique_ptr<CWsTestClient> page = program.JoinPage({"big.css"});
    int x, y, w, h;
    if (!page || !program.WaitForTreeItem("big.css", x, y, w, h)) {
        std::fprintf(stderr, "  the page did not join, or the Files page does not show its sheet\n");
        return false;
    }
    program.WaitIdle();
    const double joinGap = program.Window().LongestGapMs();
    const long joinedAnon = program.AnonKiB();
    const double joinedMb = (joinedAnon - idleAnon) / 1024.0;
    std::printf(
        "  page joins:   longest unanswered %7.0f ms (goal <= %.0f: %s); anonymous PSS %+.1f MB "
        "(goal <= %.0f MB per MB of sheet, none of it read: %s)\n",
        joinGap, kGapGoalMs, Mark(joinGap <= kGapGoalMs), joinedMb, kJoinMemoryGoalPerMb,
        Mark(joinedMb <= kJoinMemoryGoalPerMb * mb));

    // The user opens the sheet.
    program.Window().StartInterval();
    const auto opened = Clock::now();
    const std::optional<double> shown = OpenSheet(program, x, y, w, h);
    if (!shown) {
        std::fprintf(stderr, "  the grid did not show the sheet's rows\n");
        return false;
    }
    const double waitedFrom = MsSince(opened);
    const std::optional<double> idle = program.WaitIdle();
    const double openGap = program.Window().LongestGapMs();
    const double idleAfter = idle ? waitedFrom + *idle : -1;
    const double shownGoal = mb <= 5.5 ? 500 : 2000;
    std::printf("  open:         longest unanswered %7.0f ms (goal <= %.0f: %s)\n", openGap, kGapGoalMs,
                Mark(openGap <= kGapGoalMs));
    std::printf("                grid shown after   %7.0f ms (goal <= %.0f%s: %s); idle again by %.0f ms\n",
                *shown, shownGoal, mb <= 5.5 ? " up to 5 MB" : " up to 20 MB",
                mb <= 20.5 ? Mark(*shown <= shownGoal) : "no goal at this size", idleAfter);
    const long openPss = program.PssKiB();
    const long openAnon = program.AnonKiB();
    // Judged on the program's own memory: the part of PSS in shared libraries moves with what
    // other programs on the machine map.
    const double perMb = (openAnon - idleAnon) / 1024.0 / mb;
    std::printf(
        "  memory:       anonymous PSS %.1f MB idle, %.1f MB with the sheet open: %.1f MB per MB of "
        "sheet (goal <= %.0f: %s); all PSS %.1f and %.1f MB\n",
        idleAnon / 1024.0, openAnon / 1024.0, perMb, kMemoryGoalPerMb, Mark(perMb <= kMemoryGoalPerMb),
        idlePss / 1024.0, openPss / 1024.0);

    // The user filters the rules, then erases the filter.
    int fx, fy, fw, fh;
    if (!bench::ParseRect(program.WindowRect("controls::CFilterEdit"), fx, fy, fw, fh)) {
        std::fprintf(stderr, "  the Editor page shows no filter\n");
        return false;
    }
    program.Window().Click(fx + fw / 2, fy + fh / 2);
    program.WaitIdle();
    double typedGap, typedIdle, erasedGap, erasedIdle;
    if (!Filter(program, kFilterWord, false, typedGap, typedIdle) ||
        !Filter(program, kFilterWord, true, erasedGap, erasedIdle)) {
        std::fprintf(stderr, "  the filter's keys could not be typed\n");
        return false;
    }
    std::printf(
        "  filter \"%s\": longest unanswered %7.0f ms typing, %.0f ms erasing (goal <= %.0f: %s); "
        "idle by %.0f and %.0f ms after the last key\n",
        kFilterWord, typedGap, erasedGap, kGapGoalMs, Mark(std::max(typedGap, erasedGap) <= kGapGoalMs),
        typedIdle, erasedIdle);
    std::printf("  pings: %ld sent, %ld answered\n", program.Window().Sent(), program.Window().Answered());
    std::fflush(stdout);
    page.reset();
    if (!program.Terminate())
        std::fprintf(stderr, "  the program did not end cleanly\n");
    return true;
}

std::vector<double> Sizes(const char* list) {
    std::vector<double> sizes;
    std::istringstream in(list);
    std::string item;
    while (std::getline(in, item, ','))
        if (std::atof(item.c_str()) > 0)
            sizes.push_back(std::atof(item.c_str()));
    return sizes;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<double> sizes = {1, 5, 20};
    double colourMb = 5, dataMb = 20;
    std::string only;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--sizes"))
            sizes = Sizes(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--colour-mb"))
            colourMb = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--data-mb"))
            dataMb = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--only"))
            only = argv[i + 1];
        else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    std::printf(
        "Goals: window answers within %.0f ms; grid shown within 0.5 s at 5 MB, 2 s at 20 MB; "
        "memory <= %.0f MB per MB of sheet.\n",
        kGapGoalMs, kMemoryGoalPerMb);
    std::printf("The program's messages go to %s.\n", ErrorsFile().c_str());
    bool ok = true;
    if (only.empty() || only == "frameworks")
        for (double mb : sizes) {
            const std::string css = bench::JoinedFrameworks(mb);
            if (css.empty()) {
                std::fprintf(stderr, "the framework sheets are missing (npm ci?)\n");
                return 1;
            }
            ok = RunCase({"frameworks joined (bootstrap, bulma, semantic-ui)", css}) && ok;
        }
    if (only.empty() || only == "colours")
        ok = RunCase({"a colour per rule", bench::ColourPerRule(colourMb)}) && ok;
    if (only.empty() || only == "data")
        ok = RunCase({"one data: value", bench::DataValue(dataMb)}) && ok;
    return ok ? 0 : 1;
}
