// The icon list box on the screen: its icons and texts, its selection by pointer and keys, and
// the selected entry with and without the theme.
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "controls/IconListBox.h"
#include "controls/model/IconListLayout.h"
#include "tests/controls/ScreenPixels.h"
#include "tests/support/WxTestSupport.h"

namespace {

using controls::CIconListBox;
using controls::IconListLayout;

// A solid 32 by 32 bitmap, so each entry's icon can be recognised on the screen by its colour
// alone.
wxBitmap Swatch(const wxColour& colour) {
    wxImage image(32, 32);
    image.SetRGB(wxRect(0, 0, 32, 32), colour.Red(), colour.Green(), colour.Blue());
    return wxBitmap(image);
}

// Each channel must differ by strictly less than the tolerance. An invalid colour on either side
// never matches.
bool Near(const wxColour& a, const wxColour& b, int tolerance = 24) {
    return a.IsOk() && b.IsOk() && std::abs(a.Red() - b.Red()) < tolerance &&
           std::abs(a.Green() - b.Green()) < tolerance && std::abs(a.Blue() - b.Blue()) < tolerance;
}

const wxColour kRed(220, 30, 30), kGreen(30, 170, 60), kBlue(40, 80, 220);

class IconListBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_frame = new wxFrame(nullptr, wxID_ANY, "Icon list", wxPoint(80, 80), wxSize(300, 220));
        auto* panel = new wxPanel(m_frame);
        // Tall enough for three entries plus 4 pixels, so every entry is on screen for the pixel
        // checks.
        m_list =
            new CIconListBox(panel, 1006, wxPoint(10, 10), wxSize(260, 3 * IconListLayout::kItemHeight + 4));
        // Added out of order: the list sorts them.
        m_list->AddItem("firefox", Swatch(kGreen), 1);
        // Each item's data equals its index after sorting (0, 1, 2), which the first test checks.
        m_list->AddItem("Chromium", Swatch(kBlue), 0);
        m_list->AddItem("Web", Swatch(kRed), 2);
        // Records the index carried by each selection event. Skip lets the list's own handling of
        // the event go on.
        m_list->Bind(wxEVT_LISTBOX, [this](wxCommandEvent& event) {
            m_selections.push_back(event.GetInt());
            event.Skip();
        });
        m_frame->Show();
        // Lets the frame show and paint before any test reads the screen.
        testutil::RunPendingEvents();
    }
    void TearDown() override {
        // Destroy is deferred, so pending events are run to delete the frame and its children
        // before the next test.
        m_frame->Destroy();
        testutil::RunPendingEvents();
    }
    // The entry's rectangle in the list's client area.
    wxRect ItemRect(int n) const { return m_list->GetItemRect(n); }
    // Whether some pixel of the entry's text area has the text colour.
    bool TextDrawn(int n) const {
        // One screen capture serves the whole scan, read at screen coordinates.
        const wxImage screen = testutil::ScreenImage();
        const wxRect item = ItemRect(n);
        const controls::IconListRect text =
            IconListLayout::TextRect({item.x, item.y, item.width, item.height});
        const wxColour ink = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT);
        // Rows run from the text rectangle's top down to the entry's bottom. Any pixel within 40
        // of the button text colour counts as drawn text.
        for (int y = text.y; y < item.GetBottom(); ++y)
            for (int x = text.x; x < text.x + text.width; ++x) {
                const wxPoint at = m_list->ClientToScreen(wxPoint(x, y));
                if (Near(wxColour(screen.GetRed(at.x, at.y), screen.GetGreen(at.x, at.y),
                                  screen.GetBlue(at.x, at.y)),
                         ink, 40))
                    return true;
            }
        return false;
    }
    // The entry's background at its right end, where no text reaches.
    wxColour Background(int n) const {
        const wxRect item = ItemRect(n);
        return testutil::ScreenPixel(m_list, item.GetRight() - 4, item.y + 4);
    }

    wxFrame* m_frame = nullptr;
    CIconListBox* m_list = nullptr;
    std::vector<int> m_selections;
};

TEST_F(IconListBoxTest, DrawsEachEntrysIconAndTextInSortedOrder) {
    ASSERT_EQ(m_list->GetItemCount(), 3u);
    // Sorting ignores case, so the lower-case text lands second.
    const wxString texts[] = {"Chromium", "firefox", "Web"};
    const std::intptr_t data[] = {0, 1, 2};
    const wxColour icons[] = {kBlue, kGreen, kRed};
    const wxColour window = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
    // Before any selection the last selected index is -1.
    EXPECT_EQ(m_list->GetLastSelected(), -1);
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(m_list->GetItem(n).text, texts[n]);
        EXPECT_EQ(m_list->GetItem(n).data, data[n]);
        EXPECT_EQ(ItemRect(n).height, IconListLayout::kItemHeight);
        const wxRect item = ItemRect(n);
        // The icon from (2, 2) of the entry; the column left of it and the gap below it are the window's.
        ASSERT_TRUE(testutil::RunEventsUntil(
            [&] { return Near(testutil::ScreenPixel(m_list, item.x + 2, item.y + 2), icons[n]); }));
        // A 32-pixel icon placed at (2, 2) ends at (33, 33), so this is its last pixel. x 35 and y
        // 36 lie in the gaps beside and below it.
        EXPECT_TRUE(Near(testutil::ScreenPixel(m_list, item.x + 33, item.y + 33), icons[n]));
        EXPECT_TRUE(Near(testutil::ScreenPixel(m_list, item.x + 35, item.y + 20), window));
        EXPECT_TRUE(Near(testutil::ScreenPixel(m_list, item.x + 20, item.y + 36), window));
        EXPECT_TRUE(Near(Background(n), window));
        EXPECT_TRUE(TextDrawn(n));
    }
    EXPECT_TRUE(testutil::SaveScreenshot(m_frame, "icon-list-box"));
}

// The click at x 60 of the second entry lands right of its icon. The selection fires one event
// carrying index 1.
TEST_F(IconListBoxTest, SelectsByPointerAndKeysAndShowsTheSelection) {
    const wxColour window = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
    wxUIActionSimulator simulator;
    const wxRect second = ItemRect(1);
    simulator.MouseMove(m_list->ClientToScreen(wxPoint(second.x + 60, second.y + 20)));
    testutil::RunPendingEvents();
    simulator.MouseClick();
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return m_list->GetSelection() == 1; }));
    EXPECT_EQ(m_list->GetLastSelected(), 1);
    EXPECT_EQ(m_selections, std::vector<int>{1});
    // The theme's selection behind the entry, the icon and text still over it.
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return !Near(Background(1), window, 8); }));
    EXPECT_TRUE(Near(Background(0), window));
    EXPECT_TRUE(Near(testutil::ScreenPixel(m_list, second.x + 10, second.y + 10), kGreen));
    EXPECT_TRUE(testutil::SaveScreenshot(m_frame, "icon-list-box-selected"));

    testutil::FocusOn(m_list);
    struct Step {
        int key;
        int selected;
    };
    // The second Down at the last entry leaves the selection at 2 and fires no event. That is why
    // six selections record only five indexes.
    const Step steps[] = {{WXK_DOWN, 2}, {WXK_DOWN, 2}, {WXK_HOME, 0}, {WXK_END, 2}, {WXK_UP, 1}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.key);
        testutil::PressKey(step.key);
        ASSERT_TRUE(testutil::RunEventsUntil([&] { return m_list->GetSelection() == step.selected; }));
        EXPECT_EQ(m_list->GetLastSelected(), step.selected);
    }
    EXPECT_EQ(m_selections, (std::vector<int>{1, 2, 0, 2, 1}));
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return !Near(Background(1), window, 8); }));
    EXPECT_TRUE(Near(Background(2), window));

    // Without the theme the selected entry keeps the window's colour behind its icon and text.
    m_list->SetThemed(false);
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return Near(Background(1), window, 8); }));
    EXPECT_TRUE(Near(testutil::ScreenPixel(m_list, second.x + 10, second.y + 10), kGreen));
    EXPECT_TRUE(TextDrawn(1));
    EXPECT_TRUE(testutil::SaveScreenshot(m_frame, "icon-list-box-unthemed"));
}

TEST_F(IconListBoxTest, KeepsTheSelectedEntryWhenAnotherIsAddedBeforeIt) {
    // Selects the entry at index 1.
    m_list->SetSelection(1);
    // AddItem returns where the new text was sorted in. The new text sorts first and pushes the
    // selected entry from 1 to 2, and the selection follows it.
    EXPECT_EQ(m_list->AddItem("Brave", Swatch(*wxBLACK), 3), 0);
    EXPECT_EQ(m_list->GetSelection(), 2);
    EXPECT_EQ(m_list->GetItem(2).text, "firefox");
    // A 300-character text is cut to 255 characters and, with 'x' sorting after every other text,
    // lands last at index 4. An empty bitmap is accepted.
    EXPECT_EQ(m_list->AddItem(wxString('x', 300), wxBitmap(), 4), 4);
    EXPECT_EQ(m_list->GetItem(4).text.length(), 255u);
    EXPECT_EQ(m_list->GetSelection(), 2);
}

}  // namespace
