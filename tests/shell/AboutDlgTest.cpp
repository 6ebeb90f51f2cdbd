/*
 * Runs the about dialog modally while a UiScript checks its version text and link, clicks the
 * link, and closes the dialog with OK. The link calls the opener passed to the constructor, so the
 * test records the address the click hands over.
 */
#include "shell/dialogs/AboutDlg.h"

#include <wx/settings.h>
#include <wx/stattext.h>

#include <gtest/gtest.h>

#include "controls/HyperLink.h"
#include "tests/support/WxTestSupport.h"

namespace {

TEST(AboutDlgTest, ShowsTheVersionAndTheLinkGoesToTheOpener) {
    std::vector<std::string> opened;
    // Steps run in order while ShowModal below holds the loop: a step returning false is tried
    // again, and one returning true moves on.
    testutil::UiScript script({
        [&] { return testutil::FindShown<CAboutDlg>() != nullptr; },
        [&] {
            CAboutDlg* about = testutil::FindShown<CAboutDlg>();
            EXPECT_EQ(about->GetVersionText()->GetLabel(), "v1.2.0.0");
            // The program's own link control, with the about box's colours.
            auto* link = dynamic_cast<controls::CHyperLink*>(about->FindWindow(CAboutDlg::kLinkId));
            EXPECT_NE(link, nullptr);
            // Returning true skips the remaining checks when the control is of another class.
            if (!link)
                return true;
            EXPECT_EQ(link->GetLabel(), "Visit Webiste");
            EXPECT_EQ(link->GetToolTipText(), wxString("Visit ") + CAboutDlg::kHomePage);
            // The normal and visited colours are both the hot-light colour, so a visited link
            // looks the same as before.
            const wxColour hot = wxSystemSettings::GetColour(wxSYS_COLOUR_HOTLIGHT);
            EXPECT_EQ(link->GetNormalColour(), hot);
            EXPECT_EQ(link->GetVisitedColour(), hot);
            EXPECT_EQ(link->GetHoverColour(), wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT));
            EXPECT_FALSE(link->GetVisited());
            EXPECT_TRUE(testutil::SaveScreenshot(about, "about-box"));
            // The click calls the opener, which fills opened and so releases the next step.
            testutil::ClickOn(link);
            return true;
        },
        [&] { return !opened.empty(); },
        [&] {
            auto* link = dynamic_cast<controls::CHyperLink*>(
                testutil::FindShown<CAboutDlg>()->FindWindow(CAboutDlg::kLinkId));
            // After the click the link is marked visited.
            EXPECT_TRUE(link && link->GetVisited());
            return true;
        },
        [&] {
            testutil::ClickOn(testutil::FindShown<CAboutDlg>()->FindWindow(wxID_OK));
            return true;
        },
    });
    // The opener records each address and returns true.
    CAboutDlg about(nullptr, [&](const std::string& address) {
        opened.push_back(address);
        return true;
    });
    EXPECT_EQ(about.ShowModal(), wxID_OK);
    ASSERT_TRUE(script.Done());
    EXPECT_EQ(opened, std::vector<std::string>{CAboutDlg::kHomePage});
}

}  // namespace
