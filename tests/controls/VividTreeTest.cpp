// The gradient tree painted in a real window: its background, bands, icons and text, read back
// as pixels.
#include "controls/VividTree.h"

#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "controls/ExtendedMessageBox.h"
#include "tests/support/WxTestSupport.h"

namespace {

using controls::ColorRef;
using controls::ColorRefToWx;
using controls::VividBackground;

// Counts the times the whole tree is invalidated.
class SpyTree : public controls::VividTree {
public:
    using VividTree::VividTree;
    int invalidated = 0;

protected:
    void InvalidateAll() override {
        ++invalidated;
        VividTree::InvalidateAll();
    }
};

bool Near(const wxColour& a, const wxColour& b, int tolerance = 6) {
    return std::abs(a.Red() - b.Red()) <= tolerance && std::abs(a.Green() - b.Green()) <= tolerance &&
           std::abs(a.Blue() - b.Blue()) <= tolerance;
}

std::string Text(const wxColour& c) {
    return c.GetAsString(wxC2S_HTML_SYNTAX).ToStdString();
}

class VividTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_frame = new wxFrame(nullptr, wxID_ANY, "Gradient tree", wxPoint(30, 30), wxSize(320, 260));
        m_tree = new SpyTree(m_frame, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                             wxTR_HAS_BUTTONS | wxTR_HIDE_ROOT);
        m_tree->SetIndent(19);
        const wxTreeItemId root = m_tree->AddRoot("");
        m_session = m_tree->AppendItem(root, "site-a.test");
        m_tree->SetItemBold(m_session);
        m_folder = m_tree->AppendItem(m_session, "css");
        m_first = m_tree->AppendItem(m_folder, "layout.css");
        m_second = m_tree->AppendItem(m_folder, "Print.css");
        m_tree->ExpandAll();
        m_frame->Show();
        ASSERT_TRUE(testutil::RunEventsUntil([&] { return m_tree->IsShownOnScreen(); }));
        testutil::RunPendingEvents();
    }
    void TearDown() override {
        m_frame->Destroy();
        testutil::RunPendingEvents();
    }
    // The tree as its paint draws it.
    wxImage Render() {
        testutil::RunPendingEvents();
        const wxSize size = m_tree->GetClientSize();
        wxBitmap bitmap(size.x, size.y, 24);
        {
            wxMemoryDC dc(bitmap);
            m_tree->Draw(dc);
        }
        return bitmap.ConvertToImage();
    }
    static wxColour At(const wxImage& image, int x, int y) {
        return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
    }
    wxRect Row(const wxTreeItemId& item) {
        wxRect rect;
        EXPECT_TRUE(m_tree->GetBoundingRect(item, rect, true));
        return rect;
    }

    wxFrame* m_frame = nullptr;
    SpyTree* m_tree = nullptr;
    wxTreeItemId m_session, m_folder, m_first, m_second;
};

TEST_F(VividTreeTest, BackgroundGradientRunsAcrossOrDown) {
    controls::VividLook& look = m_tree->Look();
    look.backgroundColor1 = 0x00FFFFFF;
    look.backgroundColor2 = 0x00800000;  // dark blue
    const wxSize size = m_tree->GetClientSize();
    const int belowItems = size.y - 4;
    ASSERT_GT(belowItems, Row(m_second).GetBottom() + 4) << "room below the items";

    wxImage image = Render();
    const wxColour left = At(image, 1, belowItems), middle = At(image, size.x / 2, belowItems),
                   right = At(image, size.x - 2, belowItems);
    EXPECT_TRUE(Near(left, *wxWHITE, 10)) << Text(left);
    EXPECT_TRUE(Near(right, wxColour(0, 0, 0x80), 10)) << Text(right);
    EXPECT_TRUE(Near(middle, wxColour(0x80, 0x80, 0xC0), 12)) << Text(middle);
    // Top to bottom: one column shows the whole run, one row one colour.
    look.horizontalGradient = false;
    image = Render();
    EXPECT_TRUE(Near(At(image, size.x - 2, size.y - 1), wxColour(0, 0, 0x80), 10));
    EXPECT_TRUE(Near(At(image, 1, size.y - 1), At(image, size.x - 2, size.y - 1), 2));
    EXPECT_TRUE(Near(At(image, size.x / 2, size.y / 2), wxColour(0x80, 0x80, 0xC0), 12))
        << Text(At(image, size.x / 2, size.y / 2));
    // The bitmap mode, tiled or stretched; without a bitmap it is the gradient again.
    look.backgroundMode = VividBackground::kBitmap;
    image = Render();
    EXPECT_TRUE(Near(At(image, size.x - 2, size.y - 1), wxColour(0, 0, 0x80), 10));
    wxImage tile(8, 8);
    tile.SetRGB(wxRect(0, 0, 8, 8), 0x30, 0x60, 0x90);
    tile.SetRGB(wxRect(0, 0, 4, 8), 0x90, 0x30, 0x30);  // left half red, right half blue
    m_tree->SetBackgroundBitmap(wxBitmap(tile));
    for (bool tiled : {true, false}) {
        SCOPED_TRACE(tiled);
        look.tileBitmap = tiled;
        image = Render();
        EXPECT_TRUE(Near(At(image, 1, belowItems), wxColour(0x90, 0x30, 0x30), 2));
        // Tiled, the pattern repeats every 8 pixels; stretched, the right half is blue.
        EXPECT_TRUE(Near(At(image, tiled ? 17 : size.x - 3, belowItems),
                         tiled ? wxColour(0x90, 0x30, 0x30) : wxColour(0x30, 0x60, 0x90), 2));
        EXPECT_TRUE(Near(At(image, tiled ? 21 : size.x / 4, belowItems),
                         tiled ? wxColour(0x30, 0x60, 0x90) : wxColour(0x90, 0x30, 0x30), 2));
    }
    // The plain mode fills with the window's background colour.
    look.backgroundMode = VividBackground::kPlain;
    m_tree->SetBackgroundColour(wxColour(0x20, 0x90, 0x40));
    image = Render();
    EXPECT_TRUE(Near(At(image, size.x / 2, belowItems), wxColour(0x20, 0x90, 0x40), 0));
}

TEST_F(VividTreeTest, ItemsDrawTheirBandsIconsAndText) {
    controls::VividLook& look = m_tree->Look();
    look.backgroundColor1 = look.backgroundColor2 = 0x00FFFFFF;  // plain white behind
    look.rootColor1 = look.rootColor2 = 0x000000C0;              // red
    look.folderColor1 = look.folderColor2 = 0x0000C000;          // green
    look.selectedColor1 = look.selectedColor2 = 0x00C00000;      // blue
    look.leafText = 0x00000000;
    const int right = m_tree->GetClientSize().x - 2;

    wxImage image = Render();
    const wxRect session = Row(m_session), folder = Row(m_folder), first = Row(m_first);
    EXPECT_TRUE(Near(At(image, right, session.y + session.height / 2), wxColour(0xC0, 0, 0)));
    EXPECT_TRUE(Near(At(image, right, folder.y + folder.height / 2), wxColour(0, 0xC0, 0)));
    // Leaves have no band with their default colours: the background shows.
    EXPECT_TRUE(Near(At(image, right, first.y + first.height / 2), *wxWHITE));
    // The text is drawn: dark pixels inside the leaf's label.
    int dark = 0;
    for (int y = first.y; y <= first.GetBottom(); ++y)
        for (int x = first.x; x <= first.GetRight(); ++x)
            dark += At(image, x, y).Red() < 100;
    EXPECT_GT(dark, 10);
    // A folder icon left of the session's text: something that is not the band's red.
    int icon = 0;
    for (int y = session.y; y <= session.GetBottom(); ++y)
        for (int x = session.x - 18; x < session.x - 2; ++x)
            icon += x >= 0 && !Near(At(image, x, y), wxColour(0xC0, 0, 0), 20);
    EXPECT_GT(icon, 20);

    // The selected leaf's band shows when the selection is shown always (or with the focus).
    m_tree->SelectItem(m_first);
    m_tree->SetShowSelectionAlways(true);
    image = Render();
    EXPECT_TRUE(Near(At(image, right, first.y + first.height / 2), wxColour(0, 0, 0xC0)));
    const wxColour text = ColorRefToWx(look.selectedText);
    int selectedText = 0;
    for (int y = first.y; y <= first.GetBottom(); ++y)
        for (int x = first.x; x <= first.GetRight(); ++x)
            selectedText += Near(At(image, x, y), text, 40);
    EXPECT_GT(selectedText, 10);
    EXPECT_TRUE(testutil::SaveScreenshot(m_frame, "vivid-tree"));
}

TEST_F(VividTreeTest, ExpandingRepaintsTheWholeTreeExceptInThePlainMode) {
    m_tree->invalidated = 0;
    m_tree->Collapse(m_folder);
    EXPECT_GT(m_tree->invalidated, 0);
    m_tree->Look().backgroundMode = VividBackground::kPlain;
    m_tree->invalidated = 0;
    m_tree->Expand(m_folder);
    m_tree->Collapse(m_folder);
    EXPECT_EQ(0, m_tree->invalidated);
}

}  // namespace
