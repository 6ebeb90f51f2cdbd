// The start-up notice as the program shows it: its text in the program's message box, with the
// warning look and one OK.
#include <gtest/gtest.h>

#include <wx/button.h>

#include "controls/ExtendedMessageBox.h"
#include "shell/model/StartupNotice.h"
#include "tests/support/WxTestSupport.h"

namespace {

// Builds a notice with all three kinds of content, then shows it through the real message box
// while a UI script inspects and dismisses it.
TEST(StartupNoticeBoxTest, ShowsEveryLineAndEndsWithOk) {
    StartupNotice notice;
    notice.settingsError =
        "the settings file \"/home/ann/.local/share/Orvane Soft/Glimmora/settings.xml\" nests its elements "
        "more than 64 levels deep; it was kept as "
        "\"/home/ann/.local/share/Orvane Soft/Glimmora/settings.xml.unreadable\"";
    notice.replaced = {"\"port\" = \"99999\" is not a port (1 to 65535); 2525 is used"};
    notice.files = {{"/home/ann/site/pipe.css", "it is a FIFO, not a file"}};
    // Set by the script's first step, which keeps polling until the dialog is shown; the second
    // step runs only after that.
    controls::CExtendedMessageDialog* box = nullptr;
    testutil::UiScript script({
        [&] { return (box = testutil::FindShown<controls::CExtendedMessageDialog>()) != nullptr; },
        [&] {
            // Checks containment rather than equality, so the box may add text around the notice.
            EXPECT_EQ(box->GetCopyText().find(notice.Text()) != std::string::npos, true)
                << box->GetCopyText();
            EXPECT_TRUE(box->GetBoxButton(controls::kIdOk));
            EXPECT_FALSE(box->GetBoxButton(controls::kIdCancel));
            EXPECT_TRUE(testutil::SaveScreenshot(box, "startup-notice"));
            // Clicking OK ends the modal box, so ExtendedMessageBox below returns kIdOk.
            testutil::ClickOn(box->GetBoxButton(controls::kIdOk));
            return true;
        },
    });
    controls::MESSAGE_BOX_PARAMS params;
    // Blocks until the script's click closes the box; the script's steps run while it waits.
    EXPECT_EQ(controls::ExtendedMessageBox(&params, nullptr, notice.Text(), StartupNotice::kTitle,
                                           StartupNotice::kStyle | controls::kMbNoSound),
              controls::kIdOk);
    // Requires the script to report that it finished, so a box that never appeared fails here.
    EXPECT_TRUE(script.Done());
}

}  // namespace
