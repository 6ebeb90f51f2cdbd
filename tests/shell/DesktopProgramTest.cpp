// The whole program as a user of a desktop with a window manager (openbox) sees it: the main
// window starts and shows its pages without a single toolkit warning, and a question a page
// causes while the user works in a browser (headful Chromium on the same display) comes above
// the browser and is announced on the desktop.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackPeers.h"
#include "tests/support/NodeScript.h"
#include "tests/support/NotificationListener.h"
#include "tests/support/ProgramUser.h"
#include "tests/support/XInput.h"
#include "tests/support/XWindows.h"

namespace {

const std::string kProbe = GLIMMORA_PROBE;

// The lines of what GLib, GTK and the libraries under them logged as a warning or worse.
std::string ToolkitComplaints(const std::string& errorFile) {
    std::ifstream in(errorFile);
    std::string line, complaints;
    while (std::getline(in, line))
        if (line.find("-WARNING **") != std::string::npos || line.find("-CRITICAL **") != std::string::npos ||
            line.find("-ERROR **") != std::string::npos)
            complaints += line + "\n";
    return complaints;
}

class DesktopProgramTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_desktop = new testutil::ManagedDesktop(); }
    static void TearDownTestSuite() {
        delete s_desktop;
        s_desktop = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_desktop->Ready()) << s_desktop->Error(); }

    static testutil::ManagedDesktop* s_desktop;
    testutil::ProgramUser m_user{s_desktop->Name()};
};

testutil::ManagedDesktop* DesktopProgramTest::s_desktop = nullptr;

}  // namespace

TEST_F(DesktopProgramTest, TheWindowStartsAndShowsItsPagesWithoutAToolkitWarning) {
    const std::string errors = m_user.Root() + "errors.txt";
    m_user.KeepErrors(errors);
    ASSERT_TRUE(m_user.StartProbe(kProbe)) << m_user.Seen();
    const testutil::XWindows windows(s_desktop->Name());
    // Managed and decorated by the window manager.
    ASSERT_TRUE(testutil::WaitUntil([&] { return windows.FindByTitle("Glimmora") != 0; }))
        << windows.Describe();
    EXPECT_TRUE(m_user.AskUntil("panes?", "panes ", "panes Ready")) << m_user.Seen();
    for (const char* tab : {"1", "0"}) {
        ASSERT_TRUE(m_user.Send(std::string("tab ") + tab));
        EXPECT_TRUE(m_user.WaitFor(std::string("tab ") + tab)) << m_user.Seen();
    }
    std::filesystem::create_directories(std::string(GLIMMORA_BINARY_DIR) + "/screenshots");
    EXPECT_TRUE(m_user.Send("screenshot " + std::string(GLIMMORA_BINARY_DIR) +
                            "/screenshots/glimmora-main-window-managed.png"));
    EXPECT_TRUE(m_user.WaitFor("screenshot saved")) << m_user.Seen();
    EXPECT_TRUE(m_user.Terminate()) << m_user.Seen();
    EXPECT_EQ(ToolkitComplaints(errors), "");
}

namespace {

// A question a page causes while the user works in the browser.
struct QuestionCase {
    const char* mode;          // how the page is opened: "http" (a site of a server) or "file"
    const char* title;         // the question's window
    bool notificationService;  // whether the desktop has one
};

}  // namespace

// The user works in a browser whose window covers Glimmora's; a page there asks to join. The
// question comes above the browser, demanding attention, and is announced by a desktop
// notification naming the site; a click on the notification brings it up (it becomes the active
// window). Without a notification service the question still comes above the browser.
TEST_F(DesktopProgramTest, AQuestionAPageCausesComesAboveTheBrowserAndItsNotificationBringsItUp) {
    const QuestionCase cases[] = {
        {"http", "Glimmora - Connection Type", true},
        {"file", "Glimmora", false},
    };
    for (const QuestionCase& question : cases) {
        SCOPED_TRACE(question.mode);
        testutil::ProgramUser user(s_desktop->Name());
        testutil::NotificationListener notices;
        if (question.notificationService) {
            ASSERT_TRUE(notices.Start()) << notices.Error();
            user.AddEnvironment("DBUS_SESSION_BUS_ADDRESS=" + notices.Address());
        } else {
            user.AddEnvironment("DBUS_SESSION_BUS_ADDRESS=disabled:");
        }
        ASSERT_TRUE(user.StartProbe(kProbe)) << user.Seen();
        const testutil::XWindows windows(s_desktop->Name());
        unsigned long mainWindow = 0;
        ASSERT_TRUE(testutil::WaitUntil([&] { return (mainWindow = windows.FindByTitle("Glimmora")) != 0; }))
            << windows.Describe();
        EXPECT_TRUE(user.AskUntil("panes?", "panes ", "panes Ready")) << user.Seen();

        const int sitePort = peers::FreePort();
        const std::string siteDir = user.Root() + "web";
        testutil::NodeScript browser(
            std::string(GLIMMORA_SOURCE_DIR) + "/tests/shell/browser/question-page.js",
            {std::to_string(user.ResourcePort()), std::to_string(sitePort), siteDir, question.mode},
            {"DISPLAY=" + s_desktop->Name(), "DBUS_SESSION_BUS_ADDRESS=disabled:"});
        std::string line;
        ASSERT_TRUE(browser.ReadLine(line, 60000));
        ASSERT_EQ(line, "opened");
        unsigned long browserWindow = 0;
        ASSERT_TRUE(testutil::WaitUntil([&] {
            return (browserWindow = windows.FindByTitle("Chromium")) != 0;
        })) << windows.Describe();
        // The user works in the browser, away from Glimmora's window.
        testutil::XInput input(s_desktop->Name());
        ASSERT_TRUE(testutil::WaitUntil([&] {
            input.Click(1000, 600);
            return windows.ActiveWindow() == browserWindow;
        })) << windows.Describe();

        ASSERT_TRUE(browser.WriteLine("join"));
        ASSERT_TRUE(browser.ReadLine(line, 30000));
        ASSERT_EQ(line, "joining");
        unsigned long shown = 0;
        ASSERT_TRUE(testutil::WaitUntil([&] {
            shown = windows.FindByTitle(question.title, mainWindow);
            return shown != 0 && windows.Title(shown) == question.title &&
                   windows.IsAbove(shown, "Chromium") && windows.IsUrgent(shown);
        })) << windows.Describe();
        EXPECT_TRUE(windows.IsAbove(shown, "Chromium")) << windows.Describe();
        EXPECT_TRUE(windows.IsUrgent(shown));
        std::filesystem::create_directories(std::string(GLIMMORA_BINARY_DIR) + "/screenshots");
        EXPECT_EQ(testutil::RunProgram({"/usr/bin/import", "-display", s_desktop->Name(), "-window", "root",
                                        std::string(GLIMMORA_BINARY_DIR) +
                                            "/screenshots/question-over-browser-" + question.mode + ".png"}),
                  0);

        if (question.notificationService) {
            const std::string site = "127.0.0.1:" + std::to_string(sitePort);
            testutil::NotificationListener::Notification notice;
            ASSERT_TRUE(notices.WaitFor(
                [&](const auto& n) { return n.summary.find(site) != std::string::npos && !n.closed; },
                &notice));
            EXPECT_EQ(notice.app, "Glimmora");
            EXPECT_NE(std::find(notice.actions.begin(), notice.actions.end(), "default"),
                      notice.actions.end());
            // The user clicks the notification: the question comes up, ready for keys.
            ASSERT_TRUE(notices.Click(notice.id));
            EXPECT_TRUE(testutil::WaitUntil([&] { return windows.ActiveWindow() == shown; }))
                << windows.Describe();
            EXPECT_TRUE(testutil::WaitUntil([&] { return !windows.IsUrgent(shown); }));
            // Answered (cancelled): its notification goes.
            EXPECT_TRUE(input.Keys({"Escape"}));
            EXPECT_TRUE(notices.WaitFor([&](const auto& n) { return n.id == notice.id && n.closed; }));
        }
        EXPECT_TRUE(browser.WriteLine("quit"));
        EXPECT_TRUE(user.Terminate()) << user.Seen();
    }
}
