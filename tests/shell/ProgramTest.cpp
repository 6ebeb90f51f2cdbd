// The whole program as a process on a bare X server with a notification area (trayer): start,
// tray icon and window, the hand-over of a second start, "/uninstall", SIGTERM with the settings
// saved and read back, the assets reload, and a browser page that joins while monitoring stops
// and starts. The probe build of the program reports what its window shows on its output.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackPeers.h"
#include "tests/support/NodeScript.h"
#include "tests/support/ProgramUser.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Waits.h"

namespace {

using testutil::ChildProcess;
using testutil::kGenerousWaitMs;

// Paths set by the build: the probe build, which reports what its windows show on its output, and
// the plain program, used for second starts.
const std::string kProbe = GLIMMORA_PROBE;
const std::string kProgram = GLIMMORA_PROGRAM;

// GET path from 127.0.0.1:port; the whole answer ("" when nothing answers).
std::string HttpGet(int port, const std::string& path) {
    // SOCK_CLOEXEC keeps this socket out of the child processes the tests start.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return "";
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A 10-second receive timeout ends the read loop with whatever arrived, even if the server
    // never closes the connection.
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        // "Connection: close" asks the server to close after answering, which makes recv return 0
        // and ends the loop.
        const std::string request =
            "GET " + path + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
        // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE that would end
        // the test process. A partial send counts as failure and gives "".
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            ssize_t n;
            while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
                answer.append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    return answer;
}

// The program's user on a display with a notification area shared by the cases.
class ProgramTest : public ::testing::Test {
protected:
    // One desktop serves every case of the suite: it is created before the first case and deleted
    // after the last.
    static void SetUpTestSuite() { s_desktop = new testutil::TrayDesktop(); }
    static void TearDownTestSuite() {
        delete s_desktop;
        s_desktop = nullptr;
    }
    // Each case stops at once, with the desktop's error, when the display did not come up.
    void SetUp() override { ASSERT_TRUE(s_desktop->Ready()) << s_desktop->Error(); }

    std::string Site() const { return m_user.Site(); }
    std::string SettingsPath() const { return m_user.SettingsPath(); }
    void WriteSettings(const std::string& extraSections) { ASSERT_TRUE(m_user.WriteSettings(extraSections)); }
    std::vector<std::string> Environment() const { return m_user.Environment(); }
    std::unique_ptr<ChildProcess> Start(const std::string& program, const std::vector<std::string>& args,
                                        const std::string& folder) {
        return m_user.Start(program, args, folder);
    }
    void StartProbe() { ASSERT_TRUE(m_user.StartProbe(kProbe)) << m_user.Seen(); }
    bool WaitFor(const std::string& prefix) { return m_user.WaitFor(prefix); }
    bool Send(const std::string& command) { return m_user.Send(command); }
    bool AskUntil(const std::string& question, const std::string& answerPrefix, const std::string& expected) {
        return m_user.AskUntil(question, answerPrefix, expected);
    }
    std::string Seen() const { return m_user.Seen(); }
    // Ends the probe with SIGTERM: it saves its settings and ends with 0.
    void Terminate() { EXPECT_TRUE(m_user.Terminate()) << Seen(); }

    // Member initialisers read s_desktop, so a fixture can only be built after SetUpTestSuite has
    // set it.
    static testutil::TrayDesktop* s_desktop;
    testutil::ProgramUser m_user{s_desktop->Name()};
    // These two members are declared after m_user and read from it, so that order of declaration
    // must be kept.
    const int m_port = m_user.Port();
    const int m_resourcePort = m_user.ResourcePort();
};

testutil::TrayDesktop* ProgramTest::s_desktop = nullptr;

}  // namespace

TEST_F(ProgramTest, StartsInTheTrayWithItsWindowPanesAndServers) {
    StartProbe();
    const std::string port = std::to_string(m_port);
    // The doubled backslash gives backslash-n, the way the probe writes a line end inside a field.
    EXPECT_TRUE(WaitFor("tray 1 Glimmora\\nServer Active on Port: " + port)) << Seen();
    EXPECT_TRUE(WaitFor("balloon Notice|Server started and is now listening on port " + port)) << Seen();
    // Asked repeatedly, because the icon may dock some time after the tray line is written.
    EXPECT_TRUE(AskUntil("tray?", "docked ", "docked 1")) << "the icon is not in the notification area\n"
                                                          << Seen();
    EXPECT_TRUE(AskUntil("panes?", "panes ", "panes Ready||Clients: 0")) << Seen();

    // The resource server's script must answer 200 and must name the WebSocket port, so that a
    // page knows where to connect.
    const std::string script = HttpGet(m_resourcePort, "/glimmora.js");
    EXPECT_NE(script.find("200 OK"), std::string::npos) << script.substr(0, 200);
    EXPECT_NE(script.find(port), std::string::npos) << "the connect block does not name the WebSocket port";

    // The screenshot is written below the build folder; create_directories does nothing when the
    // folder already exists.
    std::filesystem::create_directories(std::string(GLIMMORA_BINARY_DIR) + "/screenshots");
    EXPECT_TRUE(
        Send("screenshot " + std::string(GLIMMORA_BINARY_DIR) + "/screenshots/glimmora-main-window.png"));
    EXPECT_TRUE(WaitFor("screenshot saved")) << Seen();

    // Stop and start monitoring.
    EXPECT_TRUE(Send("command 32782"));
    EXPECT_TRUE(WaitFor("tray 0 Glimmora\\nServer In-Active")) << Seen();
    // While monitoring is stopped, the port refuses connections; the next step checks that
    // starting again reopens it.
    EXPECT_FALSE(peers::PortAccepts(m_port));
    EXPECT_TRUE(Send("command 32781"));
    EXPECT_TRUE(WaitFor("tray 1 Glimmora\\nServer Active on Port: " + port)) << Seen();
    EXPECT_TRUE(peers::PortAccepts(m_port));
    Terminate();
}

TEST_F(ProgramTest, SecondStartHandsItsFileToTheFirstAndEnds) {
    StartProbe();
    // A relative path with a blank, from another current folder.
    const std::string elsewhere = m_user.Root() + "elsewhere/";
    // The file lies under a folder name with a blank, to check that the path crosses from the
    // second start to the first in one piece.
    ASSERT_TRUE(testutil::WriteFile(elsewhere + "my site/main.css", "h1 { color: red; }\n"));
    auto second = Start(kProgram, {"my site/main.css"}, elsewhere);
    // The second start exits with 0 after handing the file over, instead of opening a second
    // window.
    EXPECT_EQ(second->WaitExit(), 0);
    // The relative path is resolved against the second start's folder, not the first instance's,
    // and is shown in full.
    EXPECT_TRUE(AskUntil("files?", "files", "files Computer:" + elsewhere + "my site/main.css")) << Seen();
    // The first instance still runs and answers.
    EXPECT_TRUE(AskUntil("panes?", "panes ", "panes Ready||Clients: 0")) << Seen();
    Terminate();
}

TEST_F(ProgramTest, UninstallClosesTheRunningInstance) {
    StartProbe();
    // The "/uninstall" start runs from the user's home folder and must exit with 0 on its own.
    auto uninstall = Start(kProgram, {"/uninstall"}, m_user.Root() + "home");
    EXPECT_EQ(uninstall->WaitExit(), 0);
    // The running probe reacts by saving its settings and then exits with 0.
    EXPECT_TRUE(WaitFor("settings saved " + SettingsPath())) << Seen();
    EXPECT_EQ(m_user.Probe().WaitExit(), 0);
}

TEST_F(ProgramTest, SigtermSavesTheSettingsAndTheNextStartReadsThemBack) {
    // A recent folder and one local connection are written in advance, to see that saving keeps
    // values the run never touched.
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
    EXPECT_NE(saved.find("<property name=\"keep_on_top\">1</property>"), std::string::npos) << saved;
    EXPECT_NE(saved.find("/somewhere/Css/"), std::string::npos) << saved;
    EXPECT_NE(saved.find("<property name=\"connection.0.base_dir\">/srv/site/</property>"),
              std::string::npos);
    // A default the file never held is written out too, so a saved file holds the whole settings.
    EXPECT_NE(saved.find("<property name=\"indent_properties\">1</property>"), std::string::npos);

    // The next start reads what was saved: it writes the same back.
    m_user.ForgetSeen();
    StartProbe();
    Terminate();
    // Byte for byte the same file: reading and writing the settings again changes nothing.
    EXPECT_EQ(testutil::ReadFile(SettingsPath()), saved);
}

// Values of the settings file that cannot be used and files on the command line that cannot be
// opened are told in one box once the window is up; a second start's files the same way.
TEST_F(ProgramTest, WhatCouldNotBeUsedOrOpenedIsToldInOneBox) {
    // compress -1 and an FTP port of 70000, above the highest port 65535, are both values that
    // cannot be used.
    WriteSettings(
        "<section name=\"css_formatting\">\n<property name=\"compress\">-1</property>\n</section>\n"
        "<section name=\"connection_manager\">\n<property name=\"count\">1</property>\n"
        "<property name=\"connection.0.server\">ftp.site</property>\n"
        "<property name=\"connection.0.type\">ftp</property>\n"
        "<property name=\"connection.0.ftp_port\">70000</property>\n</section>\n");
    // A FIFO named like a stylesheet; opening it for reading would block until a writer came.
    ASSERT_EQ(mkfifo((Site() + "pipe.css").c_str(), 0600), 0);
    ASSERT_TRUE(m_user.StartProbe(kProbe, {"missing.css", "pipe.css", "/dev/zero"})) << m_user.Seen();
    std::string box;
    ASSERT_TRUE(m_user.WaitFor("box Glimmora|", &box)) << Seen();
    // Relative arguments are expected under Site(), so they resolve against the folder the probe
    // was started in.
    for (const std::string& part :
         {std::string("\"compress\" = \"-1\""), std::string("port 70000 of the connection to \"ftp.site\""),
          Site() + "missing.css: there is no such file", Site() + "pipe.css: it is a FIFO",
          std::string("/dev/zero: it is a device")})
        EXPECT_NE(box.find(part), std::string::npos) << part << "\n" << box;
    // The box does not keep the window from getting ready.
    EXPECT_TRUE(AskUntil("panes?", "panes ", "panes Ready")) << Seen();

    // A second start with a missing file leads to a new box in the first instance.
    auto second = Start(kProgram, {"gone.css"}, Site());
    EXPECT_EQ(second->WaitExit(), 0);
    ASSERT_TRUE(m_user.WaitFor("box Glimmora|", &box)) << Seen();
    EXPECT_NE(box.find(Site() + "gone.css: there is no such file"), std::string::npos) << box;
    // The settings problems were told already and must not appear in the second box.
    EXPECT_EQ(box.find("compress"), std::string::npos) << "told twice: " << box;
    Terminate();
    const std::string saved = testutil::ReadFile(SettingsPath());
    // Values that could not be used are saved as 0, so the next start does not complain about them
    // again.
    EXPECT_NE(saved.find("<property name=\"compress\">0</property>"), std::string::npos) << saved;
    EXPECT_NE(saved.find("<property name=\"connection.0.ftp_port\">0</property>"), std::string::npos)
        << saved;
}

TEST_F(ProgramTest, ChangedColourFileInTheAssetsFolderIsReloaded) {
    StartProbe();
    // Writing the file while the probe runs should trigger the reload; the expected line counts
    // the two colour entries.
    ASSERT_TRUE(testutil::WriteFile(Site() + "assets/css-colors.dat", "#010203 darkish\n#FFFFFF white\n"));
    EXPECT_TRUE(WaitFor("assets colors 2")) << Seen();
    Terminate();
}

TEST_F(ProgramTest, BrowserPageJoinsAndMonitoringStopsAndStartsAgain) {
    // A free port for the site the connection points at; the page script serves the site folder
    // there.
    const int sitePort = peers::FreePort();
    const std::string siteDir = m_user.Root() + "web";
    std::filesystem::create_directories(siteDir);
    // One local connection whose server is the site's address and whose base folder is siteDir.
    WriteSettings(testutil::ProgramUser::ConnectionSection(
        {{"127.0.0.1:" + std::to_string(sitePort), "local", siteDir + "/"}}));
    StartProbe();
    EXPECT_TRUE(WaitFor("tray 1 ")) << Seen();

    // The page script gets the resource port, the site port and the site folder, and talks to the
    // test one line at a time.
    testutil::NodeScript page(std::string(GLIMMORA_SOURCE_DIR) + "/tests/shell/browser/join-page.js",
                              {std::to_string(m_resourcePort), std::to_string(sitePort), siteDir});
    std::string line;
    // Up to 60000 ms for the page to report that it joined.
    ASSERT_TRUE(page.ReadLine(line, 60000));
    ASSERT_EQ(line, "joined");
    EXPECT_TRUE(WaitFor("pane 102 Connected: 1")) << Seen();

    EXPECT_TRUE(Send("command 32782"));  // Stop Monitoring
    EXPECT_TRUE(page.WriteLine("closes"));
    ASSERT_TRUE(page.ReadLine(line, 60000));
    // The rfind at position 0 is a prefix test; 1000 is the WebSocket normal-closure code, here
    // with the reason given on shutdown.
    EXPECT_EQ(line.rfind("closed 1000 Requested shutdown", 0), 0u) << line;
    EXPECT_TRUE(WaitFor("pane 102 Clients: 0")) << Seen();
    EXPECT_TRUE(WaitFor("tray 0 Glimmora\\nServer In-Active")) << Seen();

    EXPECT_TRUE(Send("command 32781"));  // Start Monitoring
    EXPECT_TRUE(WaitFor("tray 1 ")) << Seen();
    // After monitoring starts again, a reload of the page must be able to join once more.
    EXPECT_TRUE(page.WriteLine("reload"));
    ASSERT_TRUE(page.ReadLine(line, 60000));
    EXPECT_EQ(line, "joined");
    EXPECT_TRUE(WaitFor("pane 102 Connected: 1")) << Seen();
    // The page script is told to end before the probe is terminated.
    EXPECT_TRUE(page.WriteLine("quit"));
    Terminate();
}

TEST_F(ProgramTest, WithoutADisplayItSaysSoAndEndsWithAnError) {
    ChildProcess::Options options;
    // Every entry except DISPLAY is copied, so the program sees the user's environment without a
    // display.
    for (const std::string& entry : Environment())
        if (entry.rfind("DISPLAY=", 0) != 0)
            options.environment.push_back(entry);
    // Both variables are also unset, so neither can be inherited from the test's own environment.
    options.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
    options.outputFile = m_user.Root() + "output.txt";
    ChildProcess program({kProgram}, options);
    // Exit code 1 and a "no display" message in the output file are what a start without a display
    // must give.
    EXPECT_EQ(program.WaitExit(), 1);
    EXPECT_NE(testutil::ReadFile(m_user.Root() + "output.txt").find("no display"), std::string::npos)
        << testutil::ReadFile(m_user.Root() + "output.txt");
}
