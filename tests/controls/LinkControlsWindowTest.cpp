// The hover button and the hyperlink on the screen, driven with the pointer.
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/tooltip.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "controls/HoverButton.h"
#include "controls/HyperLink.h"
#include "tests/controls/ScreenPixels.h"
#include "tests/support/RecordingLogSink.h"
#include "tests/support/WxTestSupport.h"

namespace {

using controls::HoverImage;

class LinkControlsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_frame = new wxFrame(nullptr, wxID_ANY, "Links", wxPoint(60, 60), wxSize(320, 160));
        m_panel = new wxPanel(m_frame);
        // The white background lets the button's masked corner be checked against plain white.
        m_panel->SetBackgroundColour(*wxWHITE);
        m_frame->Show();
    }
    void TearDown() override {
        m_frame->Destroy();
        testutil::RunPendingEvents();
    }
    // Moves the real pointer and lets the events it causes run before the caller checks any state.
    void MoveTo(wxWindow* window, const wxPoint& point) {
        m_sim.MouseMove(window->ClientToScreen(point));
        testutil::RunPendingEvents();
    }

    wxFrame* m_frame = nullptr;
    wxPanel* m_panel = nullptr;
    wxUIActionSimulator m_sim;
};

// Whether the screen shows about colour at the button's middle.
bool ShowsAtMiddle(wxWindow* button, const wxColour& colour) {
    // Samples one pixel at (3, 8), allowing each channel to be off by under 24.
    const wxColour seen = testutil::ScreenPixel(button, 3, 8);
    return seen.IsOk() && std::abs(seen.Red() - colour.Red()) < 24 &&
           std::abs(seen.Green() - colour.Green()) < 24 && std::abs(seen.Blue() - colour.Blue()) < 24;
}

TEST_F(LinkControlsWindowTest, HoverButtonDrawsNormalHoveredAndPressedImages) {
    // Id 503 picks this button's events out of those reaching the panel.
    auto* button = new controls::CHoverButton(m_panel, 503, wxPoint(20, 20));
    ASSERT_TRUE(button->LoadStateImages());
    // An empty tip text removes the tool tip rather than setting an empty one.
    button->SetToolTipText("");
    EXPECT_EQ(button->GetToolTip(), nullptr);
    button->SetToolTipText("Clear Filter");
    ASSERT_NE(button->GetToolTip(), nullptr);
    EXPECT_EQ(button->GetToolTip()->GetTip(), "Clear Filter");
    int clicks = 0;
    // Button events travel up to the panel, where only those with the button's id are counted.
    m_panel->Bind(wxEVT_BUTTON, [&](wxCommandEvent& event) { clicks += event.GetId() == 503; });
    // The pointer starts away from the button, so it shows the normal image in grey.
    MoveTo(m_panel, wxPoint(200, 100));
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return ShowsAtMiddle(button, wxColour(128, 128, 128)); }));
    EXPECT_EQ(button->GetShownImage(), HoverImage::Normal);

    // Each look in its colour; the corner (masked) shows the panel.
    struct Step {
        const char* name;
        std::function<void()> act;
        HoverImage image;
        wxColour colour;
    };
    // Releasing over the button returns it to the hovered image. Together with the press, that
    // release makes the single click counted at the end.
    const Step steps[] = {
        {"hover-button-hovered", [&] { MoveTo(button, wxPoint(8, 8)); }, HoverImage::Hovered,
         wxColour(200, 40, 40)},
        {"hover-button-pressed", [&] { m_sim.MouseDown(); }, HoverImage::Pressed, wxColour(64, 64, 64)},
        {"hover-button-released", [&] { m_sim.MouseUp(); }, HoverImage::Hovered, wxColour(200, 40, 40)},
        {"hover-button-normal", [&] { MoveTo(m_panel, wxPoint(200, 100)); }, HoverImage::Normal,
         wxColour(128, 128, 128)},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        // Waits for the state first, then for the repaint to reach the screen, before the pixels
        // and the screenshot are taken.
        ASSERT_TRUE(testutil::RunEventsUntil([&] { return button->GetShownImage() == step.image; }));
        ASSERT_TRUE(testutil::RunEventsUntil([&] { return ShowsAtMiddle(button, step.colour); }));
        EXPECT_TRUE(ShowsAtMiddle(button, step.colour));
        const wxColour corner = testutil::ScreenPixel(button, 0, 0);
        EXPECT_EQ(corner, *wxWHITE) << "the mask shows the panel";
        EXPECT_TRUE(testutil::SaveScreenshot(m_frame, step.name));
    }
    EXPECT_EQ(clicks, 1);
}

// Whether any pixel of the link's text has about colour.
bool LinkShows(wxWindow* link, const wxColour& colour) {
    // Takes one screenshot and scans the whole client area, skipping points past the screen's
    // right or bottom edge. Each channel must be within 16.
    const wxImage screen = testutil::ScreenImage();
    const wxPoint origin = link->ClientToScreen(wxPoint(0, 0));
    const wxSize size = link->GetClientSize();
    for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x) {
            const int px = origin.x + x, py = origin.y + y;
            if (px >= screen.GetWidth() || py >= screen.GetHeight())
                continue;
            if (std::abs(screen.GetRed(px, py) - colour.Red()) < 16 &&
                std::abs(screen.GetGreen(px, py) - colour.Green()) < 16 &&
                std::abs(screen.GetBlue(px, py) - colour.Blue()) < 16)
                return true;
        }
    return false;
}

TEST_F(LinkControlsWindowTest, HyperLinkOpensItsAddressAndKeepsTheVisitedColour) {
    auto* link = new controls::CHyperLink(m_panel, 1017, "www.glimmora.example",
                                          "https://www.glimmora.example/", wxPoint(20, 60));
    std::vector<wxString> opened;
    // The opener replaces the real opening of the address, recording what it gets and reporting
    // success.
    link->SetOpener([&](const wxString& address) {
        opened.push_back(address);
        return true;
    });
    testutil::RunPendingEvents();
    // An unvisited link without the pointer over it is drawn in plain blue.
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return LinkShows(link, wxColour(0, 0, 255)); }));
    EXPECT_TRUE(testutil::SaveScreenshot(m_frame, "hyperlink"));

    MoveTo(link, wxPoint(10, link->GetClientSize().y / 2));
    // Hovering turns it red before the click.
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return LinkShows(link, wxColour(255, 0, 0)); }));
    m_sim.MouseClick();
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return !opened.empty(); }));
    // The opener receives the address, not the shown text.
    EXPECT_EQ(opened, std::vector<wxString>{"https://www.glimmora.example/"});

    MoveTo(m_panel, wxPoint(250, 130));
    // Once the pointer leaves, the visited colour has replaced the plain blue entirely.
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return LinkShows(link, wxColour(0x05, 0x22, 0x8F)); }));
    EXPECT_FALSE(LinkShows(link, wxColour(0, 0, 255)));
    EXPECT_TRUE(testutil::SaveScreenshot(m_frame, "hyperlink-visited"));
}

TEST_F(LinkControlsWindowTest, HyperLinkRefusesOtherAddressesAndCanNotifyItsParent) {
    auto* link = new controls::CHyperLink(m_panel, 1017, "local file", "file:///etc/passwd", wxPoint(20, 60));
    int opened = 0;
    link->SetOpener([&](const wxString&) { return ++opened, true; });
    testutil::ScopedLogCapture log;
    // The click event is sent straight to the link's handler, with no pointer involved.
    wxHyperlinkEvent click(link, link->GetId(), link->GetURL());
    link->GetEventHandler()->ProcessEvent(click);
    EXPECT_EQ(opened, 0);
    // A file address never reaches the opener. The refusal is logged, yet the link is still marked
    // visited.
    EXPECT_TRUE(log.Sink().Has({"hyperlink", "only http and https addresses are opened"}));
    EXPECT_TRUE(link->GetVisited());

    int commands = 0;
    m_panel->Bind(wxEVT_BUTTON, [&](wxCommandEvent& event) { commands += event.GetId() == 1017; });
    // With parent notification on, even an https address is not opened. The parent gets a button
    // event with the link's id instead.
    link->SetNotifyParent(true);
    link->SetURL("https://www.glimmora.example/");
    link->GetEventHandler()->ProcessEvent(click);
    EXPECT_EQ(commands, 1);
    EXPECT_EQ(opened, 0);
}

}  // namespace
