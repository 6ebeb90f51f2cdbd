/*
 * Runs the probe build against a site folder of its own and gives the benchmarks what they need
 * from it. Start writes the settings, launches the probe through ProgramUser, waits for its tray
 * line and only then attaches the window watch, because that needs the probe's pid. Questions such
 * as Windows, TreeItems, EditorLine and Grid send a line to the probe and read the matching reply.
 * RollupKiB and CpuTicks read /proc for that same pid, and WaitIdle samples CpuTicks. Every
 * failing step stores its reason through Fail and returns false.
 */
#include "bench/BenchProgram.h"

#include <json/json.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/LoopbackPeers.h"
#include "tests/support/XInput.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

bool ParseRect(const std::string& rect, int& x, int& y, int& w, int& h) {
    return testutil::XInput::ParseRect(rect, x, y, w, h);
}

// The site port is chosen before Start because the settings and each page's base are both built
// from it. The css folder must exist before WriteSiteFile can write "css/..." into it.
BenchProgram::BenchProgram(std::string errorsFile)
    : m_sitePort(peers::FreePort()), m_errorsFile(std::move(errorsFile)) {
    std::filesystem::create_directories(m_site / "css");
}

BenchProgram::~BenchProgram() {
    // Terminates only a probe that is still running, so a benchmark that already called Terminate
    // does not end it a second time.
    if (m_user && m_user->Running() && !m_user->Probe().Ended())
        m_user->Terminate();
}

bool BenchProgram::Fail(const std::string& why) {
    m_error = why;
    return false;
}

bool BenchProgram::WriteSiteFile(const std::string& relative, const std::string& text) {
    // Fail stores the reason and returns false, so a failed write yields false with Error() set.
    return testutil::WriteFile(m_site / relative, text) || Fail("cannot write " + relative);
}

std::string BenchProgram::SiteBase() const {
    return "127.0.0.1:" + std::to_string(m_sitePort);
}

bool BenchProgram::Start() {
    if (!m_desktop.Ready())
        return Fail("display: " + m_desktop.Error());
    m_user = std::make_unique<testutil::ProgramUser>(m_desktop.Name());
    m_user->KeepErrors(m_errorsFile);
    // The settings name the site by SiteBase() as a local connection on the site folder. They are
    // written before StartProbe because the program reads them at start.
    if (!m_user->WriteSettings(
            testutil::ProgramUser::ConnectionSection({{SiteBase(), "local", m_site.Path()}})))
        return Fail("the settings file could not be written");
    if (!m_user->StartProbe(GLIMMORA_PROBE))
        return Fail("the program did not start:\n" + m_user->Seen());
    if (!m_user->WaitFor("tray 1 "))
        return Fail("the server did not become active:\n" + m_user->Seen());
    if (!m_window.Attach(m_desktop.Name(), m_user->Probe().Pid()))
        return Fail(m_window.Error());
    return true;
}

std::unique_ptr<CWsTestClient> BenchProgram::JoinPage(const std::vector<std::string>& sheets,
                                                      std::string base) {
    // An empty base means the benchmark's own site. Any other base lets a page claim a site that
    // the connection records do not name.
    if (base.empty())
        base = SiteBase();
    auto page = std::make_unique<CWsTestClient>();
    if (!page->Connect(m_user->Port(), "http://" + base))
        return nullptr;
    Json::Value connect;
    connect["event"] = "connect";
    connect["context"]["base"] = base;
    connect["context"]["protocol"] = "http:";
    // "/css/" always holds an array, even when sheets is empty, so the page reports an empty
    // folder rather than leaving out the key.
    connect["context"]["css"]["/css/"] = Json::Value(Json::arrayValue);
    for (const std::string& sheet : sheets)
        connect["context"]["css"]["/css/"].append(sheet);
    Json::StreamWriterBuilder writer;
    // Empty indentation writes the event as one line of text in a single WebSocket message.
    writer["indentation"] = "";
    // On a failed send the page is dropped, and its connection closes with it.
    if (!page->SendText(Json::writeString(writer, connect)))
        return nullptr;
    return page;
}

std::vector<std::string> BenchProgram::Windows() {
    return m_user->AskList("windows?");
}

std::vector<std::string> BenchProgram::TreeItems() {
    return m_user->AskList("tree?");
}

std::string BenchProgram::EditorLine() {
    std::string line;
    if (!m_user->Send("editor?") || !m_user->WaitFor("editor ", &line))
        return "";
    return line;
}

BenchProgram::GridState BenchProgram::Grid() {
    GridState state;
    std::string line;
    if (!m_user->Send("gridstate?") || !m_user->WaitFor("gridstate ", &line))
        return state;
    std::istringstream in(line.substr(std::string("gridstate ").size()));
    int ready = 0;
    if (in >> ready >> state.lines >> state.top >> state.selected >> state.shown) {
        state.valid = true;
        state.ready = ready == 1;
    }
    return state;
}

std::string BenchProgram::WindowRect(const std::string& cls) {
    for (const std::string& line : Windows()) {
        const std::vector<std::string> f = testutil::ProgramUser::Fields(line);
        // The first field reads as "<word> <depth> <class>". Only lines of exactly six fields
        // count, and the rectangle is the fourth.
        std::istringstream head(f[0]);
        std::string word, depth, name;
        head >> word >> depth >> name;
        if (f.size() == 6 && name == cls)
            return f[3];
    }
    return "";
}

bool BenchProgram::WaitForTreeItem(const std::string& text, int& x, int& y, int& w, int& h) {
    return testutil::WaitUntil([&] {
        for (const std::string& line : TreeItems()) {
            const std::vector<std::string> f = testutil::ProgramUser::Fields(line);
            // A match must be exact on the text in the second field and have a rectangle that
            // parses. The rectangle is written into x, y, w and h only on success.
            if (f.size() == 3 && f[1] == text && ParseRect(f[2], x, y, w, h))
                return true;
        }
        return false;
    });
}

bool BenchProgram::OpenFromFilesPage(const std::string& text) {
    int x, y, w, h;
    if (!WaitForTreeItem(text, x, y, w, h))
        return Fail("the Files page does not show " + text);
    // Clicks twice at the item's centre; for x 10 and w 100 that is 60. The editor then gets up to
    // 180000 to name the file, because a large sheet can take long to load.
    m_window.Click(x + w / 2, y + h / 2, 2);
    return testutil::WaitUntil([&] { return EditorLine().find(text) != std::string::npos; }, 180000) ||
           Fail("the Editor page does not show " + text);
}

std::vector<std::string> BenchProgram::OtherTopWindows() {
    std::vector<std::string> others;
    for (const std::string& line : Windows()) {
        std::istringstream head(testutil::ProgramUser::Fields(line)[0]);
        std::string word, cls;
        int depth = -1;
        head >> word >> depth >> cls;
        // Depth 0 marks a top-level window. Only the main frame is left out, so any other
        // top-level window counts.
        if (depth == 0 && cls != "CMainFrame")
            others.push_back(cls);
    }
    return others;
}

void BenchProgram::Drain() {
    // Waits on the "\x01" prefix for a bound of 2, taking in whatever the probe wrote meanwhile,
    // then clears the text kept so far.
    m_user->WaitFor("\x01", nullptr, 2);
    m_user->ForgetSeen();
}

long BenchProgram::RollupKiB(const std::string& field) const {
    std::ifstream rollup("/proc/" + std::to_string(m_user->Probe().Pid()) + "/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    return -1;
}

long BenchProgram::CpuTicks() const {
    const std::string stat = testutil::ReadFile("/proc/" + std::to_string(m_user->Probe().Pid()) + "/stat");
    // The command name in parentheses may itself hold spaces or ')', so the fields are counted
    // from the last ')'. The text after ") " starts at field 3.
    const size_t end = stat.rfind(')');
    if (end == std::string::npos)
        return -1;
    std::istringstream fields(stat.substr(end + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14 || i == 15)
            ticks += std::stol(field);
    return ticks;
}

std::optional<double> BenchProgram::WaitIdle(int boundMs) {
    // With 100 ticks per second the limit is 5 ticks.
    const long limit = ::sysconf(_SC_CLK_TCK) / 20;  // 5% of a second
    const auto start = Clock::now();
    std::vector<std::pair<Clock::time_point, long>> samples;
    while (Clock::now() - start < std::chrono::milliseconds(boundMs)) {
        samples.emplace_back(Clock::now(), CpuTicks());
        if (samples.back().second < 0)
            return std::nullopt;
        // The sample a second back and the ticks since.
        for (auto s = samples.rbegin(); s != samples.rend(); ++s)
            if (samples.back().first - s->first >= std::chrono::seconds(1)) {
                // Compares the newest sample with the latest one at least a second older. For
                // example, ticks 400 at 3.0 s and 404 at 4.05 s differ by 4, which is within 5, so
                // the result is 3000 ms. A busier second moves on to the next sample.
                if (samples.back().second - s->second <= limit)
                    return std::chrono::duration<double, std::milli>(s->first - start).count();
                break;
            }
        // Reads the probe's output between samples so its pipe never fills and blocks it.
        Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
}

bool BenchProgram::Terminate() {
    // False when Start never created the user.
    return m_user && m_user->Terminate();
}

}  // namespace bench
