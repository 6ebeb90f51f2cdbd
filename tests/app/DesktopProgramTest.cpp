// The whole program as a user of a desktop with a window manager (openbox) sees it: the main
// window starts and shows its pages without a single toolkit warning.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/ProgramUser.h"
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
