#include "shell/dialogs/BookmarkBrowserSelection.h"

#include <wx/image.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include "controls/IconListBox.h"
#include "tests/support/PrivateDesktop.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Waits.h"
#include "tests/support/WxTestSupport.h"

namespace {

using testutil::UiScript;

// GIO reads the desktop's folders once per process: this program's desktop is set up before
// the toolkit starts. Its one browser appends each argument it gets to opened.txt.
testutil::PrivateDesktop& Desktop() {
    static testutil::PrivateDesktop desktop;
    return desktop;
}

bool EnterDesktop() {
    testutil::PrivateDesktop& desktop = Desktop();
    const std::string script = desktop.Root() / "browser.sh";
    const bool ready =
        desktop.IsReady() &&
        testutil::WriteFile(script,
                            "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + (desktop.Root() / "opened.txt") + "'\n",
                            0755) &&
        desktop.AddApplication("test-browser", "[Desktop Entry]\nType=Application\nName=Test Browser\nExec=" +
                                                   script + " %u\nIcon=" + (desktop.Root() / "icon.png") +
                                                   "\nMimeType=x-scheme-handler/http;\n");
    if (ready)
        desktop.Enter();
    return ready;
}
const bool s_desktopEntered = EnterDesktop();

std::string Opened() {
    return testutil::ReadFile(Desktop().Root() / "opened.txt");
}

CBookmarkBrowserSelection* Dialog() {
    return testutil::FindShown<CBookmarkBrowserSelection>();
}

TEST(BookmarkBrowserSelectionTest, ListsTheDesktopsBrowserAndOpensTheBookmarkletInIt) {
    ASSERT_TRUE(s_desktopEntered);
    wxImage icon(32, 32);
    icon.SetRGB(wxRect(0, 0, 32, 32), 0x30, 0x80, 0xD0);
    ASSERT_TRUE(icon.SaveFile(Desktop().Root() / "icon.png", wxBITMAP_TYPE_PNG));
    const std::string address = "http://localhost:2600/bookmarklet\n";

    UiScript script({
        [&] { return Dialog() != nullptr; },
        [&] {
            const auto& browsers = Dialog()->GetBrowsers();
            EXPECT_EQ(browsers.size(), 1u);
            EXPECT_TRUE(!browsers.empty() && browsers[0].name == "Test Browser");
            EXPECT_EQ(Dialog()->GetList()->GetItemCount(), 1u);
            EXPECT_TRUE(Dialog()->GetList()->GetItemCount() == 1 &&
                        Dialog()->GetList()->GetItem(0).text == "Test Browser");
            Dialog()->GetList()->SetSelection(0);
            EXPECT_TRUE(testutil::SaveScreenshot(Dialog(), "bookmark-browser-selection"));
            // A double-click opens the page and keeps the dialog.
            const wxRect rect = Dialog()->GetList()->GetScreenRect();
            wxUIActionSimulator simulator;
            simulator.MouseMove(rect.GetLeft() + 60, rect.GetTop() + 20);
            simulator.MouseDblClick();
            return true;
        },
        [&] { return Opened() == address; },
        [&] {
            EXPECT_TRUE(Dialog()->IsShown());
            testutil::ClickOn(Dialog()->FindWindow(wxID_OK));
            return true;
        },
    });
    CBookmarkBrowserSelection dialog(nullptr, 2600);
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    ASSERT_TRUE(script.Done());
    // "Get Bookmarklet" opened it once more and closed.
    EXPECT_TRUE(testutil::WaitUntil([&] { return Opened() == address + address; })) << Opened();
}

}  // namespace
