// Edits of a big sheet with a colour per rule through the running program, run by hand: a page of
// a local site joins with the sheet, the user opens it from the Files page, then edits the first
// colour (Return opens its value with the colour list, a digit, Return takes it), saves it with
// Ctrl+S, edits again, and answers No (Esc) when the sheet is changed from outside. An X client of
// the benchmark's own pings the main window every 20 ms; printed beside the goal: the longest
// time the window did not answer in each step, from its key to the program's idle. Prints
// figures; asserts nothing.
//   edit_bench [--mb 50]     (starts its own X server with a tray)
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "bench/BenchProgram.h"
#include "bench/BenchSheet.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kGapGoalMs = 100;
constexpr auto kStepBound = std::chrono::minutes(2);

const char* Mark(bool met) {
    return met ? "met" : "NOT MET";
}

std::string ErrorsFile() {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/edit-bench-" + std::to_string(::getpid()) + ".log";
}

// The file's last-write time in nanoseconds; 0 when it cannot be read.
long long WriteTime(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return 0;
    return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

bool WaitFor(const std::function<bool()>& done) {
    const auto start = Clock::now();
    while (Clock::now() - start < kStepBound) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The Editor page's modified field ("editor <tab>|<session>|<file>|<modified>|...").
bool Modified(bench::BenchProgram& program) {
    const std::string line = program.EditorLine();
    size_t at = 0;
    for (int field = 0; field < 3 && at != std::string::npos; ++field)
        at = line.find('|', at + 1);
    return at != std::string::npos && line.compare(at + 1, 1, "1") == 0;
}

void Print(const char* step, double gap) {
    std::printf("  %-34s longest unanswered %7.0f ms (goal <= %.0f: %s)\n", step, gap, kGapGoalMs,
                Mark(gap <= kGapGoalMs));
    std::fflush(stdout);
}

// Return on the selected colour declaration opens its value (and the colour list), a digit
// changes it, Return takes it; the longest gap of the three keys until the program is idle.
bool EditColour(bench::BenchProgram& program, const char* digit, double& gap) {
    program.Window().StartInterval();
    if (!program.Window().Key("Return"))
        return false;
    program.WaitIdle();
    if (!program.Window().Key(digit) || !program.Window().Key("Return"))
        return false;
    program.WaitIdle();
    gap = program.Window().LongestGapMs();
    return WaitFor([&] { return Modified(program); });
}

}  // namespace

int main(int argc, char** argv) {
    double mb = 50;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--mb")) {
            mb = std::atof(argv[i + 1]);
        } else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    const std::string css = bench::ColourPerRule(mb);
    std::printf("A colour per rule, %.1f MB; the program's messages go to %s.\n", css.size() / 1e6,
                ErrorsFile().c_str());
    bench::BenchProgram program(ErrorsFile());
    if (!program.WriteSiteFile("css/big.css", css) || !program.Start()) {
        std::fprintf(stderr, "%s\n", program.Error().c_str());
        return 1;
    }
    std::unique_ptr<CWsTestClient> page = program.JoinPage({"big.css"});
    if (!page || !program.OpenFromFilesPage("big.css") ||
        !WaitFor([&] { return program.Grid().ready && program.Grid().shown > 0; })) {
        std::fprintf(stderr, "the sheet did not open on the Editor page\n");
        return 1;
    }
    program.WaitIdle();
    int gx, gy, gw, gh;
    if (!bench::ParseRect(program.WindowRect("views::CCSSGridCtrl"), gx, gy, gw, gh)) {
        std::fprintf(stderr, "the Editor page shows no grid\n");
        return 1;
    }
    // The first rule's row, then its colour.
    program.Window().Click(gx + gw / 4, gy + 6);
    program.WaitIdle();
    program.Window().Key("Down");
    program.WaitIdle();

    double gap = 0;
    if (!EditColour(program, "1", gap)) {
        std::fprintf(stderr, "the colour could not be edited\n");
        return 1;
    }
    Print("colour edit (list opens, value taken):", gap);

    const std::string path = program.SitePath("css/big.css");
    const long long before = WriteTime(path);
    program.Window().StartInterval();
    program.Window().KeyWith("Control_L", "s");
    const bool saved = WaitFor([&] { return WriteTime(path) != before && !Modified(program); });
    program.WaitIdle();
    gap = program.Window().LongestGapMs();
    if (!saved) {
        std::fprintf(stderr, "Ctrl+S wrote nothing\n");
        return 1;
    }
    Print("save (Ctrl+S):", gap);

    if (!EditColour(program, "2", gap)) {
        std::fprintf(stderr, "the colour could not be edited again\n");
        return 1;
    }
    Print("second colour edit:", gap);
    // The sheet changed from outside: the question comes, and No (Esc, the default) keeps the edit.
    program.WriteSiteFile("css/big.css", css + ".outside { color: #123456; }\n");
    if (!WaitFor([&] { return !program.OtherTopWindows().empty(); })) {
        std::fprintf(stderr, "no question came for the outside change\n");
        return 1;
    }
    program.WaitIdle();
    program.Window().StartInterval();
    program.Window().Key("Escape");
    WaitFor([&] { return program.OtherTopWindows().empty(); });
    program.WaitIdle();
    gap = program.Window().LongestGapMs();
    Print("No to the outside change:", gap);
    std::printf("  still modified after No: %s\n", Modified(program) ? "yes" : "NO");
    std::printf("  pings: %ld sent, %ld answered\n", program.Window().Sent(), program.Window().Answered());
    page.reset();
    if (!program.Terminate())
        std::fprintf(stderr, "the program did not end cleanly\n");
    return 0;
}
