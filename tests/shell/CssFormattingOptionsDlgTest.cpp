/*
 * Drives the formatting dialog through a fake host. The dialog takes its starting flags from the
 * host, sets its controls from them, recomputes the flags and the preview on each click, and on OK
 * writes the flags back and saves once; Cancel leaves the host alone. Because clicks are handled
 * by the event loop, the script alternates a step that waits for GetFlags to reach a value with a
 * step that checks and clicks.
 */
#include "shell/dialogs/CssFormattingOptionsDlg.h"

#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "shell/dialogs/CssEditor.h"
#include "tests/shell/FakeHosts.h"
#include "tests/support/WxTestSupport.h"

namespace {

using Model = CCssFormattingOptionsModel;
using testutil::UiScript;

CCssFormattingOptionsDlg* Dialog() {
    return testutil::FindShown<CCssFormattingOptionsDlg>();
}

// The preview shows the sample as the writer writes it with the dialog's flags.
void ExpectPreview(int32_t flags) {
    // The expected text passes null for the catalog and colour list, which is what
    // FakeFormattingHost returns for them.
    EXPECT_EQ(Dialog()->GetFlags(), flags);
    EXPECT_EQ(Dialog()->GetPreview()->GetText().utf8_string(), Model::PreviewText(flags, nullptr, nullptr))
        << flags;
}

TEST(CssFormattingOptionsDlgTest, PreviewFollowsTheControlsAndOkStoresTheirFlags) {
    shelltest::FakeFormattingHost host;
    host.flags = 0x3D;  // strip comments has no control
    UiScript script({
        [&] { return Dialog() != nullptr; },
        [&] {
            // The dialog starts at 0x39, not the host's 0x3D, because the 0x04 bit has no control
            // and is dropped when the controls are built.
            EXPECT_TRUE(Dialog()->GetCompression(Model::kNoCompression)->GetValue());
            // Each check box must be ticked exactly when its bit, taken from CheckBit, is set in
            // 0x39.
            for (int i = 0; i < Model::kCheckCount; ++i)
                EXPECT_EQ(Dialog()->GetCheck(i)->GetValue(), (0x39 & Model::CheckBit(i)) != 0) << i;
            ExpectPreview(0x39);
            // Coloured by the CSS lexer.
            CCssEditor* preview = Dialog()->GetPreview();
            EXPECT_EQ(preview->GetLexer(), wxSTC_LEX_CSS);
            EXPECT_EQ(preview->StyleGetForeground(wxSTC_CSS_COMMENT), wxColour(0x36, 0x94, 0x00));
            EXPECT_TRUE(preview->StyleGetBold(wxSTC_CSS_DOUBLESTRING));
            const int comment = preview->GetText().Find("/*");
            EXPECT_GE(comment, 0);
            // std::max keeps a failed Find, which gives -1, from reaching GetStyleAt as a negative
            // position; EXPECT_GE has already reported that failure.
            EXPECT_EQ(preview->GetStyleAt(std::max(comment, 0)), wxSTC_CSS_COMMENT);
            // A property name the lexer has no keyword list for.
            EXPECT_EQ(preview->GetStyleAt(preview->GetText().Find("color")), wxSTC_CSS_UNKNOWN_IDENTIFIER);
            // The whole sample shows at the start, down to its last line.
            int lines = preview->GetLineCount();
            // A trailing newline leaves an empty last line that needs no room on screen.
            if (preview->GetLineLength(lines - 1) == 0)
                --lines;
            EXPECT_GE(preview->LinesOnScreen(), lines);
            EXPECT_EQ(preview->GetFirstVisibleLine(), 0);
            EXPECT_TRUE(testutil::SaveScreenshot(Dialog(), "css-formatting-dialog"));
            testutil::ClickOn(Dialog()->GetCheck(0));  // "Selector On New Line"
            return true;
        },
        [&] { return Dialog()->GetFlags() == 0x3B; },
        [&] {
            // Ticking the first check box adds 0x02: 0x39 | 0x02 = 0x3B.
            ExpectPreview(0x3B);
            // Readable compression drops every check-box bit and leaves 0x40 alone.
            testutil::ClickOn(Dialog()->GetCompression(Model::kReadableCompression));
            return true;
        },
        [&] { return Dialog()->GetFlags() == 0x40; },
        [&] {
            ExpectPreview(0x40);
            // High compression sets both compression bits: 0x40 | 0x80 = 0xC0.
            testutil::ClickOn(Dialog()->GetCompression(Model::kHighCompression));
            return true;
        },
        [&] { return Dialog()->GetFlags() == 0xC0; },
        [&] {
            ExpectPreview(0xC0);
            // Under compression every check box is disabled.
            for (int i = 0; i < Model::kCheckCount; ++i)
                EXPECT_FALSE(Dialog()->GetCheck(i)->IsEnabled()) << i;
            // The one long line scrolls sideways to its end.
            CCssEditor* preview = Dialog()->GetPreview();
            EXPECT_EQ(preview->GetLineCount(), 1);
            // A horizontal scroll range wider than the client area means the single line does not
            // fit and can be scrolled.
            EXPECT_GT(preview->GetScrollRange(wxHORIZONTAL), preview->GetClientSize().x);
            EXPECT_TRUE(testutil::SaveScreenshot(Dialog(), "css-formatting-dialog-compressed"));
            testutil::ClickOn(Dialog()->FindWindow(wxID_OK));
            return true;
        },
    });
    CCssFormattingOptionsDlg dialog(host);
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    ASSERT_TRUE(script.Done());
    // OK stores the final flags in the host and saves exactly once.
    EXPECT_EQ(host.flags, 0xC0);
    EXPECT_EQ(host.saves, 1);
}

TEST(CssFormattingOptionsDlgTest, CancelChangesNothing) {
    shelltest::FakeFormattingHost host;
    host.flags = 0x3D;
    UiScript script({
        [&] { return Dialog() != nullptr; },
        [&] {
            testutil::ClickOn(Dialog()->FindWindow(wxID_CANCEL));
            return true;
        },
    });
    CCssFormattingOptionsDlg dialog(host);
    EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);
    // After Cancel the host keeps its flags and no save is made.
    EXPECT_EQ(host.flags, 0x3D);
    EXPECT_EQ(host.saves, 0);
}

}  // namespace
