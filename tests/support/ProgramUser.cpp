/*
 * Builds a private home inside a temporary folder, writes a settings file that uses two free
 * ports, and starts programs inside it through /usr/bin/env with that home's environment. The
 * probe is driven line by line: Send writes a command, and WaitFor reads output into m_lines until
 * a line starts with a given prefix. AskUntil, AskList and Terminate are built on these two.
 * TrayDesktop and ManagedDesktop each start an Xvfb display with trayer or openbox on it, and
 * record the first failure in m_error.
 */
#include "tests/support/ProgramUser.h"

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "tests/support/LoopbackPeers.h"
#include "tests/support/XWindows.h"
#include "tests/support/XvfbDisplay.h"

namespace testutil {

// The run folder becomes XDG_RUNTIME_DIR, which the XDG base directory rules expect to be private
// to the user, hence mode 0700. Because the ports are picked and settings written here, a settings
// file exists from construction on.
ProgramUser::ProgramUser(std::string display) : m_display(std::move(display)) {
    for (const char* folder : {"home", "appdata", "all", "temp", "site/assets", "config"})
        std::filesystem::create_directories(m_root / folder);
    std::filesystem::create_directories(m_root / "run");
    ::chmod((m_root / "run").c_str(), 0700);
    // std::filesystem::copy_file throws if a source asset is missing or the target already exists.
    for (const char* file : {"css-colors.dat", "css-properties.xml"})
        std::filesystem::copy_file(std::string(GLIMMORA_SOURCE_DIR) + "/assets/" + file,
                                   m_root / ("site/assets/" + std::string(file)));
    m_port = peers::FreePort();
    m_resourcePort = peers::FreePort();
    WriteSettings();
}

ProgramUser::~ProgramUser() = default;

// extraSections goes inside <settings> after the fixed section holding both ports, and the whole
// file is rewritten each call.
bool ProgramUser::WriteSettings(const std::string& extraSections) {
    return WriteFile(SettingsPath(),
                     "<?xml version=\"1.0\" ?>\n<settings>\n"
                     "<section name=\"settings\">\n<property name=\"port\">" +
                         std::to_string(m_port) + "</property>\n<property name=\"resource_server_port\">" +
                         std::to_string(m_resourcePort) + "</property>\n</section>\n" + extraSections +
                         "</settings>\n");
}

// Writes count and then three properties per index. For two sites this gives count 2 and keys
// connection.0.server through connection.1.base_dir. An empty list gives count 0 and no records.
std::string ProgramUser::ConnectionSection(const std::vector<SiteRecord>& sites) {
    std::string text = "<section name=\"connection_manager\">\n<property name=\"count\">" +
                       std::to_string(sites.size()) + "</property>\n";
    for (size_t i = 0; i < sites.size(); ++i) {
        const std::string key = "connection." + std::to_string(i) + ".";
        text += "<property name=\"" + key + "server\">" + sites[i].server + "</property>\n";
        text += "<property name=\"" + key + "type\">" + sites[i].type + "</property>\n";
        text += "<property name=\"" + key + "base_dir\">" + sites[i].baseDir + "</property>\n";
    }
    return text + "</section>\n";
}

std::vector<std::string> ProgramUser::Environment() const {
    std::vector<std::string> environment = {"DISPLAY=" + m_display,
                                            "HOME=" + m_root / "home",
                                            "APPDATA=" + m_root / "appdata",
                                            "ALLUSERSPROFILE=" + m_root / "all",
                                            "XDG_CONFIG_HOME=" + m_root / "config",
                                            "XDG_RUNTIME_DIR=" + m_root / "run",
                                            "TEMP=" + m_root / "temp",
                                            "GDK_BACKEND=x11",
                                            "NO_AT_BRIDGE=1",
                                            "GTK_THEME=Adwaita"};
    // The probe build's update check goes to a closed loopback port unless the test names a host.
    bool updateHost = false;
    // rfind(prefix, 0) == 0 is a starts-with test; the default update URL is added only when no
    // extra entry sets it.
    for (const std::string& entry : m_extraEnvironment)
        updateHost = updateHost || entry.rfind("GLIMMORA_PROBE_UPDATE_URL=", 0) == 0;
    if (!updateHost)
        environment.push_back("GLIMMORA_PROBE_UPDATE_URL=http://127.0.0.1:9/");
    // Extra entries come after the fixed ones.
    environment.insert(environment.end(), m_extraEnvironment.begin(), m_extraEnvironment.end());
    return environment;
}

std::unique_ptr<ChildProcess> ProgramUser::Start(const std::string& program,
                                                 const std::vector<std::string>& args,
                                                 const std::string& folder) const {
    ChildProcess::Options options;
    options.environment = Environment();
    // Removing these keeps the program off the caller's session bus and Wayland display, so it
    // uses the X display set by DISPLAY and GDK_BACKEND.
    options.unset = {"DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY"};
    options.pipeOutput = true;
    options.pipeInput = true;
    options.outputFile = m_errorFile;  // standard error alone: standard output is piped
    options.appendOutput = true;
    options.ownGroup = m_ownGroup;
    // env -C starts the program in folder, so relative paths such as settings.xml resolve there.
    std::vector<std::string> command = {"/usr/bin/env", "-C", folder, program};
    command.insert(command.end(), args.begin(), args.end());
    return std::make_unique<ChildProcess>(command, options);
}

bool ProgramUser::StartProbe(const std::string& probe, const std::vector<std::string>& args) {
    std::vector<std::string> all = {"-config", "settings.xml"};
    all.insert(all.end(), args.begin(), args.end());
    // Assigning replaces any earlier probe, whose lines remain in m_lines.
    m_probe = Start(probe, all, Site());
    return WaitFor("started ");
}

// Each ReadLine is bounded by the time left: with boundMs 500 and 300 ms used, the next read gets
// 200. Every line read is kept, matching or not.
bool ProgramUser::WaitFor(const std::string& prefix, std::string* found, int boundMs) {
    if (!m_probe)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    std::string line;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0 || !m_probe->ReadLine(line, static_cast<int>(left)))
            return false;
        m_lines.push_back(line);
        if (line.rfind(prefix, 0) == 0) {
            if (found)
                *found = line;
            return true;
        }
    }
}

bool ProgramUser::Send(const std::string& command) {
    return m_probe && m_probe->Write(command + "\n");
}

bool ProgramUser::AskUntil(const std::string& question, const std::string& answerPrefix,
                           const std::string& expected) {
    // Each try sends the question and reads up to the next answerPrefix line; lines read on the
    // way stay in m_lines.
    return WaitUntil([&] {
        std::string answer;
        return Send(question) && WaitFor(answerPrefix, &answer) && answer.rfind(expected, 0) == 0;
    });
}

// Starts with one empty field, so "" gives [""] and "a|" gives ["a", ""]. For "a|b\|c" the result
// is ["a", "b|c"], and a backslash before any other character is kept.
std::vector<std::string> ProgramUser::Fields(const std::string& line) {
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
            fields.back() += '|';
            ++i;
        } else if (line[i] == '|') {
            fields.emplace_back();
        } else {
            fields.back() += line[i];
        }
    }
    return fields;
}

std::vector<std::string> ProgramUser::AskList(const std::string& question) {
    std::vector<std::string> lines;
    // Drops the final character: "grid?" gives the verb "grid".
    const std::string verb = question.substr(0, question.size() - 1);
    if (!Send(question))
        return lines;
    // Lines read before this point are never part of the answer.
    const size_t first = m_lines.size();
    if (!WaitFor(verb + " end"))
        return {};
    // The answer's lines are the last ones read that belong to it.
    const std::string mark = verb == "windows" ? "win "
                             : verb == "grid"  ? "row "
                             : verb == "tools" ? "tool "
                                               : "item ";
    // Walks back from the end line over lines starting with mark. For [x, row 1, row 2, grid end]
    // with first 0, begin stops at 1 and the result is [row 1, row 2], without the end line.
    size_t begin = m_lines.size() - 1;
    while (begin > first && m_lines[begin - 1].rfind(mark, 0) == 0)
        --begin;
    lines.assign(m_lines.begin() + static_cast<std::ptrdiff_t>(begin), m_lines.end() - 1);
    return lines;
}

std::string ProgramUser::Seen() const {
    std::string all;
    for (const std::string& line : m_lines)
        all += line + "\n";
    return all;
}

bool ProgramUser::Terminate() {
    if (!m_probe)
        return false;
    m_probe->Signal(SIGTERM);
    // Waits for the save line and the exit whatever happens, and succeeds only when both the save
    // and exit code 0 are seen. The probe object stays until Release.
    const bool saved = WaitFor("settings saved " + SettingsPath());
    const std::optional<int> code = m_probe->WaitExit();
    return saved && code == 0;
}

namespace {

// A desktop program on the display, its output dropped; it may outlive the thread that starts it.
std::unique_ptr<ChildProcess> StartOnDisplay(const XvfbDisplay& display, std::vector<std::string> args) {
    ChildProcess::Options options;
    options.environment = {"DISPLAY=" + display.Name()};
    // searchPath lets bare names such as trayer and openbox be found on PATH.
    options.searchPath = true;
    options.outputFile = "/dev/null";
    options.dieWithStarter = false;
    return std::make_unique<ChildProcess>(std::move(args), options);
}

}  // namespace

// Members are destroyed in reverse order, so trayer is destroyed before the display it runs on.
struct TrayDesktop::Parts {
    XvfbDisplay display;
    std::unique_ptr<ChildProcess> trayer;
};

TrayDesktop::TrayDesktop() : m_parts(std::make_unique<Parts>()) {
    // If the display fails, its error is kept and trayer is never started, so Ready() is false.
    if (!m_parts->display.Start()) {
        m_error = m_parts->display.Error();
        return;
    }
    m_parts->trayer = StartOnDisplay(
        m_parts->display, {"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
                           "--height", "32", "--SetDockType", "true", "--transparent", "false"});
}

TrayDesktop::~TrayDesktop() = default;

const std::string& TrayDesktop::Name() const {
    return m_parts->display.Name();
}

struct ManagedDesktop::Parts {
    XvfbDisplay display;
    std::unique_ptr<ChildProcess> openbox;
};

ManagedDesktop::ManagedDesktop() : m_parts(std::make_unique<Parts>()) {
    if (!m_parts->display.Start()) {
        m_error = m_parts->display.Error();
        return;
    }
    m_parts->openbox = StartOnDisplay(m_parts->display, {"openbox", "--sm-disable"});
    const XWindows windows(m_parts->display.Name());
    // Openbox counts as started only once XWindows reports a running window manager within
    // WaitUntil's bound; otherwise m_error makes Ready() false.
    if (!WaitUntil([&] { return windows.ManagerRuns(); }))
        m_error = "openbox did not start managing " + m_parts->display.Name();
}

ManagedDesktop::~ManagedDesktop() = default;

const std::string& ManagedDesktop::Name() const {
    return m_parts->display.Name();
}

}  // namespace testutil
