/*
 * Tests the browser-choosing dialog on a private desktop whose only registered browser is a shell
 * script that appends each URL it is given to opened.txt, so a test learns what was opened by
 * reading that file. Each test sets up a UiScript of steps that run while ShowModal's loop spins:
 * the first waits for the dialog to be shown, later ones check it and click, and Done() confirms
 * every step ran. opened.txt is shared by both tests in the one process, so the second test
 * compares against what was already there.
 */
#include "shell/dialogs/BookmarkBrowserSelection.h"

#include <wx/image.h>
#include <wx/stattext.h>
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
    // A function-local static, so the desktop is built on first call and lives for the whole
    // process; s_desktopEntered makes that first call during static initialisation, before the
    // toolkit starts.
    static testutil::PrivateDesktop desktop;
    return desktop;
}

bool EnterDesktop() {
    testutil::PrivateDesktop& desktop = Desktop();
    const std::string script = desktop.Root() / "browser.sh";
    // The script prints each argument on its own line, so an opened URL shows up as the URL plus
    // "\n". The desktop entry passes the URL through %u and registers the script as the handler
    // for http links. Enter runs only if all three steps succeeded.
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
// Evaluated once during static initialisation; each test asserts it instead of setting the desktop
// up again.
const bool s_desktopEntered = EnterDesktop();

std::string Opened() {
    return testutil::ReadFile(Desktop().Root() / "opened.txt");
}

// Returns null until a CBookmarkBrowserSelection is shown, which is what the first step of each
// script polls for.
CBookmarkBrowserSelection* Dialog() {
    return testutil::FindShown<CBookmarkBrowserSelection>();
}

TEST(BookmarkBrowserSelectionTest, ListsTheDesktopsBrowserAndOpensTheBookmarkletInIt) {
    ASSERT_TRUE(s_desktopEntered);
    // The icon is written before the dialog is built because the desktop entry's Icon= line points
    // at this file.
    wxImage icon(32, 32);
    icon.SetRGB(wxRect(0, 0, 32, 32), 0x30, 0x80, 0xD0);
    ASSERT_TRUE(icon.SaveFile(Desktop().Root() / "icon.png", wxBITMAP_TYPE_PNG));
    // The dialog below gets port 2600, so this is the URL it hands to the browser, ending in the
    // newline the script's printf adds.
    const std::string address = "http://localhost:2600/bookmarklet\n";

    UiScript script({
        [&] { return Dialog() != nullptr; },
        [&] {
            const auto& browsers = Dialog()->GetBrowsers();
            EXPECT_EQ(browsers.size(), 1u);
            EXPECT_TRUE(!browsers.empty() && browsers[0].name == "Test Browser");
            EXPECT_EQ(Dialog()->GetList()->GetItemCount(), 1u);
            // The count test comes first so that GetItem(0) is never called on an empty list.
            EXPECT_TRUE(Dialog()->GetList()->GetItemCount() == 1 &&
                        Dialog()->GetList()->GetItem(0).text == "Test Browser");
            Dialog()->GetList()->SetSelection(0);
            EXPECT_TRUE(testutil::SaveScreenshot(Dialog(), "bookmark-browser-selection"));
            // A double-click opens the page and keeps the dialog.
            const wxRect rect = Dialog()->GetList()->GetScreenRect();
            wxUIActionSimulator simulator;
            // Aims at a point inside the list's first row, which is the only row.
            simulator.MouseMove(rect.GetLeft() + 60, rect.GetTop() + 20);
            simulator.MouseDblClick();
            return true;
        },
        [&] { return Opened() == address; },
        [&] {
            // Runs after the browser has logged the address once. The double-click must not have
            // closed the dialog, and OK then opens the page a second time and ends ShowModal with
            // wxID_OK.
            EXPECT_TRUE(Dialog()->IsShown());
            testutil::ClickOn(Dialog()->FindWindow(wxID_OK));
            return true;
        },
    });
    // The script is set up before ShowModal, and its steps run inside that modal loop; ShowModal
    // returns only once a step clicks OK.
    CBookmarkBrowserSelection dialog(nullptr, 2600);
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    ASSERT_TRUE(script.Done());
    // "Get Bookmarklet" opened it once more and closed.
    EXPECT_TRUE(testutil::WaitUntil([&] { return Opened() == address + address; })) << Opened();
}

// "Get Bookmarklet" with no browser chosen keeps the dialog open and says to choose one; once
// one is chosen the notice goes and the button opens the page and closes.
TEST(BookmarkBrowserSelectionTest, GetWithNoBrowserChosenStaysOpenAndSaysToChooseOne) {
    ASSERT_TRUE(s_desktopEntered);
    wxImage icon(32, 32);
    icon.SetRGB(wxRect(0, 0, 32, 32), 0x30, 0x80, 0xD0);
    ASSERT_TRUE(icon.SaveFile(Desktop().Root() / "icon.png", wxBITMAP_TYPE_PNG));
    // Lines logged by the earlier test stay in opened.txt, so only what this test adds is
    // compared.
    const std::string before = Opened();
    bool pressedEmpty = false;
    UiScript script({
        [&] { return Dialog() != nullptr; },
        [&] {
            EXPECT_EQ(Dialog()->GetList()->GetSelection(), wxNOT_FOUND);
            testutil::ClickOn(Dialog()->FindWindow(wxID_OK));
            pressedEmpty = true;
            return true;
        },
        [&] { return !Dialog() || Dialog()->GetNotice() != nullptr; },
        [&] {
            // The waits above also accept a dialog that has gone, so a wrong close cannot stall
            // the script; ShowModal's result and the final Opened check then catch it.
            if (!Dialog())
                return true;
            wxString text = Dialog()->GetNotice()->GetLabel();
            text.Replace("\n", " ");  // wrapped to the list's width
            EXPECT_EQ(text.ToStdString(), "Choose a browser from the list to open the bookmarklet page in.");
            // The notice is shown whole, above the button.
            const wxRect notice = Dialog()->GetNotice()->GetRect();
            EXPECT_TRUE(Dialog()->GetClientRect().Contains(notice));
            // The notice must end at or above the top of the OK button.
            EXPECT_LE(notice.GetBottom(), Dialog()->FindWindow(wxID_OK)->GetRect().GetTop());
            EXPECT_TRUE(testutil::SaveScreenshot(Dialog(), "bookmark-browser-selection-none-chosen"));
            // A click on the browser chooses it.
            const wxRect rect = Dialog()->GetList()->GetScreenRect();
            wxUIActionSimulator simulator;
            simulator.MouseMove(rect.GetLeft() + 60, rect.GetTop() + 20);
            simulator.MouseClick();
            return true;
        },
        [&] { return !Dialog() || Dialog()->GetNotice() == nullptr; },
        [&] {
            // By now the click has chosen the browser and the notice has gone, so OK opens the
            // page and closes the dialog.
            if (Dialog())
                testutil::ClickOn(Dialog()->FindWindow(wxID_OK));
            return true;
        },
    });
    CBookmarkBrowserSelection dialog(nullptr, 2601);
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    ASSERT_TRUE(script.Done());
    ASSERT_TRUE(pressedEmpty);
    // Exactly one new URL is expected, carrying this dialog's port 2601.
    EXPECT_TRUE(testutil::WaitUntil([&] {
        return Opened() == before + "http://localhost:2601/bookmarklet\n";
    })) << Opened();
}

}  // namespace
