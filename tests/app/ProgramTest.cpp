// The whole program as a process on a bare X server with a notification area (trayer): start,
// tray icon and window, the hand-over of a second start, "/uninstall", SIGTERM with the settings
// saved and read back, the assets reload, and a browser page that joins while monitoring stops
// and starts. The probe build of the program reports what its window shows on its output.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackPeers.h"
#include "tests/support/NodeScript.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Waits.h"
#include "tests/support/XvfbDisplay.h"

namespace {

using testutil::ChildProcess;
using testutil::kGenerousWaitMs;

// Both paths come from build definitions. The tests talk to the probe through its input and output
// lines; the plain program is started only for the second start, "/uninstall" and the no-display
// case.
const std::string kProbe = GLIMMORA_PROBE;
const std::string kProgram = GLIMMORA_PROGRAM;

// GET path from 127.0.0.1:port; the whole answer ("" when nothing answers).
std::string HttpGet(int port, const std::string& path) {
    // SOCK_CLOEXEC keeps the socket out of child processes started later. A failed socket gives
    // "", the same as nothing listening, so callers only ever check the text.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return "";
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The receive timeout bounds each recv. A server that holds the connection open without
    // sending ends the loop after 10 s instead of hanging the test, and what arrived so far is
    // still returned.
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string answer;
    // A refused connect, with nothing listening, falls through to close and returns "".
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        // "Connection: close" asks the server to end the stream after its answer, so recv
        // returning 0 marks the whole answer.
        const std::string request =
            "GET " + path + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
        // MSG_NOSIGNAL turns a peer that already closed into an error here rather than a SIGPIPE
        // that ends the test process. A short send reads nothing.
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            ssize_t n;
            // The loop ends on 0 (closed) or -1 (timeout or error), and the answer keeps every
            // byte read before that.
            while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
                answer.append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    return answer;
}

// The program's user: a home, a runtime folder and a site folder with the assets and a settings
// file on free ports.
class ProgramTest : public ::testing::Test {
protected:
    // One display and one tray serve the whole suite, so every test's probe docks into the same
    // notification area. A failed display start stops the setup at the ASSERT and leaves s_trayer
    // null.
    static void SetUpTestSuite() {
        s_display = new testutil::XvfbDisplay();
        ASSERT_TRUE(s_display->Start()) << s_display->Error();
        ChildProcess::Options options;
        options.environment = {"DISPLAY=" + s_display->Name()};
        options.searchPath = true;
        options.outputFile = "/dev/null";
        options.dieWithStarter = false;
        s_trayer =
            new ChildProcess({"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
                              "--height", "32", "--SetDockType", "true", "--transparent", "false"},
                             options);
    }
    // The tray goes first, while the display it is a client of still exists.
    static void TearDownTestSuite() {
        delete s_trayer;
        s_trayer = nullptr;
        delete s_display;
        s_display = nullptr;
    }

    // Each test gets a fresh root. Every per-user folder variable from Environment points below
    // it, so runs do not share state.
    void SetUp() override {
        ASSERT_FALSE(m_root.Path().empty());
        for (const char* folder : {"home", "appdata", "all", "temp", "site/assets", "config"})
            std::filesystem::create_directories(m_root / folder);
        // The runtime folder gets mode 0700, the access the XDG base-directory rules demand of
        // XDG_RUNTIME_DIR. create_directories alone would leave a mode set by the umask.
        std::filesystem::create_directories(m_root / "run");
        ::chmod((m_root / "run").c_str(), 0700);
        // The assets are copies, so the reload test can overwrite css-colors.dat without touching
        // the source tree.
        for (const char* file : {"css-colors.dat", "css-properties.xml"})
            std::filesystem::copy_file(std::string(GLIMMORA_SOURCE_DIR) + "/assets/" + file,
                                       m_root / ("site/assets/" + std::string(file)));
        // "port" is the server whose state the tray text shows and which monitoring opens and
        // closes; the resource port serves the page script.
        m_port = peers::FreePort();
        m_resourcePort = peers::FreePort();
        // Tests that need more sections call WriteSettings again before StartProbe, which rewrites
        // the whole file.
        WriteSettings("");
    }

    // m_root ends with '/', and so does this, so callers append file names directly, as in Site()
    // + "assets/css-colors.dat".
    std::string Site() const { return m_root / "site/"; }
    std::string SettingsPath() const { return m_root / "site/settings.xml"; }

    // extraSections is pasted raw between the settings section and the closing tag, so it must
    // hold complete section elements.
    void WriteSettings(const std::string& extraSections) {
        ASSERT_TRUE(testutil::WriteFile(SettingsPath(),
                                        "<?xml version=\"1.0\" ?>\n<settings>\n"
                                        "<section name=\"settings\">\n<property name=\"port\">" +
                                            std::to_string(m_port) +
                                            "</property>\n<property name=\"resource_server_port\">" +
                                            std::to_string(m_resourcePort) + "</property>\n</section>\n" +
                                            extraSections + "</settings>\n"));
    }

    // GDK_BACKEND=x11 keeps GTK on the X display, NO_AT_BRIDGE=1 turns off the accessibility
    // bridge, and a fixed theme keeps the window's look the same on every machine.
    std::vector<std::string> Environment() const {
        return {"DISPLAY=" + s_display->Name(),
                "HOME=" + m_root / "home",
                "APPDATA=" + m_root / "appdata",
                "ALLUSERSPROFILE=" + m_root / "all",
                "XDG_CONFIG_HOME=" + m_root / "config",
                "XDG_RUNTIME_DIR=" + m_root / "run",
                "TEMP=" + m_root / "temp",
                "GDK_BACKEND=x11",
                "NO_AT_BRIDGE=1",
                "GTK_THEME=Adwaita"};
    }

    // Starts program in folder with args; its output is read line by line.
    std::unique_ptr<ChildProcess> Start(const std::string& program, const std::vector<std::string>& args,
                                        const std::string& folder) {
        // Unsetting DBUS_SESSION_BUS_ADDRESS keeps the child off the tester's own session bus.
        // pipeInput is what lets Send write commands.
        ChildProcess::Options options;
        options.environment = Environment();
        options.unset = {"DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY"};
        options.pipeOutput = true;
        options.pipeInput = true;
        // "env -C folder" makes folder the current directory, so relative arguments such as
        // "settings.xml" resolve there. Each argument stays its own vector entry, so a blank
        // inside one is never split.
        std::vector<std::string> command = {"/usr/bin/env", "-C", folder, program};
        command.insert(command.end(), args.begin(), args.end());
        return std::make_unique<ChildProcess>(command, options);
    }

    // Starts the probe in the site folder with the settings file and waits until it runs.
    void StartProbe() {
        // The relative "-config settings.xml" resolves against the site folder set as the current
        // directory.
        m_probe = Start(kProbe, {"-config", "settings.xml"}, Site());
        // The probe prints a line beginning "started " once it runs.
        ASSERT_TRUE(WaitFor("started "));
    }

    // Reads the probe's lines until one begins with prefix; false at its end or after boundMs.
    bool WaitFor(const std::string& prefix, std::string* found = nullptr, int boundMs = kGenerousWaitMs) {
        // A single deadline covers the whole search, so unmatched lines do not extend it. With
        // boundMs 5000 and 3 s spent on earlier lines, the next ReadLine gets 2000 ms.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        std::string line;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            // ReadLine failing, at the end of the output or on timeout, ends the search.
            if (left <= 0 || !m_probe->ReadLine(line, static_cast<int>(left)))
                return false;
            // Every line read is kept for Seen(), matched or not. Skipped lines are consumed, so a
            // later WaitFor cannot find them: consecutive waits must follow the probe's output
            // order.
            m_lines.push_back(line);
            // rfind at position 0 is a starts-with test.
            if (line.rfind(prefix, 0) == 0) {
                if (found)
                    *found = line;
                return true;
            }
        }
    }

    // The probe reads one command per line.
    bool Send(const std::string& command) { return m_probe->Write(command + "\n"); }

    // Asks the probe until its answer to question begins with expected.
    bool AskUntil(const std::string& question, const std::string& answerPrefix, const std::string& expected) {
        // Each try sends the question again and reads up to the next answer line. An answer like
        // "docked 0" has the right prefix but the wrong text, so that try fails and the question
        // is asked again.
        return testutil::WaitUntil([&] {
            std::string answer;
            return Send(question) && WaitFor(answerPrefix, &answer) && answer.rfind(expected, 0) == 0;
        });
    }

    // Joins every line read so far, for failure messages.
    std::string Seen() const {
        std::string all;
        for (const std::string& line : m_lines)
            all += line + "\n";
        return all;
    }

    // Ends the probe with SIGTERM: it saves its settings and ends with 0.
    void Terminate() {
        // On SIGTERM the probe reports the file it saved to and ends.
        m_probe->Signal(SIGTERM);
        EXPECT_TRUE(WaitFor("settings saved " + SettingsPath())) << Seen();
        EXPECT_EQ(m_probe->WaitExit(), 0);
    }

    // These are created and destroyed only by the suite hooks and shared by every test.
    static testutil::XvfbDisplay* s_display;
    static ChildProcess* s_trayer;
    // Members are destroyed in reverse order of declaration, so m_probe goes before m_root removes
    // the folder the probe runs in.
    testutil::TempFolder m_root;
    int m_port = 0;
    int m_resourcePort = 0;
    std::unique_ptr<ChildProcess> m_probe;
    std::vector<std::string> m_lines;
};

testutil::XvfbDisplay* ProgramTest::s_display = nullptr;
ChildProcess* ProgramTest::s_trayer = nullptr;

}  // namespace

TEST_F(ProgramTest, StartsInTheTrayWithItsWindowPanesAndServers) {
    StartProbe();
    const std::string port = std::to_string(m_port);
    // "\\n" is a backslash and an n in the text: the probe writes the tray text's line break
    // escaped, keeping it on one output line.
    EXPECT_TRUE(WaitFor("tray 1 Glimmora\\nServer Active on Port: " + port)) << Seen();
    EXPECT_TRUE(WaitFor("balloon Notice|Server started and is now listening on port " + port)) << Seen();
    // The icon docks only once the tray embeds it, so the question is repeated until the answer
    // reads "docked 1".
    EXPECT_TRUE(AskUntil("tray?", "docked ", "docked 1")) << "the icon is not in the notification area\n"
                                                          << Seen();
    EXPECT_TRUE(AskUntil("panes?", "panes ", "panes Ready||Clients: 0")) << Seen();

    // The script comes from the resource server, and it must carry the WebSocket port number.
    const std::string script = HttpGet(m_resourcePort, "/glimmora.js");
    EXPECT_NE(script.find("200 OK"), std::string::npos) << script.substr(0, 200);
    EXPECT_NE(script.find(port), std::string::npos) << "the connect block does not name the WebSocket port";

    // The screenshot folder is created first; it sits in the build folder, so it outlives the
    // temporary root.
    std::filesystem::create_directories(std::string(GLIMMORA_BINARY_DIR) + "/screenshots");
    EXPECT_TRUE(
        Send("screenshot " + std::string(GLIMMORA_BINARY_DIR) + "/screenshots/glimmora-main-window.png"));
    EXPECT_TRUE(WaitFor("screenshot saved")) << Seen();

    // Stop and start monitoring.
    EXPECT_TRUE(Send("command 32782"));
    // "tray 0" must come before the port check, so the listener is already closed when PortAccepts
    // runs.
    EXPECT_TRUE(WaitFor("tray 0 Glimmora\\nServer In-Active")) << Seen();
    EXPECT_FALSE(peers::PortAccepts(m_port));
    EXPECT_TRUE(Send("command 32781"));
    // The same tray line as at start shows that monitoring listens on the configured port again.
    EXPECT_TRUE(WaitFor("tray 1 Glimmora\\nServer Active on Port: " + port)) << Seen();
    EXPECT_TRUE(peers::PortAccepts(m_port));
    Terminate();
}

// The second start runs from another folder with a relative path holding a blank. It must exit 0
// while the first instance lists the file as a full path.
TEST_F(ProgramTest, SecondStartHandsItsFileToTheFirstAndEnds) {
    StartProbe();
    // A relative path with a blank, from another current folder.
    const std::string elsewhere = m_root / "elsewhere/";
    ASSERT_TRUE(testutil::WriteFile(elsewhere + "my site/main.css", "h1 { color: red; }\n"));
    auto second = Start(kProgram, {"my site/main.css"}, elsewhere);
    EXPECT_EQ(second->WaitExit(), 0);
    // The prefix "files" has no blank, so the answer line is matched even when the list is empty.
    EXPECT_TRUE(AskUntil("files?", "files", "files Computer:" + elsewhere + "my site/main.css")) << Seen();
    // The first instance still runs and answers.
    EXPECT_TRUE(AskUntil("panes?", "panes ", "panes Ready||Clients: 0")) << Seen();
    Terminate();
}

TEST_F(ProgramTest, UninstallClosesTheRunningInstance) {
    StartProbe();
    // The uninstall run starts in the home folder, away from the settings file. It is the running
    // probe that saves and exits.
    auto uninstall = Start(kProgram, {"/uninstall"}, m_root / "home");
    EXPECT_EQ(uninstall->WaitExit(), 0);
    EXPECT_TRUE(WaitFor("settings saved " + SettingsPath())) << Seen();
    EXPECT_EQ(m_probe->WaitExit(), 0);
}

TEST_F(ProgramTest, SigtermSavesTheSettingsAndTheNextStartReadsThemBack) {
    // The recent and connection sections must survive a save unchanged.
    WriteSettings(
        "<section name=\"recent\">\n<property name=\"open-css\">/somewhere/Css/</property>\n</section>\n"
        "<section name=\"connection_manager\">\n<property name=\"count\">1</property>\n"
        "<property name=\"connection.0.server\">127.0.0.1:8000</property>\n"
        "<property name=\"connection.0.type\">local</property>\n"
        "<property name=\"connection.0.base_dir\">/srv/site/</property>\n</section>\n");
    StartProbe();
    EXPECT_TRUE(Send("command 32834"));  // Keep On Top
    EXPECT_TRUE(WaitFor("ok command 32834"));
    Terminate();
    std::string saved = testutil::ReadFile(SettingsPath());
    // indent_properties was not in the input yet is expected at 1, so saving also writes that
    // property.
    EXPECT_NE(saved.find("<property name=\"keep_on_top\">1</property>"), std::string::npos) << saved;
    EXPECT_NE(saved.find("/somewhere/Css/"), std::string::npos) << saved;
    EXPECT_NE(saved.find("<property name=\"connection.0.base_dir\">/srv/site/</property>"),
              std::string::npos);
    EXPECT_NE(saved.find("<property name=\"indent_properties\">1</property>"), std::string::npos);

    // The next start reads what was saved: it writes the same back.
    m_lines.clear();
    // Seen() now shows only the second run.
    StartProbe();
    Terminate();
    // Byte equality shows that reading the saved file and saving again changes nothing.
    EXPECT_EQ(testutil::ReadFile(SettingsPath()), saved);
}

TEST_F(ProgramTest, ChangedColourFileInTheAssetsFolderIsReloaded) {
    StartProbe();
    // Two colour lines are written, and the probe reports the count it read back, 2.
    ASSERT_TRUE(testutil::WriteFile(Site() + "assets/css-colors.dat", "#010203 darkish\n#FFFFFF white\n"));
    EXPECT_TRUE(WaitFor("assets colors 2")) << Seen();
    Terminate();
}

TEST_F(ProgramTest, BrowserPageJoinsAndMonitoringStopsAndStartsAgain) {
    // The site port and folder go into a local connection; the page script is given both along
    // with the resource port.
    const int sitePort = peers::FreePort();
    const std::string siteDir = m_root / "web";
    std::filesystem::create_directories(siteDir);
    WriteSettings(
        "<section name=\"connection_manager\">\n<property name=\"count\">1</property>\n"
        "<property name=\"connection.0.server\">127.0.0.1:" +
        std::to_string(sitePort) +
        "</property>\n<property name=\"connection.0.type\">local</property>\n"
        "<property name=\"connection.0.base_dir\">" +
        siteDir + "/</property>\n</section>\n");
    StartProbe();
    EXPECT_TRUE(WaitFor("tray 1 ")) << Seen();

    testutil::NodeScript page(std::string(GLIMMORA_SOURCE_DIR) + "/tests/app/browser/join-page.js",
                              {std::to_string(m_resourcePort), std::to_string(sitePort), siteDir});
    std::string line;
    // Sixty seconds leaves the script time to start before it reports "joined".
    ASSERT_TRUE(page.ReadLine(line, 60000));
    ASSERT_EQ(line, "joined");
    EXPECT_TRUE(WaitFor("pane 102 Connected: 1")) << Seen();

    EXPECT_TRUE(Send("command 32782"));  // Stop Monitoring
    // After monitoring stops, the page's next line is the close it saw, which must carry code 1000
    // and the reason "Requested shutdown".
    EXPECT_TRUE(page.WriteLine("closes"));
    ASSERT_TRUE(page.ReadLine(line, 60000));
    EXPECT_EQ(line.rfind("closed 1000 Requested shutdown", 0), 0u) << line;
    // The pane shows the client gone before the tray turns inactive, and the waits rely on that
    // order.
    EXPECT_TRUE(WaitFor("pane 102 Clients: 0")) << Seen();
    EXPECT_TRUE(WaitFor("tray 0 Glimmora\\nServer In-Active")) << Seen();

    EXPECT_TRUE(Send("command 32781"));  // Start Monitoring
    EXPECT_TRUE(WaitFor("tray 1 ")) << Seen();
    // After monitoring restarts, a reload must join again and show one connection.
    EXPECT_TRUE(page.WriteLine("reload"));
    ASSERT_TRUE(page.ReadLine(line, 60000));
    EXPECT_EQ(line, "joined");
    EXPECT_TRUE(WaitFor("pane 102 Connected: 1")) << Seen();
    // The page is ended before the probe is terminated.
    EXPECT_TRUE(page.WriteLine("quit"));
    Terminate();
}

TEST_F(ProgramTest, WithoutADisplayItSaysSoAndEndsWithAnError) {
    ChildProcess::Options options;
    // Only DISPLAY is dropped from the added variables; unset also removes an inherited DISPLAY,
    // and WAYLAND_DISPLAY is cleared so no display is reachable.
    for (const std::string& entry : Environment())
        if (entry.rfind("DISPLAY=", 0) != 0)
            options.environment.push_back(entry);
    options.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
    options.outputFile = m_root / "output.txt";
    ChildProcess program({kProgram}, options);
    // Without a display the program ends with 1 and names "no display" in its output.
    EXPECT_EQ(program.WaitExit(), 1);
    EXPECT_NE(testutil::ReadFile(m_root / "output.txt").find("no display"), std::string::npos)
        << testutil::ReadFile(m_root / "output.txt");
}
