/*
 * Tests platform::ListWebBrowsers and platform::OpenInBrowser against desktop entries put in a
 * private desktop. Each call runs in a child process that enters that desktop and writes what it
 * got to a file, which the test then reads back.
 */
#include "platform/WebBrowsers.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/PrivateDesktop.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Waits.h"

namespace {

// A private desktop with browsers for http addresses, one hidden, and an editor that is not a
// browser. The browser "Test Browser" writes its arguments and its folder to opened.txt.
class WebBrowsersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_desktop.IsReady());
        const std::string script = Root() / "browser.sh";
        // The script writes its arguments one per line to opened.tmp and only then renames it, so
        // opened.txt appears whole and a waiting reader never sees half of it.
        ASSERT_TRUE(testutil::WriteFile(script,
                                        "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (Root() / "opened.tmp") +
                                            "' && mv '" + (Root() / "opened.tmp") + "' '" +
                                            (Root() / "opened.txt") + "'\n",
                                        0755));
        // Builds an entry that handles the http scheme; extra adds lines such as Icon or
        // NoDisplay.
        const auto entry = [](const std::string& name, const std::string& exec, const std::string& extra) {
            return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec +
                   "\nMimeType=x-scheme-handler/http;\n" + extra;
        };
        ASSERT_TRUE(m_desktop.AddApplication(
            "test-browser",
            entry("Test Browser", script + " %u", "Icon=" + (Root() / "browser.png") + "\n")));
        // Its icon is a theme name rather than a path, so the listing is checked to pass both
        // kinds through as written.
        ASSERT_TRUE(m_desktop.AddApplication("another-browser",
                                             entry("Another Browser", "/bin/true %u", "Icon=web-browser\n")));
        ASSERT_TRUE(
            m_desktop.AddApplication("hidden-browser", entry("Hidden", "/bin/true %u", "NoDisplay=true\n")));
        // Handles text/css only, so it must not be listed as a browser.
        ASSERT_TRUE(m_desktop.AddApplication(
            "editor",
            "[Desktop Entry]\nType=Application\nName=Editor\nExec=/bin/true %f\nMimeType=text/css;\n"));
    }

    const testutil::TempFolder& Root() const { return m_desktop.Root(); }

    testutil::PrivateDesktop m_desktop;
};

TEST_F(WebBrowsersTest, ListsTheShownApplicationsForHttpAddresses) {
    const std::string out = Root() / "list.txt";
    ASSERT_EQ(0, testutil::RunInChild([&] {
                  // Enter runs only in the child, so whatever it changes ends with that process.
                  m_desktop.Enter();
                  std::string text;
                  for (const platform::WebBrowser& browser : platform::ListWebBrowsers())
                      text += browser.id + "|" + browser.name + "|" + browser.icon + "\n";
                  return testutil::WriteFile(out, text) ? 0 : 1;
              }));
    const std::string listed = testutil::ReadFile(out);
    EXPECT_NE(listed.find("test-browser.desktop|Test Browser|" + (Root() / "browser.png") + "\n"),
              std::string::npos)
        << listed;
    EXPECT_NE(listed.find("another-browser.desktop|Another Browser|web-browser\n"), std::string::npos)
        << listed;
    EXPECT_EQ(listed.find("Hidden"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("Editor"), std::string::npos) << listed;
}

TEST_F(WebBrowsersTest, OpensTheAddressAsOneArgumentOfTheEntrysCommand) {
    // Shell characters in the address stay in the one argument.
    const std::string address = "http://localhost:2526/bookmarklet?a=1;b=$HOME&c=`id`";
    const std::string out = Root() / "result.txt";
    ASSERT_EQ(0, testutil::RunInChild([&] {
                  m_desktop.Enter();
                  std::string reason;
                  const bool opened = platform::OpenInBrowser("test-browser.desktop", address, reason);
                  const bool missing = platform::OpenInBrowser("gone.desktop", address, reason);
                  return testutil::WriteFile(out, std::to_string(opened) + std::to_string(missing) + reason)
                             ? 0
                             : 1;
              }));
    // opened is 1 and missing is 0, so the file holds "10" followed by the reason the missing
    // entry failed.
    EXPECT_EQ(testutil::ReadFile(out), "10no desktop entry gone.desktop");
    ASSERT_TRUE(testutil::WaitUntil([&] { return testutil::Exists(Root() / "opened.txt"); }));
    // A single line holding the whole address shows that it reached the script as one argument,
    // with $HOME and `id` left unexpanded.
    EXPECT_EQ(testutil::ReadFile(Root() / "opened.txt"), address + "\n");
}

}  // namespace
