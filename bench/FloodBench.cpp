// Pages flooding the running program with each kind of event, run by hand: with a sheet of
// joined framework sheets open in the Editor page, pages send as fast as the program takes them
// "apply_filter" for the shown session (4 pages), "create_rule" (1 page), "connect" of sites it
// has no record of (100 pages at a time, each of its own site, replaced every second), 1 MiB
// "apply_filter" messages every 10 ms (1 page), "connect" of its own site again and again with a
// sheet the site lacks (1 page), "edit" of the open sheet (1 page), or text that is no message
// and unknown events (1 page). An X client of the benchmark's own pings the main window every
// 20 ms. Printed beside the goals: the longest time the window did not answer during the flood,
// the most windows besides the main one at once, how much the log grew, the program's memory (anonymous PSS) over time and its growth after
// the first seconds, and the time from the flood's end until its effects are gone (the window
// and the probe's questions answer within 100 ms, no question shown, the program idle); then the
// time SIGTERM takes to end it while the pages flood again. A fresh program for each kind. Prints
// figures; asserts nothing.
//   flood_bench [--seconds 60] [--sheet-mb 5]
//               [--only apply_filter|create_rule|connect|big|reconnect|edit|junk]
// (needs npm ci for the framework sheets; starts its own X server with a tray.)
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchProgram.h"
#include "bench/BenchSheet.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kGapGoalMs = 100;
constexpr double kGoneGoalMs = 1000;
// Memory counts as flat when it grows less than this after the first seconds.
constexpr double kFlatMbPerMinute = 5;
// After the flood, effects are taken as gone after this long without any.
constexpr auto kQuietFor = std::chrono::seconds(3);

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

const char* Mark(bool met) {
    return met ? "met" : "NOT MET";
}

std::string Event(const std::string& event, const std::string& member, const std::string& value) {
    std::string escaped;
    for (char c : value)
        escaped += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
    return "{\"event\":\"" + event + "\",\"context\":{\"" + member + "\":\"" + escaped + "\"}}";
}

// Reads the replies the page has been sent so far (a page that never reads is another case).
void ReadReplies(CWsTestClient& page) {
    while (page.IsOpen() && page.Read(1).opcode != -1) {
    }
}

// The flooding pages, each on a thread of its own, until Stop.
class Flood {
public:
    Flood(bench::BenchProgram& program, const std::string& kind) : m_program(program), m_kind(kind) {}
    ~Flood() { Stop(); }

    bool Start() {
        if (m_kind == "apply_filter") {
            for (int i = 0; i < 4; ++i)
                if (!Page(
                        [i](long n) {
                            return Event("apply_filter", "filter", "f" + std::to_string(i * 7 + n % 5));
                        },
                        0))
                    return false;
        } else if (m_kind == "create_rule") {
            if (!Page([](long n) { return Event("create_rule", "rule", ".flood-" + std::to_string(n)); }, 0))
                return false;
        } else if (m_kind == "big") {
            // The largest message the server takes: 1 MiB in all.
            const std::string big = std::string((1 << 20) - Event("apply_filter", "filter", "").size(), 'a');
            if (!Page([big](long) { return Event("apply_filter", "filter", big); }, 10))
                return false;
        } else if (m_kind == "connect") {
            m_threads.emplace_back([this] { Connects(); });
        } else if (m_kind == "reconnect") {
            // One page connects again and again with a sheet the site lacks: the worker asks about
            // it while the connects wait.
            const std::string base = m_program.SiteBase();
            if (!Page(
                    [base](long n) {
                        return "{\"event\":\"connect\",\"context\":{\"base\":\"" + base +
                               "\",\"protocol\":\"http:\",\"css\":{\"/css/\":[\"big.css\",\"gone-" +
                               std::to_string(n) + ".css\"]}}}";
                    },
                    0))
                return false;
        } else if (m_kind == "edit") {
            if (!Page([](long) { return Event("edit", "file", "css/big.css"); }, 0))
                return false;
        } else if (m_kind == "junk") {
            // Text that is no message and events nobody knows: what the log is given.
            if (!Page([](long n) { return n % 2 ? std::string("not json") : Event("nonsense", "x", "y"); },
                      0))
                return false;
        } else {
            return false;
        }
        return true;
    }

    void Stop() {
        m_stop = true;
        for (std::thread& thread : m_threads)
            if (thread.joinable())
                thread.join();
        m_threads.clear();
    }
    long Sent() const { return m_sent; }

private:
    // A page of the site that has joined, sending message(n) every everyMs (0: back to back).
    bool Page(std::function<std::string(long)> message, int everyMs) {
        std::shared_ptr<CWsTestClient> page = m_program.JoinPage({"big.css"});
        if (!page)
            return false;
        m_threads.emplace_back([this, page, message, everyMs] {
            for (long n = 0; !m_stop && page->IsOpen(); ++n) {
                if (!page->SendText(message(n)))
                    break;
                ++m_sent;
                if (everyMs > 0) {
                    ReadReplies(*page);
                    std::this_thread::sleep_for(std::chrono::milliseconds(everyMs));
                } else if (n % 64 == 0) {
                    ReadReplies(*page);
                }
            }
        });
        return true;
    }

    // Rounds of 100 pages, each of a site of its own, each round a second long.
    void Connects() {
        long site = 0;
        while (!m_stop) {
            std::vector<std::unique_ptr<CWsTestClient>> pages;
            for (int i = 0; i < 100 && !m_stop; ++i) {
                auto page = m_program.JoinPage({}, "flood-" + std::to_string(site++) + ".test");
                if (page) {
                    pages.push_back(std::move(page));
                    ++m_sent;
                }
            }
            const auto round = Clock::now();
            while (!m_stop && Clock::now() - round < std::chrono::seconds(1)) {
                for (auto& page : pages)
                    ReadReplies(*page);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
    }

    bench::BenchProgram& m_program;
    std::string m_kind;
    std::vector<std::thread> m_threads;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_sent{0};
};

// Where the program's messages go: a file of the benchmark's own in the temporary folder.
std::string ErrorsFile() {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/flood-bench-" + std::to_string(::getpid()) + ".log";
}

long FileBytes(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

// The program's windows besides the main one that are no notice: its questions.
size_t Questions(bench::BenchProgram& program) {
    size_t count = 0;
    for (const std::string& cls : program.OtherTopWindows())
        count += cls.find("Notification") == std::string::npos;
    return count;
}

bool RunKind(const std::string& kind, const std::string& css, int seconds) {
    std::printf("%s, %d s, %.1f MB sheet open:\n", kind.c_str(), seconds, css.size() / 1e6);
    std::fflush(stdout);
    bench::BenchProgram program(ErrorsFile());
    if (!program.WriteSiteFile("css/big.css", css) || !program.Start()) {
        std::fprintf(stderr, "  %s\n", program.Error().c_str());
        return false;
    }
    std::unique_ptr<CWsTestClient> shown = program.JoinPage({"big.css"});
    if (!shown || !program.OpenFromFilesPage("big.css")) {
        std::fprintf(stderr, "  the sheet did not open: %s\n", program.Error().c_str());
        return false;
    }
    program.WaitIdle();
    const long before = program.PssKiB();
    const long beforeAnon = program.AnonKiB();

    // The flood, with the window's longest gap and the memory each second.
    Flood flood(program, kind);
    program.Window().StartInterval();
    const auto start = Clock::now();
    if (!flood.Start()) {
        std::fprintf(stderr, "  the flooding pages did not join\n");
        return false;
    }
    double longest = 0;
    size_t mostQuestions = 0;  // windows besides the main one at once, notices left out
    const long logBefore = FileBytes(ErrorsFile());
    std::vector<long> pss, anon;  // at each second
    const int every = std::max(1, seconds / 12);
    std::printf("  during (anonymous PSS):");
    while (Clock::now() - start < std::chrono::seconds(seconds)) {
        std::this_thread::sleep_for(std::chrono::seconds(1) -
                                    std::chrono::milliseconds(static_cast<long>(MsSince(start)) % 1000));
        program.Drain();
        longest = std::max(longest, program.Window().LongestGapMs());
        pss.push_back(program.PssKiB());
        anon.push_back(program.AnonKiB());
        mostQuestions = std::max(mostQuestions, Questions(program));
        if (pss.size() % every == 0)
            std::printf(" %zus %.0fMB", anon.size(), anon.back() / 1024.0);
        std::fflush(stdout);
    }
    flood.Stop();
    const auto end = Clock::now();
    longest = std::max(longest, program.Window().LongestGapMs());
    program.Window().SlowSince(kGapGoalMs);  // what follows counts from the end
    std::printf(
        "\n  flood:  %ld messages or joins (%.0f a second); longest unanswered %.0f ms (goal <= %.0f: %s)\n",
        flood.Sent(), flood.Sent() / static_cast<double>(seconds), longest, kGapGoalMs,
        Mark(longest <= kGapGoalMs));
    std::printf(
        "  asked:  at most %zu windows besides the main one at once (goal <= 1: %s); the log grew %ld "
        "bytes\n",
        mostQuestions, Mark(mostQuestions <= 1), FileBytes(ErrorsFile()) - logBefore);
    const size_t settle = std::min(pss.size() - 1, static_cast<size_t>(std::max(3, seconds / 10)));
    // Judged on the program's own memory: the part of PSS in shared libraries moves with what
    // other programs on the machine map.
    const double minutes = std::max<size_t>(1, pss.size() - 1 - settle) / 60.0;
    const double perMinute = (anon.back() - anon[settle]) / 1024.0 / minutes;
    std::printf(
        "  memory: anonymous PSS %.1f MB before, %.1f MB at %zu s, %.1f MB at the end: %+.1f MB per "
        "minute after %zu s (goal flat, under %.0f MB per minute: %s); all PSS %.1f, %.1f, %.1f MB\n",
        beforeAnon / 1024.0, anon[settle] / 1024.0, settle + 1, anon.back() / 1024.0, perMinute, settle + 1,
        kFlatMbPerMinute, Mark(perMinute < kFlatMbPerMinute), before / 1024.0, pss[settle] / 1024.0,
        pss.back() / 1024.0);

    // After the flood: the last moment any effect was seen, until none for a while.
    double lastBusy = 0;
    bool notice = false;
    std::string lastEffect = "none";
    long ticks = program.CpuTicks();
    auto ticksAt = Clock::now();
    auto quietSince = Clock::now();
    const long busyTicks = ::sysconf(_SC_CLK_TCK) / 20;  // 10% of a processor over half a second
    while (Clock::now() - quietSince < kQuietFor && Clock::now() - end < std::chrono::minutes(3)) {
        std::string effect;
        const auto asked = Clock::now();
        // A notice (a notification window that ends by itself) is no question that waits.
        std::vector<std::string> others;
        for (const std::string& cls : program.OtherTopWindows())
            if (cls.find("Notification") == std::string::npos)
                others.push_back(cls);
            else
                notice = true;
        if (MsSince(asked) > kGapGoalMs)
            effect = "the probe's question waited";
        else if (!others.empty())
            effect = std::to_string(others.size()) + " windows besides the main one (" + others[0] + ")";
        else if (program.Window().SlowSince(kGapGoalMs))
            effect = "a ping waited";
        if (Clock::now() - ticksAt >= std::chrono::milliseconds(500)) {
            const long now = program.CpuTicks();
            if (effect.empty() && now - ticks > busyTicks)
                effect = "the program was busy";
            ticks = now;
            ticksAt = Clock::now();
        }
        if (!effect.empty()) {
            lastBusy = MsSince(end);
            lastEffect = effect;
            quietSince = Clock::now();
        }
        program.Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::printf(
        "  after:  effects gone %.0f ms after the flood's end (goal <= %.0f: %s; last: %s); "
        "anonymous PSS %.1f MB, all PSS %.1f MB%s\n",
        lastBusy, kGoneGoalMs, Mark(lastBusy <= kGoneGoalMs), lastEffect.c_str(), program.AnonKiB() / 1024.0,
        program.PssKiB() / 1024.0, notice ? "; a notice was shown" : "");
    std::fflush(stdout);
    // The user quits while the pages flood again.
    Flood again(program, kind);
    if (!again.Start()) {
        std::fprintf(stderr, "  the flooding pages did not join again\n");
        return false;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto quit = Clock::now();
    const bool clean = program.Terminate();
    const double quitMs = MsSince(quit);
    again.Stop();
    std::printf("  quit:   %.0f ms from SIGTERM to the program's end, pages flooding%s\n", quitMs,
                clean ? "" : " (it did not end cleanly)");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 60;
    double sheetMb = 5;
    std::string only;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::max(4, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--sheet-mb"))
            sheetMb = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--only"))
            only = argv[i + 1];
        else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    const std::string css = bench::JoinedFrameworks(sheetMb);
    if (css.empty()) {
        std::fprintf(stderr, "the framework sheets are missing (npm ci?)\n");
        return 1;
    }
    std::printf(
        "Goals: window answers within %.0f ms throughout; memory flat after the first seconds; the "
        "flood's effects gone within %.0f ms of its end.\n",
        kGapGoalMs, kGoneGoalMs);
    std::printf("The program's messages go to %s.\n", ErrorsFile().c_str());
    bool ok = true;
    for (const char* kind : {"apply_filter", "create_rule", "connect", "big", "reconnect", "edit", "junk"})
        if (only.empty() || only == kind)
            ok = RunKind(kind, css, seconds) && ok;
    return ok ? 0 : 1;
}
