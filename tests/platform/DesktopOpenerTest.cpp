#include "platform/DesktopOpener.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/Process.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Waits.h"

namespace {

// A private desktop: one editor for text/css, set as its default, the system's type database and
// no other application. GIO reads its folders once, so each opening runs in a child of its own.
class DesktopOpenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_root.Path().empty());
        const std::string editor = m_root / "editor.sh";
        // Each argument on a line; the result appears whole, by a rename.
        ASSERT_TRUE(testutil::WriteFile(editor,
                                        "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (m_root / "opened.tmp") +
                                            "' && mv '" + (m_root / "opened.tmp") + "' '" +
                                            (m_root / "opened.txt") + "'\n",
                                        0755));
        ASSERT_TRUE(testutil::WriteFile(m_root / "data/applications/glimmora-test-editor.desktop",
                                        "[Desktop Entry]\nType=Application\nName=Test Editor\nExec=" +
                                            editor + " %f\nMimeType=text/css;\n"));
        ASSERT_TRUE(testutil::WriteFile(m_root / "config/mimeapps.list",
                                        "[Default Applications]\ntext/css=glimmora-test-editor.desktop\n"));
        ASSERT_TRUE(testutil::WriteFile(m_root / "system/.keep", ""));
        ASSERT_EQ(::symlink("/usr/share/mime", (m_root / "system/mime").c_str()), 0);
        // GIO finds applications for a type through the database this makes.
        const pid_t pid =
            platform::StartProgram({"/usr/bin/update-desktop-database", m_root / "data/applications"}, "");
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    // Opens path in a child under the private desktop; "<result>|<reason>".
    std::string Open(const std::string& path) {
        const std::string out = m_root / "result.txt";
        const int code = testutil::RunInChild([&] {
            ::setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
            ::setenv("XDG_DATA_DIRS", (m_root / "system").c_str(), 1);
            ::setenv("XDG_CONFIG_DIRS", (m_root / "system").c_str(), 1);
            ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
            ::unsetenv("XDG_CURRENT_DESKTOP");
            std::string reason;
            const platform::OpenResult result = platform::OpenWithDefaultApplication(path, reason);
            return testutil::WriteFile(out, std::to_string(static_cast<int>(result)) + "|" + reason) ? 0 : 1;
        });
        EXPECT_EQ(code, 0);
        return testutil::ReadFile(out);
    }

    testutil::TempFolder m_root;
};

TEST_F(DesktopOpenerTest, StartsTheDefaultApplicationWithThePathAsOneArgument) {
    const std::string sheet = m_root / "my sheet's $HOME;.css";
    ASSERT_TRUE(testutil::WriteFile(sheet, "h1{}"));
    EXPECT_EQ(Open(sheet), std::to_string(static_cast<int>(platform::OpenResult::kOpened)) + "|");
    ASSERT_TRUE(testutil::WaitUntil([&] { return testutil::Exists(m_root / "opened.txt"); }));
    EXPECT_EQ(testutil::ReadFile(m_root / "opened.txt"), sheet + "\n");
}

TEST_F(DesktopOpenerTest, SaysWhenNothingOpensTheFile) {
    ASSERT_TRUE(testutil::WriteFile(m_root / "notes.txt", "text"));
    struct Case {
        std::string path;
        platform::OpenResult result;
        std::string reason;  // a piece of the reason
    } cases[] = {
        // text/css has an application; plain text has none on this desktop.
        {m_root / "notes.txt", platform::OpenResult::kNoApplication, "no application is set for text/plain"},
        {m_root / "missing.css", platform::OpenResult::kFailed, "No such file"},
    };
    for (const Case& c : cases) {
        const std::string got = Open(c.path);
        EXPECT_EQ(got.substr(0, got.find('|')), std::to_string(static_cast<int>(c.result))) << c.path;
        EXPECT_NE(got.find(c.reason), std::string::npos) << c.path << ": " << got;
    }
    EXPECT_FALSE(testutil::Exists(m_root / "opened.txt"));
}

}  // namespace
