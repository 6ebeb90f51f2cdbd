// The whole program on the road's ground, run by hand: the keystroke to the computed style in
// every page that follows the edits (keys typed with xdotool into the in-place editor of a value
// on the Editor page; the pages time the change themselves on the wall clock), the idle resident
// memory after edits, saves and pages, and the start-up time to the shown window ("started") and
// the active server ("tray 1"). Prints figures; asserts nothing.
//   road_bench [EDITS] [STARTS]   (default 50 and 5; needs npm ci, chromium, firefox-esr, nginx)
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/road/RoadFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Waits.h"

namespace {

using Clock = std::chrono::steady_clock;

// The value edited: its rule, property, the sheet it lives in and the value as the site starts.
constexpr const char* kRule = ".box";
constexpr const char* kProperty = "padding-top";
constexpr const char* kSheetItem = "layout.css";
constexpr const char* kSheetFile = "css/layout.css";
constexpr const char* kStartValue = "1px";

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * (values.size() - 1) + 0.5));
    return values[index];
}

void PrintFigures(const char* what, const std::vector<double>& values) {
    if (values.empty()) {
        std::printf("  %-15s no figures\n", what);
        return;
    }
    std::printf("  %-15s median %7.1f ms, p95 %7.1f ms, min %7.1f ms, max %7.1f ms (%zu)\n", what,
                Percentile(values, 0.5), Percentile(values, 0.95),
                *std::min_element(values.begin(), values.end()),
                *std::max_element(values.begin(), values.end()), values.size());
}

// When a key was pressed on the wall clock: read by date(1) just before xdotool starts and just
// after it has sent the key and ended (a wait on xdotool's end would add the wait's polling).
struct KeyTime {
    double before = 0, after = 0;
};

// Presses key with no delay after it.
std::optional<KeyTime> PressKey(const std::string& display, const std::string& key) {
    testutil::ChildProcess::Options options;
    options.environment = {"DISPLAY=" + display};
    options.pipeOutput = true;
    testutil::ChildProcess tool(
        {"/bin/sh", "-c", "date +%s%N && xdotool key --delay 0 \"$1\" && date +%s%N", "sh", key}, options);
    std::string before, after;
    if (!tool.ReadLine(before) || !tool.ReadLine(after) || tool.WaitExit() != 0 || before.empty() ||
        after.empty())
        return std::nullopt;
    return KeyTime{std::stod(before) / 1e6, std::stod(after) / 1e6};
}

// A field of /proc/<pid>/status in KiB ("VmRSS", "VmHWM"); -1 when it cannot be read.
long StatusKiB(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    return -1;
}

// The processor time the process has used, in clock ticks (user and system).
long CpuTicks(pid_t pid) {
    const std::string stat = testutil::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t end = stat.rfind(')');
    if (end == std::string::npos)
        return -1;
    std::istringstream fields(stat.substr(end + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stol(field);
        else if (i == 15)
            stime = std::stol(field);
    }
    return utime + stime;
}

// Waits until the process has used less than 5% of a processor over the last three seconds
// (its timers keep it a little busy), at most two minutes.
bool WaitIdle(pid_t pid) {
    const long limit = ::sysconf(_SC_CLK_TCK) * 3 / 20;
    std::vector<long> samples;
    const auto start = Clock::now();
    while (MsSince(start) < 120000) {
        samples.push_back(CpuTicks(pid));
        if (samples.back() < 0)
            return false;
        if (samples.size() > 3 && samples.back() - samples[samples.size() - 4] < limit)
            return true;
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    return false;
}

// Start-ups of the program in homes of their own: to "started" and to "tray 1".
bool MeasureStartUp(road::RoadWorld& world, int starts) {
    std::vector<double> shown, active;
    for (int run = 0; run < starts; ++run) {
        road::RoadDriver driver(world);
        testutil::ProgramUser& user = driver.User();
        const std::string folder = world.SiteFolder() + "/";
        if (!user.WriteSettings(testutil::ProgramUser::ConnectionSection({
                {world.Site().Base("127.0.0.1"), "local", folder},
                {world.Site().Base("127.0.0.2"), "local", folder},
            }))) {
            std::fprintf(stderr, "the settings file could not be written\n");
            return false;
        }
        const auto start = Clock::now();
        if (!user.StartProbe(GLIMMORA_PROBE)) {
            std::fprintf(stderr, "the program did not start:\n%s\n", user.Seen().c_str());
            return false;
        }
        shown.push_back(MsSince(start));
        if (!user.WaitFor("tray 1 ")) {
            std::fprintf(stderr, "the server did not become active:\n%s\n", user.Seen().c_str());
            return false;
        }
        active.push_back(MsSince(start));
        if (!user.Terminate())
            std::fprintf(stderr, "run %d did not end cleanly:\n%s\n", run + 1, user.Seen().c_str());
    }
    std::printf("start-up, %d starts:\n", starts);
    PrintFigures("window", shown);
    PrintFigures("server", active);
    return true;
}

// Waits until the in-place editor has ended and the grid has the focus again, pressing Return
// while it has not (a Return that a helper over the editor takes inserts the helper's choice).
bool EndEdit(road::RoadDriver& driver) {
    for (int press = 0; press < 3; ++press) {
        if (testutil::WaitUntil(
                [&] {
                    const std::optional<road::Window> focused =
                        driver.FindWindow([](const road::Window& w) { return w.focused; });
                    return focused && focused->cls == "views::CCSSGridCtrl";
                },
                5000))
            return true;
        if (!driver.Input().Keys({"Return"}))
            return false;
    }
    std::fprintf(stderr, "the in-place editor did not end\n");
    return false;
}

// The watched style's changes a page has reported, oldest first.
std::vector<std::pair<double, std::string>> Changes(road::RoadWorld& world, const std::string& page) {
    std::vector<std::pair<double, std::string>> changes;
    const std::optional<Json::Value> answer = world.Reports().Ask(page, Json::Value(Json::objectValue));
    if (answer)
        for (const Json::Value& change : (*answer)["state"]["changes"])
            changes.emplace_back(change["t"].asDouble(), change["value"].asString());
    return changes;
}

// Keystrokes in the in-place editor of the value, each one changing it: after its first digit
// a digit is typed, then taken back ("12px", "1px", "13px", ...).
bool MeasureKeystrokes(road::RoadWorld& world, road::RoadDriver& driver, int edits) {
    const std::optional<road::GridRow> row =
        driver.WaitForRow(kRule, kProperty, [](const road::GridRow& r) { return r.valueRect != "-"; });
    if (!row || row->value != kStartValue) {
        std::fprintf(stderr, "%s %s is not shown as %s\n", kRule, kProperty, kStartValue);
        return false;
    }
    std::map<std::string, size_t> seen;  // page -> changes taken
    std::vector<std::string> pages;
    for (const road::Page& page : road::Pages()) {
        Json::Value watch;
        watch["watch"].append(kRule);
        watch["watch"].append(kProperty);
        if (!world.Reports().Ask(page.name, watch)) {
            std::fprintf(stderr, "%s does not answer\n", page.name.c_str());
            return false;
        }
        pages.push_back(page.name);
        seen[page.name] = 1;  // the value as the page loaded it
    }
    if (!driver.Input().ClickRect(row->valueRect)) {
        std::fprintf(stderr, "xdotool did not click %s\n", row->valueRect.c_str());
        return false;
    }
    if (!testutil::WaitUntil([&] {
            const std::optional<road::Window> focused =
                driver.FindWindow([](const road::Window& w) { return w.focused; });
            return focused && focused->cls != "views::CCSSGridCtrl";
        })) {
        std::fprintf(stderr, "no in-place editor has the focus\n");
        return false;
    }
    if (!driver.Input().Keys({"Home", "Right"})) {
        std::fprintf(stderr, "xdotool did not move the caret\n");
        return false;
    }

    // From the end of the xdotool run that sent the key (at most the time to the style) and from
    // its start (at least that time).
    std::map<std::string, std::vector<double>> fromEnd, fromStart;
    std::vector<std::string> leftOut;
    for (int edit = 0; edit < edits; ++edit) {
        const char digit = static_cast<char>('2' + (edit / 2) % 8);
        const std::string key = edit % 2 == 0 ? std::string(1, digit) : "BackSpace";
        const std::string value = edit % 2 == 0 ? std::string("1") + digit + "px" : "1px";
        const std::optional<KeyTime> keyTime = PressKey(world.Desktop().Name(), key);
        if (!keyTime) {
            std::fprintf(stderr, "xdotool did not press %s\n", key.c_str());
            return false;
        }
        for (auto page = pages.begin(); page != pages.end();) {
            std::optional<double> shownAt;
            // A page that does not follow the first edit (a session of its own) is left out.
            const int bound = edit == 0 ? 20000 : testutil::kGenerousWaitMs;
            testutil::WaitUntil(
                [&] {
                    const auto changes = Changes(world, *page);
                    for (size_t i = seen[*page]; i < changes.size(); ++i)
                        if (changes[i].second == value) {
                            shownAt = changes[i].first;
                            seen[*page] = i + 1;
                            return true;
                        }
                    return false;
                },
                bound);
            if (shownAt) {
                fromEnd[*page].push_back(*shownAt - keyTime->after);
                fromStart[*page].push_back(*shownAt - keyTime->before);
                ++page;
            } else if (edit == 0) {
                leftOut.push_back(*page);
                page = pages.erase(page);
            } else {
                std::fprintf(stderr, "%s did not show %s after edit %d\n", page->c_str(), value.c_str(),
                             edit + 1);
                return false;
            }
        }
    }
    if (!EndEdit(driver))
        return false;
    for (const std::string& page : pages) {
        Json::Value stop;
        stop["watch"] = Json::Value(Json::arrayValue);
        world.Reports().Ask(page, stop);
    }
    std::printf(
        "keystroke to computed style, %d edits of %s %s (the preview delay included),\n"
        "from the end and from the start of the xdotool run that sent the key:\n",
        edits, kRule, kProperty);
    for (const std::string& page : pages) {
        PrintFigures((page + " end").c_str(), fromEnd[page]);
        PrintFigures((page + " start").c_str(), fromStart[page]);
    }
    for (const std::string& page : leftOut)
        std::printf("  %-15s left out: it did not follow the edits\n", page.c_str());
    return true;
}

// A few more edits, each saved with Ctrl+S, the pages closed and opened again; then the
// program's resident memory once it is idle.
bool MeasureIdleMemory(road::RoadWorld& world, road::RoadDriver& driver) {
    for (const char* value : {"4px", "5px", "6px"}) {
        if (!driver.TypeValue(kRule, kProperty, value) ||
            !driver.WaitForStyle("chromium", kRule, kProperty, value)) {
            std::fprintf(stderr, "the edit to %s was not shown: %s\n", value, driver.Error().c_str());
            return false;
        }
        if (!EndEdit(driver))
            return false;
        if (!driver.Input().Keys({"ctrl+s"}) || !testutil::WaitUntil([&] {
                return testutil::ReadFile(world.SiteFile(kSheetFile)).find(value) != std::string::npos;
            })) {
            std::fprintf(stderr, "the sheet was not saved with %s:\n%s\n", value,
                         testutil::ReadFile(world.SiteFile(kSheetFile)).c_str());
            return false;
        }
    }
    if (!driver.ClosePages() || !driver.OpenAllPages()) {
        std::fprintf(stderr, "the pages did not open again: %s\n", driver.Error().c_str());
        return false;
    }
    const pid_t pid = driver.User().Probe().Pid();
    const bool idle = WaitIdle(pid);
    std::printf("resident memory after the road%s: VmRSS %ld KiB (peak VmHWM %ld KiB)\n",
                idle ? ", idle" : " (it did not become idle)", StatusKiB(pid, "VmRSS"),
                StatusKiB(pid, "VmHWM"));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int edits = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const int starts = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    road::RoadWorld world;
    if (!world.Start()) {
        std::fprintf(stderr, "the road's world did not start: %s\n", world.Error().c_str());
        return 1;
    }
    if (!MeasureStartUp(world, starts))
        return 1;

    road::RoadDriver driver(world);
    if (!driver.StartProgram() || !driver.OpenAllPages() ||
        !driver.OpenFromFilesPage(kSheetItem, kSheetFile)) {
        std::fprintf(stderr, "the road did not start: %s\n%s\n", driver.Error().c_str(),
                     driver.User().Seen().c_str());
        return 1;
    }
    if (!MeasureKeystrokes(world, driver, edits) || !MeasureIdleMemory(world, driver)) {
        std::fprintf(stderr, "%s\n", driver.User().Seen().c_str());
        return 1;
    }
    return driver.ClosePages() && driver.User().Terminate() ? 0 : 1;
}
