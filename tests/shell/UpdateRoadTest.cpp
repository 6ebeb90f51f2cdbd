// The update road of the whole program against a local https update host (nginx with a
// throw-away CA): "&Check for Update..." finds a newer version, the download is checked, the
// user accepts the restart, the next start hands the package to the installer, the installer
// unpacks it and starts the program again with "/update_cleanup", which removes the leftovers.
// A package whose checksum does not match is refused and nothing changes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/base/Md5.h"
#include "tests/installer/ZipBuilder.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HttpTestServers.h"
#include "tests/support/ProgramUser.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Waits.h"
#include "tests/support/XvfbDisplay.h"

namespace {

using testutil::ChildProcess;
using testutil::kGenerousWaitMs;

class UpdateRoadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_display = new testutil::XvfbDisplay();
        ASSERT_TRUE(s_display->Start()) << s_display->Error();
    }
    static void TearDownTestSuite() {
        delete s_display;
        s_display = nullptr;
    }

    void SetUp() override {
        for (const char* folder : {"program", "host/1000/zip", "certs"})
            std::filesystem::create_directories(Root() + folder);
        // The program folder: the program and the installer beside it.
        for (const std::string& file : {std::string(GLIMMORA_PROBE), std::string(GLIMMORA_INSTALLER)})
            std::filesystem::copy_file(file,
                                       Root() + "program/" + std::filesystem::path(file).filename().string());
        m_program = Root() + "program/" + std::filesystem::path(GLIMMORA_PROBE).filename().string();
        ASSERT_TRUE(testsupport::MakeTestCertificates(Root() + "certs/", m_certificates));
    }

    void TearDown() override {
        // The program started again by the installer is no child of this test: end it by its id.
        for (pid_t pid : m_restarted)
            ::kill(pid, SIGKILL);
    }

    std::string Root() const { return m_user.Root(); }

    // Publishes version 9.9.9 as a zip holding VERSION; digest "" publishes the package's own.
    void Publish(const std::string& digest = "") {
        const std::string zip = Root() + "host/1000/zip/glimmora-9.9.9.zip";
        ASSERT_TRUE(installer_test::WriteZip(zip, {installer_test::ZipItem::File("VERSION", "9.9.9\n")}));
        ASSERT_TRUE(testutil::WriteFile(Root() + "host/1000/zip/glimmora-latest.txt", "9.9.9\n"));
        const std::string published = digest.empty() ? base::Md5Hex(testutil::ReadFile(zip)) : digest;
        ASSERT_TRUE(testutil::WriteFile(Root() + "host/1000/zip/glimmora-9.9.9.md5", published + "\n"));
        m_host = std::make_unique<testsupport::NginxServer>(Root() + "host", m_certificates);
        ASSERT_TRUE(m_host->Running()) << m_host->ErrorText();
        m_user.AddEnvironment("GLIMMORA_PROBE_UPDATE_URL=" + m_host->HttpsUrl(""));
        m_user.AddEnvironment("GLIMMORA_PROBE_UPDATE_CA=" + m_certificates.caFile);
    }

    std::string UpdateFolder() const { return Root() + "all/Orvane Soft/Glimmora/Update/"; }
    // What the installer wrote of its steps, for a failure's message.
    std::string InstallerLog() const {
        return "installer log:\n" +
               testutil::ReadFile(Root() + "all/Orvane Soft/Orvane Softs Update Installer-log.txt");
    }

    void StartProgram() { ASSERT_TRUE(m_user.StartProbe(m_program)) << m_user.Seen(); }
    bool WaitFor(const std::string& prefix, std::string* found = nullptr) {
        return m_user.WaitFor(prefix, found);
    }
    bool Send(const std::string& command) { return m_user.Send(command); }

    static testutil::XvfbDisplay* s_display;
    testutil::ProgramUser m_user{s_display->Name()};
    testsupport::TestCertificates m_certificates;
    std::unique_ptr<testsupport::NginxServer> m_host;
    std::string m_program;
    std::vector<pid_t> m_restarted;
};

testutil::XvfbDisplay* UpdateRoadTest::s_display = nullptr;

bool Exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

TEST_F(UpdateRoadTest, NewerVersionIsDownloadedInstalledAndCleanedUp) {
    Publish();
    StartProgram();
    ASSERT_TRUE(Send("answer 1") && WaitFor("ok answer"));  // "Upgrading to version ..."
    ASSERT_TRUE(Send("answer 7") && WaitFor("ok answer"));  // "Close": not now
    ASSERT_TRUE(Send("command 32786"));
    EXPECT_TRUE(WaitFor("box Glimmora - Update Check|Upgrading to version 9.9.9\\n\\nYou will be notified"))
        << m_user.Seen();
    EXPECT_TRUE(WaitFor("pane 101  New Update Ready ")) << m_user.Seen();
    EXPECT_TRUE(WaitFor("box Glimmora - New Update|An update is ready to be installed")) << m_user.Seen();
    EXPECT_TRUE(Exists(UpdateFolder() + "update-ready.dat"));

    // From now on the command only offers the restart.
    ASSERT_TRUE(Send("answer 6") && WaitFor("ok answer"));  // "Restart"
    ASSERT_TRUE(Send("command 32786"));
    EXPECT_TRUE(WaitFor("box Glimmora - Update Check|Update version 9.9.9 is ready for installation."))
        << m_user.Seen();

    // The program closes, saves and starts again; that start hands the package to the installer,
    // which starts the program once more with "/update_cleanup".
    EXPECT_TRUE(WaitFor("settings saved ")) << m_user.Seen();
    EXPECT_TRUE(WaitFor("exit 0")) << m_user.Seen();
    std::string started;
    ASSERT_TRUE(WaitFor("started ", &started)) << m_user.Seen();
    m_restarted.push_back(static_cast<pid_t>(std::stol(started.substr(8))));
    EXPECT_NE(m_user.Seen().find("> VERSION"), std::string::npos) << m_user.Seen() << InstallerLog();

    EXPECT_EQ(testutil::ReadFile(Root() + "program/VERSION"), "9.9.9\n") << InstallerLog();
    for (const char* left :
         {"update-ready.dat", "update-clenup.dat", "glimmora-9.9.9.zip", "OrvaneUpdateInstaller"})
        EXPECT_FALSE(Exists(UpdateFolder() + left)) << left << " is left in the update folder";
    // Exactly one instance runs: the restarted one, which a "/uninstall" closes.
    ChildProcess::Options options;
    options.environment = m_user.Environment();
    ChildProcess uninstall({"/usr/bin/env", "-C", Root() + "home", m_program, "/uninstall"}, options);
    EXPECT_EQ(uninstall.WaitExit(), 0);
    EXPECT_TRUE(WaitFor("exit 0")) << m_user.Seen();
}

TEST_F(UpdateRoadTest, PackageWhoseChecksumDoesNotMatchIsRefused) {
    Publish("0123456789abcdef0123456789abcdef");
    StartProgram();
    ASSERT_TRUE(Send("answer 1") && WaitFor("ok answer"));
    ASSERT_TRUE(Send("answer 1") && WaitFor("ok answer"));
    ASSERT_TRUE(Send("command 32786"));
    EXPECT_TRUE(WaitFor("box Glimmora - Update Check|Upgrading to version 9.9.9")) << m_user.Seen();
    EXPECT_TRUE(WaitFor("box Glimmora - Update Failed|Failed to contact update server.|")) << m_user.Seen();
    EXPECT_FALSE(Exists(UpdateFolder() + "update-ready.dat"));
    EXPECT_FALSE(Exists(UpdateFolder() + "glimmora-9.9.9.zip")) << "the refused package stays";
    EXPECT_FALSE(Exists(Root() + "program/VERSION"));
    EXPECT_TRUE(Send("panes?"));
    std::string panes;
    EXPECT_TRUE(WaitFor("panes ", &panes));
    EXPECT_EQ(panes, "panes Ready||Clients: 0");
    m_user.Probe().Signal(SIGTERM);
    EXPECT_TRUE(WaitFor("exit 0")) << m_user.Seen();
}
