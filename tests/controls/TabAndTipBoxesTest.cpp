// Tab pages that may refuse a change of tab, and the tip boxes' tips, in real windows.
#include <wx/frame.h>
#include <wx/notebook.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/tooltip.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include "controls/TabPage.h"
#include "controls/TipBoxes.h"
#include "tests/controls/ScreenPixels.h"
#include "tests/support/WxTestSupport.h"

namespace {

// A page whose answers the test sets, counting the questions.
class ScriptedPage : public controls::CTabPage {
public:
    using CTabPage::CTabPage;
    // Answers given to the tab guard. asked counts both questions on this page, and tests reset it
    // before each case.
    bool leave = true;
    bool enter = true;
    int asked = 0;
    // The comma operator counts the question first and then returns the scripted answer.
    bool OnPageLeaving() override { return ++asked, leave; }
    bool OnPageEntering() override { return ++asked, enter; }
};

class TabAndTipBoxesTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_frame = new wxFrame(nullptr, wxID_ANY, "Tabs", wxPoint(40, 40), wxSize(360, 240));
        m_frame->Show();
    }
    void TearDown() override {
        m_frame->Destroy();
        // Runs the frame's pending destruction before the next test builds its own frame.
        testutil::RunPendingEvents();
    }
    wxFrame* m_frame = nullptr;
};

TEST_F(TabAndTipBoxesTest, APageThatRefusesKeepsItsTab) {
    auto* book = new wxNotebook(m_frame, wxID_ANY);
    auto* files = new ScriptedPage(book);
    auto* editor = new ScriptedPage(book);
    auto* plain = new controls::CTabPage(book);
    book->AddPage(files, "Files");
    book->AddPage(editor, "Editor");
    book->AddPage(plain, "Other");
    // Book changes are guarded from here on, so the leaving and entering pages are asked before a
    // change.
    controls::GuardTabChanges(*book);
    m_frame->SendSizeEvent();  // the frame was shown before its child: fill it now
    testutil::RunPendingEvents();

    struct Case {
        bool leave, enter;
        int to;
        int kept;
        int asked;  // of both pages
    };
    // Each case moves from Files (0) to Editor (1); kept is the selection expected afterwards. The
    // leaving page is asked first, so a refusal there means asked is 1.
    const Case cases[] = {
        {false, true, 1, 0, 1},  // the page left refuses: the page entered is not asked
        {true, false, 1, 0, 2},  // the page entered refuses
        {true, true, 1, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(&c - cases));
        files->leave = c.leave;
        editor->enter = c.enter;
        // Counts restart at zero so each case sees only its own questions.
        files->asked = editor->asked = 0;
        book->SetSelection(static_cast<size_t>(c.to));
        // First wait for the expected selection, then run events again so that no later event can
        // still change it before the check.
        EXPECT_TRUE(testutil::RunEventsUntil([&] { return book->GetSelection() == c.kept; }));
        testutil::RunPendingEvents();
        EXPECT_EQ(book->GetSelection(), c.kept);
        EXPECT_EQ(files->asked + editor->asked, c.asked);
    }
    // A page that does not override the questions can always be left and entered.
    for (int to : {2, 1}) {
        book->SetSelection(static_cast<size_t>(to));
        testutil::RunPendingEvents();
        EXPECT_EQ(book->GetSelection(), to);
    }
    EXPECT_TRUE(testutil::SaveScreenshot(m_frame, "tab-page"));
}

TEST_F(TabAndTipBoxesTest, TipBoxesShowTipsForLongItemsOnly) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* combo = new controls::CXTipComboBox(m_frame, wxID_ANY, wxDefaultPosition, wxSize(140, -1));
    auto* list = new controls::CXTipListBox(m_frame, wxID_ANY, wxDefaultPosition, wxSize(140, 120));
    sizer->Add(combo, 0, wxALL, 8);
    sizer->Add(list, 0, wxALL, 8);
    m_frame->SetSizer(sizer);
    m_frame->Layout();
    const wxString shortText = "index.html";
    const wxString longText = "http://localhost:8080/a/rather/long/path/to/the/page.html";
    // Only the combo is filled in this loop; the list is filled below.
    for (controls::CXTipComboBox* box : {combo}) {
        box->Append(shortText);
        box->Append(longText);
    }
    list->Append(shortText);
    list->Append(longText);
    testutil::RunPendingEvents();

    const wxSize client = combo->GetClientSize();
    // onText is 10 pixels in from the left, over the text, while onButton is 4 pixels from the
    // right edge, over the drop button.
    const wxPoint onText(10, client.y / 2);
    const wxPoint onButton(client.x - 4, client.y / 2);
    combo->SetSelection(0);
    // Asking for a tip also sets or clears the control's wxToolTip, as the checks below show.
    combo->PointerAt(onText);
    EXPECT_EQ(combo->ShownTip(), "");
    combo->SetSelection(1);
    combo->PointerAt(onText);
    // Only an entry wider than the box gets a tip, and the tip holds the full text.
    EXPECT_EQ(combo->ShownTip(), longText);
    ASSERT_NE(combo->GetToolTip(), nullptr);
    EXPECT_EQ(combo->GetToolTip()->GetTip(), longText);
    combo->PointerAt(onButton);
    EXPECT_EQ(combo->ShownTip(), "");
    // Over the button, both the shown tip and the wxToolTip are cleared.
    EXPECT_EQ(combo->GetToolTip(), nullptr);

    const wxRect first = list->GetClientRect();
    const int itemHeight = list->GetCharHeight();
    // Half a character height down is taken to be inside item 0, once the list has laid its items
    // out.
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return list->HitTest(wxPoint(10, itemHeight / 2)) == 0; }))
        << "list items are laid out";
    list->PointerAt(wxPoint(10, itemHeight / 2));
    EXPECT_EQ(list->ShownTip(), "");
    // Finds the first y whose hit test is item 1, or -1 if none is found in the client height.
    const int second = [&] {
        for (int y = 0; y < first.height; ++y)
            if (list->HitTest(wxPoint(10, y)) == 1)
                return y;
        return -1;
    }();
    ASSERT_GE(second, 0);
    list->PointerAt(wxPoint(10, second));
    EXPECT_EQ(list->ShownTip(), longText);
    ASSERT_NE(list->GetTipWindow(), nullptr);
    EXPECT_TRUE(list->GetTipWindow()->IsShown());
    // x = -5 is outside the list; the tip window is hidden but kept.
    list->PointerAt(wxPoint(-5, second));
    EXPECT_EQ(list->ShownTip(), "");
    EXPECT_FALSE(list->GetTipWindow()->IsShown());
    EXPECT_TRUE(testutil::SaveScreenshot(m_frame, "tip-boxes"));
}

// The y of the middle of item of list, -1 when it is not found.
int RowOf(wxListBox* list, int item) {
    // The middle of the run of rows that hit the item; if rows 17 to 33 do, the result is 25.
    int first = -1, last = -1;
    for (int y = 0; y < list->GetClientSize().y; ++y)
        if (list->HitTest(wxPoint(10, y)) == item) {
            first = first < 0 ? y : first;
            last = y;
        }
    return first < 0 ? -1 : (first + last) / 2;
}

TEST_F(TabAndTipBoxesTest, TheOpenListOfTheComboShowsTipsForCutEntriesAndChoosesOne) {
    auto* combo = new controls::CXTipComboBox(m_frame, wxID_ANY, wxPoint(8, 8), wxSize(140, -1));
    const wxString shortText = "index.html";
    const wxString longText = "http://localhost:8080/a/rather/long/path/to/the/page.html";
    combo->Append(shortText);
    combo->Append(longText);
    combo->SetSelection(0);
    std::vector<int> chosen;
    combo->Bind(wxEVT_CHOICE, [&](wxCommandEvent& event) { chosen.push_back(event.GetSelection()); });
    testutil::RunPendingEvents();

    combo->Popup();
    // The popup's list is a CXTipListBox, so it shows tips just as the plain list above did.
    controls::CXTipListBox* list = combo->GetList();
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return combo->IsPopupShown() && list->IsShownOnScreen(); }));
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return RowOf(list, 1) >= 0; })) << "the list is laid out";
    // The popup list may be at most 2 pixels wider than the combo itself.
    EXPECT_LE(list->GetSize().x, combo->GetSize().x + 2) << "the list is as wide as the box";

    // The real pointer over the entries of the open list.
    wxUIActionSimulator sim;
    sim.MouseMove(list->ClientToScreen(wxPoint(10, RowOf(list, 1))));
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return list->ShownTip() == longText; }));
    // The tip stands over the entry, from its left edge, in the highlight colours, wider than the
    // list.
    wxWindow* tip = list->GetTipWindow();
    ASSERT_NE(tip, nullptr);
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return tip->IsShownOnScreen(); }));
    const wxRect tipRect = tip->GetScreenRect();
    EXPECT_EQ(tipRect.x, list->ClientToScreen(wxPoint(0, 0)).x);
    EXPECT_LE(tipRect.y, list->ClientToScreen(wxPoint(0, RowOf(list, 1))).y);
    EXPECT_GT(tipRect.GetBottom(), list->ClientToScreen(wxPoint(0, RowOf(list, 1))).y);
    EXPECT_GT(tipRect.width, list->GetClientSize().x);
    const wxColour highlight = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
    EXPECT_TRUE(testutil::RunEventsUntil([&] {
        const wxImage screen = testutil::ScreenImage();
        // Reading from the screen grab includes the tip window's own pixels. Its bottom-right
        // pixel must match the highlight colour.
        const wxPoint corner = tipRect.GetBottomRight();
        return screen.IsOk() &&
               wxColour(screen.GetRed(corner.x, corner.y), screen.GetGreen(corner.x, corner.y),
                        screen.GetBlue(corner.x, corner.y)) == highlight;
    }));
    // The frame's rectangle is cropped from the screen grab, so the popup and tip show if they lie
    // over it.
    EXPECT_TRUE(testutil::ScreenImage()
                    .GetSubImage(m_frame->GetScreenRect())
                    .SaveFile(GLIMMORA_BINARY_DIR "/screenshots/tip-combo-open-list.png", wxBITMAP_TYPE_PNG));
    sim.MouseMove(list->ClientToScreen(wxPoint(10, RowOf(list, 0))));
    // Moving onto the short entry clears the tip and hides its window.
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return list->ShownTip().empty() && !tip->IsShown(); }));

    // A click on the long entry chooses it and closes the list.
    sim.MouseMove(list->ClientToScreen(wxPoint(10, RowOf(list, 1))));
    // Events run so that the move is handled before the click lands.
    testutil::RunPendingEvents();
    sim.MouseClick();
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return !chosen.empty() && !combo->IsPopupShown(); }));
    // Exactly one wxEVT_CHOICE with selection 1 must result from the click.
    EXPECT_EQ(chosen, std::vector<int>{1});
    EXPECT_EQ(combo->GetStringSelection(), longText);
    EXPECT_EQ(combo->GetValue(), longText);
    EXPECT_TRUE(testutil::SaveScreenshot(m_frame, "tip-combo-chosen"));
}

}  // namespace
