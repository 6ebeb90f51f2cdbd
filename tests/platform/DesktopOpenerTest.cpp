#include "platform/DesktopOpener.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/PrivateDesktop.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Waits.h"

namespace {

// A private desktop whose one application, the default for text/css, writes its arguments to
// opened.txt, one a line.
class DesktopOpenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_desktop.IsReady());
        const std::string editor = Root() / "editor.sh";
        // The result appears whole, by a rename.
        ASSERT_TRUE(testutil::WriteFile(editor,
                                        "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (Root() / "opened.tmp") +
                                            "' && mv '" + (Root() / "opened.tmp") + "' '" +
                                            (Root() / "opened.txt") + "'\n",
                                        0755));
        ASSERT_TRUE(m_desktop.AddDefaultApplication("glimmora-test-editor", "text/css", editor));
    }

    const testutil::TempFolder& Root() const { return m_desktop.Root(); }

    // Opens path in a child under the private desktop; "<result>|<reason>".
    std::string Open(const std::string& path) {
        const std::string out = Root() / "result.txt";
        const int code = testutil::RunInChild([&] {
            m_desktop.Enter();
            std::string reason;
            const platform::OpenResult result = platform::OpenWithDefaultApplication(path, reason);
            return testutil::WriteFile(out, std::to_string(static_cast<int>(result)) + "|" + reason) ? 0 : 1;
        });
        EXPECT_EQ(code, 0);
        return testutil::ReadFile(out);
    }

    testutil::PrivateDesktop m_desktop;
};

TEST_F(DesktopOpenerTest, StartsTheDefaultApplicationWithThePathAsOneArgument) {
    const std::string sheet = Root() / "my sheet's $HOME;.css";
    ASSERT_TRUE(testutil::WriteFile(sheet, "h1{}"));
    EXPECT_EQ(Open(sheet), std::to_string(static_cast<int>(platform::OpenResult::kOpened)) + "|");
    ASSERT_TRUE(testutil::WaitUntil([&] { return testutil::Exists(Root() / "opened.txt"); }));
    EXPECT_EQ(testutil::ReadFile(Root() / "opened.txt"), sheet + "\n");
}

TEST_F(DesktopOpenerTest, SaysWhenNothingOpensTheFile) {
    ASSERT_TRUE(testutil::WriteFile(Root() / "notes.txt", "text"));
    struct Case {
        std::string path;
        platform::OpenResult result;
        std::string reason;  // a piece of the reason
    } cases[] = {
        // text/css has an application; plain text has none on this desktop.
        {Root() / "notes.txt", platform::OpenResult::kNoApplication, "no application is set for text/plain"},
        {Root() / "missing.css", platform::OpenResult::kFailed, "No such file"},
    };
    for (const Case& c : cases) {
        const std::string got = Open(c.path);
        EXPECT_EQ(got.substr(0, got.find('|')), std::to_string(static_cast<int>(c.result))) << c.path;
        EXPECT_NE(got.find(c.reason), std::string::npos) << c.path << ": " << got;
    }
    EXPECT_FALSE(testutil::Exists(Root() / "opened.txt"));
}

// The opener returns while the application runs: a page's "edit" never holds its connection for
// the editor's life.
TEST(DesktopOpener, ReturnsWithoutWaitingForTheApplication) {
    testutil::PrivateDesktop desktop;
    ASSERT_TRUE(desktop.IsReady());
    const testutil::TempFolder& root = desktop.Root();
    const std::string editor = root / "editor.sh";
    // Runs until the test lets it end (at most a minute), then says it ended.
    ASSERT_TRUE(testutil::WriteFile(editor,
                                    "#!/bin/sh\ni=0\nwhile [ ! -e '" + (root / "release") +
                                        "' ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n: > '" +
                                        (root / "ended") + "'\n",
                                    0755));
    ASSERT_TRUE(desktop.AddDefaultApplication("glimmora-test-slow-editor", "text/css", editor));
    const std::string sheet = root / "main.css";
    ASSERT_TRUE(testutil::WriteFile(sheet, "h1{}"));
    const int code = testutil::RunInChild([&] {
        desktop.Enter();
        std::string reason;
        return platform::OpenWithDefaultApplication(sheet, reason) == platform::OpenResult::kOpened ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(testutil::Exists(root / "ended")) << "the opener waited for the application";
    ASSERT_TRUE(testutil::WriteFile(root / "release", ""));
    EXPECT_TRUE(testutil::WaitUntil([&] { return testutil::Exists(root / "ended"); }));
}

}  // namespace
