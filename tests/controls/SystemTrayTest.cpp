// The notification-area icon against a real notification area (trayer) and a real notification
// service (dunst on a session bus of the test's own), under the test's X server.
#include "controls/SystemTray.h"

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/taskbar.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <sstream>
#include <thread>

#include "tests/controls/ScreenPixels.h"
#include "tests/support/DesktopPeers.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WxTestSupport.h"

namespace {

// The toolkit takes menu ids below 0x7FFF.
constexpr int kShow = 2774;
constexpr int kHide = 2785;
constexpr int kExit = 2665;

// A tray with the main window's menu, which notes when its menu is adjusted.
class TestTray : public controls::CSystemTray {
public:
    // Counts CustomizeMenu calls, so tests can tell that the menu was adjusted before it was shown
    // or exported.
    int customized = 0;
    void CustomizeMenu(wxMenu&) override { ++customized; }

protected:
    std::unique_ptr<wxMenu> LoadMenu() override {
        auto menu = std::make_unique<wxMenu>();
        // Show is appended first, so it is item 0, which the default-by-position click runs.
        menu->Append(kShow, "&Show");
        menu->Append(kHide, "&Hide in Tray");
        menu->AppendSeparator();
        menu->Append(kExit, "E&xit");
        return menu;
    }
};

// The window that gets the tray's commands.
class TargetFrame : public wxFrame {
public:
    // Every menu command the frame receives, in the order received; tests compare it against the
    // ids above.
    std::vector<int> commands;
    TargetFrame() : wxFrame(nullptr, wxID_ANY, "Glimmora", wxPoint(40, 40), wxSize(300, 200)) {
        Bind(wxEVT_MENU, [this](wxCommandEvent& event) { commands.push_back(event.GetId()); });
    }
};

wxBitmapBundle TestIcon() {
    // 22x22 red with a white 10x10 square covering pixels 6 to 15; pixel (1, 1) is red and (11,
    // 11) is white, which the D-Bus image checks read back.
    wxBitmap bitmap(22, 22, 24);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxRED_BRUSH);
    dc.Clear();
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawRectangle(6, 6, 10, 10);
    dc.SelectObject(wxNullBitmap);
    return wxBitmapBundle(bitmap);
}

// The X windows of the icons docked in the notification area.
std::vector<std::string> IconWindows() {
    std::vector<std::string> found;
    // Candidate windows are found by their exact class name and then filtered by size.
    std::istringstream ids(testutil::ProgramOutput(
        {"xdotool", "search", "--onlyvisible", "--classname", "^glimmora-desktop-test$"}));
    std::string id;
    while (ids >> id) {
        const std::string geometry = testutil::ProgramOutput({"xdotool", "getwindowgeometry", id});
        const auto at = geometry.find("Geometry: ");
        if (at == std::string::npos)
            continue;
        int width = 0, height = 0;
        // The offset of 10 skips the ten characters of "Geometry: " to reach "WxH".
        if (std::sscanf(geometry.c_str() + at + 10, "%dx%d", &width, &height) != 2)
            continue;
        // Only windows between 11 and 64 pixels in each dimension count as docked icons, so larger
        // windows of the same class are skipped.
        if (width > 10 && width <= 64 && height > 10 && height <= 64)
            found.push_back(id);
    }
    return found;
}

// The first of them, "" when there is none.
std::string IconWindow() {
    const std::vector<std::string> all = IconWindows();
    return all.empty() ? std::string() : all.front();
}

bool WaitForIcon() {
    // Events keep running while polling, so the tray can react to the area's docking messages.
    return testutil::RunEventsUntil([] { return !IconWindow().empty(); });
}

// Runs xdotool with args while the user-interface thread goes on.
std::unique_ptr<testutil::ChildProcess> Xdotool(std::vector<std::string> args) {
    // The program name goes first as argv[0]. Its output is discarded, and it is looked up on
    // PATH.
    args.insert(args.begin(), "xdotool");
    testutil::ChildOptions options;
    options.searchPath = true;
    options.outputFile = "/dev/null";
    return std::make_unique<testutil::ChildProcess>(args, options);
}

void ScreenshotOfScreen(const std::string& name) {
    const std::string folder = std::string(GLIMMORA_BINARY_DIR) + "/screenshots";
    ::mkdir(folder.c_str(), 0755);
    EXPECT_TRUE(testutil::ScreenImage().SaveFile(folder + "/" + name + ".png", wxBITMAP_TYPE_PNG));
}

// Whether the test icon's red shows on the screen inside the X window id.
bool IconDrawn(const std::string& id) {
    const std::string geometry = testutil::ProgramOutput({"xdotool", "getwindowgeometry", id});
    const auto at = geometry.find("Position: ");
    int x = 0, y = 0, width = 0, height = 0;
    // Offset 10 also skips "Position: " before the "x,y" pair.
    if (at == std::string::npos || std::sscanf(geometry.c_str() + at + 10, "%d,%d", &x, &y) != 2)
        return false;
    const auto sizeAt = geometry.find("Geometry: ");
    if (sizeAt == std::string::npos ||
        std::sscanf(geometry.c_str() + sizeAt + 10, "%dx%d", &width, &height) != 2)
        return false;
    const wxImage screen = testutil::ScreenImage();
    // Any one strongly red pixel (red above 200, green and blue below 60) inside the window's
    // rectangle counts. Points past the screen's right or bottom edge are skipped.
    for (int dy = 0; dy < height; ++dy)
        for (int dx = 0; dx < width; ++dx) {
            const int px = x + dx, py = y + dy;
            if (px < screen.GetWidth() && py < screen.GetHeight() && screen.GetRed(px, py) > 200 &&
                screen.GetGreen(px, py) < 60 && screen.GetBlue(px, py) < 60)
                return true;
        }
    return false;
}

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";

// The ARGB bytes of the pixel at x, y of the item's image of the given size; empty when it has
// none of that size.
std::vector<uint8_t> PixelOf(GVariant* pixmaps, int size, int x, int y) {
    // Walks the array of (width, height, bytes) images. It keeps a pixel only from an image of
    // exactly size x size with 4 bytes per pixel, so 22x22 needs 1936 bytes. The pixel's offset is
    // (y * width + x) * 4, so (1, 1) in a 22-wide image starts at byte 92. If several images
    // match, the last one wins.
    GVariantIter iter;
    g_variant_iter_init(&iter, pixmaps);
    gint32 width = 0, height = 0;
    GVariant* bytes = nullptr;
    std::vector<uint8_t> pixel;
    while (g_variant_iter_next(&iter, "(ii@ay)", &width, &height, &bytes)) {
        gsize count = 0;
        const auto* data = static_cast<const uint8_t*>(g_variant_get_fixed_array(bytes, &count, 1));
        if (width == size && height == size && count == static_cast<gsize>(width * height * 4)) {
            const uint8_t* at = data + (y * width + x) * 4;
            pixel.assign(at, at + 4);
        }
        // Each @ay child is a new reference from g_variant_iter_next and is released here, whether
        // it matched or not.
        g_variant_unref(bytes);
    }
    return pixel;
}

class SystemTrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_frame = new TargetFrame;
        m_frame->Show();
        // The frame becomes the app's top window; the tests expect the tray's commands to arrive
        // in its commands list.
        wxTheApp->SetTopWindow(m_frame);
    }
    void TearDown() override {
        // The tray is destroyed first, while the frame and the notification area it was shown in
        // still exist. Events then run so the frame's destruction completes before the area stops.
        m_tray.reset();
        m_frame->Destroy();
        testutil::RunPendingEvents();
        m_area.Stop();
    }

    testutil::TrayArea m_area;
    TargetFrame* m_frame = nullptr;
    // Each test gets a new tray; the area is not started until a test calls Start.
    std::unique_ptr<TestTray> m_tray = std::make_unique<TestTray>();
};

TEST_F(SystemTrayTest, IconDocksAndItsClicksRunTheDefaultCommandAndTheMenu) {
    ASSERT_TRUE(m_area.Start());
    EXPECT_TRUE(m_tray->Create(TestIcon()));
    EXPECT_TRUE(m_tray->SetTooltipText("Glimmora\nServer In-Active"));
    ASSERT_TRUE(WaitForIcon());
    EXPECT_TRUE(m_tray->IsVisible());
    // Waits until the icon's red is actually on screen, not only until its window exists.
    ASSERT_TRUE(testutil::RunEventsUntil([] { return IconDrawn(IconWindow()); }));
    ScreenshotOfScreen("system-tray");

    // Item 0 by position, then the command chosen as default.
    auto click = Xdotool({"mousemove", "--window", IconWindow(), "11", "11", "click", "1"});
    ASSERT_TRUE(testutil::RunEventsUntil([this] { return !m_frame->commands.empty(); }));
    // With no default chosen, item 0 by position is Show.
    EXPECT_EQ(m_frame->commands, std::vector<int>{kShow});
    EXPECT_TRUE(m_tray->SetMenuDefaultItem(kHide));
    click = Xdotool({"mousemove", "--window", IconWindow(), "11", "11", "click", "1"});
    ASSERT_TRUE(testutil::RunEventsUntil([this] { return m_frame->commands.size() == 2; }));
    EXPECT_EQ(m_frame->commands.back(), kHide);

    // The right button opens the menu (adjusted first); keys pick its second item.
    std::unique_ptr<testutil::ChildProcess> keys;
    const std::string icon = IconWindow();
    // The steps run in order, and a step that returns false is retried. The keys are sent only
    // once CustomizeMenu has run, meaning the menu is being opened, so they reach the menu and not
    // the desktop.
    testutil::UiScript script({[&] {
                                   click = Xdotool({"mousemove", "--window", icon, "11", "11", "click", "3"});
                                   return true;
                               },
                               [&] {
                                   if (m_tray->customized == 0)
                                       return false;
                                   // Two Downs then Return are expected to land on Hide in Tray,
                                   // the second item.
                                   keys = Xdotool({"key", "Down", "Down", "Return"});
                                   return true;
                               }},
                              200);
    ASSERT_TRUE(testutil::RunEventsUntil([this] { return m_frame->commands.size() == 3; }));
    // A single opening adjusts the menu exactly once.
    EXPECT_EQ(m_tray->customized, 1);
    EXPECT_EQ(m_frame->commands.back(), kHide);
}

TEST_F(SystemTrayTest, WhereAWatcherRunsTheIconIsAStatusNotifierItemAndAnXEmbedIconWhereNone) {
    // A desktop with both kinds of notification area, as some have.
    testutil::SessionBus bus;
    ASSERT_TRUE(bus.Start());
    testutil::TrayWatcher watcher;
    ASSERT_TRUE(watcher.Start(bus.Address()));
    ASSERT_TRUE(m_area.Start());
    ASSERT_TRUE(m_tray->Create(TestIcon()));
    // The tooltip has a second line with markup characters, to check how they are exported.
    EXPECT_TRUE(m_tray->SetTooltipText("Glimmora\nServer <In-Active> & more"));
    ASSERT_TRUE(
        testutil::RunEventsUntil([&] { return watcher.Items().size() == 1 && m_tray->IsShownByHost(); }));
    const std::string item = watcher.Items().front();

    // The image: red with a white square; the tooltip's first line is its title.
    testutil::Variant pixmaps = watcher.Property(item, kItemPath, kItemInterface, "IconPixmap");
    ASSERT_TRUE(pixmaps);
    // Bytes are ARGB: pixel (1, 1) is opaque red and (11, 11) is opaque white, as drawn by
    // TestIcon.
    EXPECT_EQ(PixelOf(pixmaps.get(), 22, 1, 1), (std::vector<uint8_t>{255, 255, 0, 0}));
    EXPECT_EQ(PixelOf(pixmaps.get(), 22, 11, 11), (std::vector<uint8_t>{255, 255, 255, 255}));
    // The first tooltip line becomes the title, and the rest is escaped for markup: <, > and &
    // become entities.
    EXPECT_EQ(watcher.ToolTipOf(item),
              std::make_pair(std::string("Glimmora"), std::string("Server &lt;In-Active&gt; &amp; more")));
    // A click runs the default command (item 0 by position); the menu is the tray's, adjusted.
    watcher.Activate(item);
    ASSERT_TRUE(testutil::RunEventsUntil([this] { return !m_frame->commands.empty(); }));
    EXPECT_EQ(m_frame->commands, std::vector<int>{kShow});
    const int customized = m_tray->customized;
    // Fetching the exported menu calls CustomizeMenu. Mnemonic & turns into _, and the separator
    // shows as "-".
    EXPECT_EQ(watcher.MenuOf(item), (std::vector<std::string>{"_Show", "_Hide in Tray", "-", "E_xit"}));
    EXPECT_GT(m_tray->customized, customized);
    // Clicking the watcher's entry 2 is expected to run Hide in Tray.
    watcher.Click(item, 2);
    ASSERT_TRUE(testutil::RunEventsUntil([this] { return m_frame->commands.size() == 2; }));
    EXPECT_EQ(m_frame->commands.back(), kHide);

    // The watcher goes: the icon docks in the XEmbed area; a new watcher takes it back from there.
    watcher.Stop();
    // With the watcher gone, the same icon falls back to the XEmbed area that was started above.
    ASSERT_TRUE(WaitForIcon());
    EXPECT_TRUE(testutil::RunEventsUntil([this] { return m_tray->IsShownByHost(); }));
    testutil::TrayWatcher second;
    ASSERT_TRUE(second.Start(bus.Address()));
    ASSERT_TRUE(
        testutil::RunEventsUntil([&] { return second.Items().size() == 1 && IconWindows().empty(); }));
    EXPECT_TRUE(testutil::RunEventsUntil([this] { return m_tray->IsShownByHost(); }));

    // A removed icon leaves the bus, which takes it off the desktop's notification area.
    const std::string again = second.Items().front();
    EXPECT_TRUE(m_tray->RemoveIcon());
    EXPECT_FALSE(m_tray->IsShownByHost());
    bool owned = true;
    // Polls for at most 1000 rounds of event processing for the item's bus name to lose its owner.
    for (int tries = 0; owned && tries < 1000; ++tries) {
        owned = second.HasOwner(again);
        testutil::RunPendingEvents(1);
    }
    EXPECT_FALSE(owned);
}

TEST_F(SystemTrayTest, AnItemCountsAsShownOnlyWhileTheWatchersNotificationAreaRuns) {
    testutil::SessionBus bus;
    ASSERT_TRUE(bus.Start());
    testutil::TrayWatcher watcher;
    // The watcher starts without a host, so registering alone must not count as shown.
    ASSERT_TRUE(watcher.Start(bus.Address(), false));
    // The watcher is found after the call.
    m_tray->Create(TestIcon());
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return watcher.Items().size() == 1; }));
    // Registered: the item answers the watcher's calls (after the answer to its registration).
    EXPECT_EQ(watcher.ToolTipOf(watcher.Items().front()).first, "");
    EXPECT_FALSE(m_tray->IsShownByHost());

    // Turning the watcher's host on and off must flip IsShownByHost both ways.
    watcher.SetHost(true);
    EXPECT_TRUE(testutil::RunEventsUntil([this] { return m_tray->IsShownByHost(); }));
    watcher.SetHost(false);
    EXPECT_TRUE(testutil::RunEventsUntil([this] { return !m_tray->IsShownByHost(); }));
}

TEST_F(SystemTrayTest, IconComesBackWhenTheNotificationAreaRestarts) {
    ASSERT_TRUE(m_area.Start());
    ASSERT_TRUE(m_tray->Create(TestIcon()));
    ASSERT_TRUE(WaitForIcon());

    m_area.Stop();
    // The test waits until the toolkit sees the area gone, so the restart is a real
    // disappear-and-return that the tray must handle.
    ASSERT_TRUE(testutil::RunEventsUntil([] { return !wxTaskBarIcon::IsAvailable(); }));
    ASSERT_TRUE(m_area.Start());
    ASSERT_TRUE(WaitForIcon());
    EXPECT_TRUE(m_tray->IsVisible());
    EXPECT_TRUE(testutil::RunEventsUntil([] { return IconDrawn(IconWindow()); }));
}

TEST_F(SystemTrayTest, IconAddedBeforeAnyNotificationAreaAppearsWhenOneStarts) {
    ASSERT_FALSE(wxTaskBarIcon::IsAvailable());
    // No area is running, so Create fails but leaves the icon pending.
    EXPECT_FALSE(m_tray->Create(TestIcon()));
    EXPECT_FALSE(m_tray->IsVisible());
    EXPECT_TRUE(m_tray->Model().ShowPending());
    // The program's windows go on without it.
    EXPECT_TRUE(m_frame->IsShown());

    ASSERT_TRUE(m_area.Start());
    ASSERT_TRUE(testutil::RunEventsUntil([this] { return m_tray->IsVisible(); }));
    ASSERT_TRUE(WaitForIcon());
}

TEST_F(SystemTrayTest, RemovedIconStaysAwayWhenANotificationAreaStarts) {
    EXPECT_FALSE(m_tray->Create(TestIcon()));
    // Removing the pending icon cancels it before any area exists.
    EXPECT_TRUE(m_tray->RemoveIcon());
    // A second icon, still wanted, shows when the first would have.
    TestTray wanted;
    EXPECT_FALSE(wanted.Create(TestIcon()));
    ASSERT_TRUE(m_area.Start());
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return wanted.IsVisible(); }));
    ASSERT_TRUE(WaitForIcon());
    EXPECT_FALSE(m_tray->IsVisible());
    // Only the still-wanted icon docks, so exactly one icon window exists.
    EXPECT_EQ(IconWindows().size(), 1u);
}

TEST_F(SystemTrayTest, BalloonFromAWorkerIsADesktopNotification) {
    testutil::NotificationService service;
    ASSERT_TRUE(service.Start());
    ASSERT_TRUE(m_area.Start());
    ASSERT_TRUE(m_tray->Create(TestIcon()));

    const wxString title = "Notice";
    bool passed = false;
    // ShowBalloon is called from a non-UI thread; the notification shows only after events run on
    // this thread.
    std::thread worker(
        [&] { passed = m_tray->ShowBalloon("Server started and is now listening on port 8080", &title); });
    worker.join();
    EXPECT_TRUE(passed);
    ASSERT_TRUE(testutil::RunEventsUntil([&] {
        // find('1') == 0 means the count output starts with 1, so one notification is displayed.
        return service.Control({"count", "displayed"}).find('1') == 0;
    }));
    ScreenshotOfScreen("system-tray-balloon");
    service.Control({"close-all"});
    // Closed notifications move to the service's history, which shows the text was delivered as
    // sent.
    ASSERT_TRUE(testutil::RunEventsUntil([&] {
        return service.Control({"history"}).find("Server started and is now listening on port 8080") !=
               std::string::npos;
    }));
}

TEST_F(SystemTrayTest, BalloonWithoutNotificationServiceShowsInTheProgramsOwnWindow) {
    testutil::TempFolder folder;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (folder / "no-bus")).c_str(), 1);
    // Neither an area nor a bus is available, so Create fails.
    ASSERT_FALSE(m_tray->Create(TestIcon()));

    const wxString title = "Error";
    std::thread worker([&] { m_tray->ShowBalloon("Failed to start server on port 8080", &title); });
    worker.join();
    wxWindow* shown = nullptr;
    ASSERT_TRUE(testutil::RunEventsUntil([&] {
        // Any shown top-level window other than the frame is taken to be the balloon's own window.
        for (wxWindow* window : wxTopLevelWindows)
            if (window != m_frame && window->IsShown())
                shown = window;
        return shown != nullptr;
    }));
    testutil::RunPendingEvents();
    EXPECT_TRUE(testutil::SaveScreenshot(shown, "system-tray-balloon-generic"));
}

}  // namespace
