#include "shell/dialogs/AboutDlg.h"

#include <wx/hyperlink.h>
#include <wx/stattext.h>

#include <gtest/gtest.h>

#include "tests/support/WxTestSupport.h"

namespace {

TEST(AboutDlgTest, ShowsTheVersionAndTheLinkGoesToTheOpener) {
    std::vector<std::string> opened;
    testutil::UiScript script({
        [&] { return testutil::FindShown<CAboutDlg>() != nullptr; },
        [&] {
            CAboutDlg* about = testutil::FindShown<CAboutDlg>();
            EXPECT_EQ(about->GetVersionText()->GetLabel(), "v1.2.0.0");
            EXPECT_EQ(about->GetLink()->GetLabel(), "Visit Webiste");
            EXPECT_EQ(about->GetLink()->GetToolTipText(), wxString("Visit ") + CAboutDlg::kHomePage);
            EXPECT_TRUE(testutil::SaveScreenshot(about, "about-box"));
            testutil::ClickOn(about->GetLink());
            return true;
        },
        [&] { return !opened.empty(); },
        [&] {
            testutil::ClickOn(testutil::FindShown<CAboutDlg>()->FindWindow(wxID_OK));
            return true;
        },
    });
    CAboutDlg about(nullptr, [&](const std::string& address) {
        opened.push_back(address);
        return true;
    });
    EXPECT_EQ(about.ShowModal(), wxID_OK);
    ASSERT_TRUE(script.Done());
    EXPECT_EQ(opened, std::vector<std::string>{CAboutDlg::kHomePage});
}

}  // namespace
