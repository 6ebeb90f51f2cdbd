/*
 * Tests MainWindowModel against a FakeServer and a HeldDispatcher that keeps posted calls until
 * the test runs them. The model gives each command's handled, enabled, checked and text state from
 * the server's listening flag and the window's facts, and derives the tray menu's default and
 * enabled items from the same facts. A stop closes the sessions, waits off the test's thread for
 * the pages to close within kPagesCloseGrace, then posts the listener's stop to the window's
 * thread, which runs only at ui.RunAll. Shutdown runs that whole order before it returns and takes
 * over a stop already under way.
 */
#include "shell/model/MainWindowModel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/model/MainMenus.h"
#include "shell/model/UpdatePrompts.h"
#include "tests/support/HeldDispatcher.h"
#include "tests/support/Waits.h"

namespace {

// The session server: records what it is told; its pages close when the test says so.
class FakeServer : public IMonitoredServer {
public:
    bool IsListening() override { return listening; }
    void Start() override {
        Record("start");
        listening = true;
        ++starts;
    }
    void CloseSessions() override { Record("close sessions"); }
    // Records how much time was left to the deadline so a test can check the grace the model gave,
    // then blocks until ClosePages or the deadline and records which ended the wait.
    void WaitForPagesClosed(TimePoint deadline) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        waits.push_back(deadline - std::chrono::steady_clock::now());
        m_changed.wait_until(lock, deadline, [this] { return pagesClosed; });
        calls.push_back(pagesClosed ? "pages closed" : "grace over");
    }
    void StopListening() override {
        Record("stop listening");
        listening = false;
    }
    uint64_t Starts() const override { return starts; }

    // The flag is set under the mutex before notifying, so a waiter cannot check the predicate,
    // miss the change and then sleep until the deadline.
    void ClosePages() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            pagesClosed = true;
        }
        m_changed.notify_all();
    }
    void Record(const std::string& call) {
        std::lock_guard<std::mutex> lock(m_mutex);
        calls.push_back(call);
    }
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return calls;
    }

    // Tests set listening directly to steer the model's command states and whether it will stop.
    std::atomic<bool> listening{true};
    std::atomic<uint64_t> starts{0};
    // Written under the mutex inside the wait; tests read it only after that wait has ended.
    std::vector<std::chrono::steady_clock::duration> waits;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Once set it never goes back, so every later wait returns at once with "pages closed", as the
    // second wait in the Shutdown test does.
    bool pagesClosed = false;
    std::vector<std::string> calls;
};

using testutil::HeldDispatcher;

// A generous timeout for the background wait to post its call.
constexpr int kWaitMs = 30000;

struct MainWindowModelTest : ::testing::Test {
    FakeServer server;
    HeldDispatcher ui;
    // Declared after server and ui, so it is built after them and destroyed before them.
    MainWindowModel model{server, ui};

    // True once the stop's background side has posted its call to the held dispatcher.
    bool WaitForCall() {
        return testutil::WaitUntil([&] { return ui.Waiting() > 0; }, kWaitMs);
    }
};

}  // namespace

TEST_F(MainWindowModelTest, CommandStatesFollowTheServerAndTheWindow) {
    using namespace mainmenus;
    struct Case {
        int command;
        bool listening;
        MainWindowFacts facts;
        bool handled;
        std::optional<bool> enabled, checked;
    };
    MainWindowFacts shown, hidden, noTray, onTop;
    hidden.shown = false;
    noTray.trayAvailable = false;
    onTop.keepOnTop = true;
    // Start is enabled only while nothing listens and Stop only while the server listens; Show
    // only for a hidden window; Hide in Tray only for a shown window with a notification area;
    // Keep On Top gives only a check state; Open and About are left to others.
    const Case cases[] = {
        {kStartMonitoring, true, shown, true, false, {}},
        {kStartMonitoring, false, shown, true, true, {}},
        {kStopMonitoring, true, shown, true, true, {}},
        {kStopMonitoring, false, shown, true, false, {}},
        {kShow, true, shown, true, false, {}},
        {kShow, true, hidden, true, true, {}},
        {kHideInTray, true, shown, true, true, {}},
        {kHideInTray, true, hidden, true, false, {}},
        {kHideInTray, true, noTray, true, false, {}},
        {kKeepOnTop, true, onTop, true, {}, true},
        {kKeepOnTop, true, shown, true, {}, false},
        {kOpen, true, shown, false, {}, {}},
        {kAbout, true, shown, false, {}, {}},
    };
    for (const Case& c : cases) {
        server.listening = c.listening;
        const CommandState state = model.StateOf(c.command, c.facts);
        EXPECT_EQ(state.handled, c.handled) << c.command;
        EXPECT_EQ(state.enabled, c.enabled) << c.command << " listening " << c.listening;
        EXPECT_EQ(state.checked, c.checked) << c.command;
        EXPECT_FALSE(state.text) << c.command;
    }
    MainWindowFacts ready;
    ready.updateReady = true;
    // Only the update item carries text; it must be the text updateprompts gives when an update is
    // ready.
    EXPECT_EQ(model.StateOf(kCheckForUpdate, ready).text,
              updateprompts::CheckItemText(false, true).value_or("none"));
    EXPECT_TRUE(model.StateOf(kCheckForUpdate, ready).handled);
}

// The window reads its facts only for the commands the model handles: both agree on which.
TEST_F(MainWindowModelTest, HandlesNamesTheCommandsWhoseStatesItGives) {
    // 0, 1, Save and the pane ids are added so Handles is also checked against commands that none
    // of the menus hold.
    std::vector<int> commands = {0, 1, mainmenus::kSave, mainmenus::kPaneUpdate, mainmenus::kPaneClients};
    for (const std::vector<mainmenus::Menu>* menus : {&mainmenus::TabRowMenus(), &mainmenus::FrameMenus()})
        for (const mainmenus::Menu& menu : *menus)
            for (const mainmenus::Item& item : menu.items)
                commands.push_back(item.id);
    for (const mainmenus::Item& item : mainmenus::TrayMenu().items)
        commands.push_back(item.id);
    for (int command : commands)
        EXPECT_EQ(MainWindowModel::Handles(command), model.StateOf(command, MainWindowFacts()).handled)
            << command;
}

// The tray menu follows the window as the menu bar's items do: a hidden window is shown by
// default, a shown one hidden, but never into a notification area that is not there.
TEST_F(MainWindowModelTest, TrayMenuFollowsTheWindowAndTheNotificationArea) {
    using namespace mainmenus;
    struct Case {
        bool shown, trayAvailable;
        int defaultItem;
        bool showEnabled, hideEnabled;
    };
    // The default item depends only on whether the window is shown, but Hide stays disabled
    // whenever the notification area is missing.
    const Case cases[] = {
        {true, true, kHideInTray, false, true},
        {false, true, kShow, true, false},
        {true, false, kHideInTray, false, false},
        {false, false, kShow, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "shown " << c.shown << " tray " << c.trayAvailable);
        MainWindowFacts facts;
        facts.shown = c.shown;
        facts.trayAvailable = c.trayAvailable;
        const TrayMenuState tray = MainWindowModel::TrayMenuOf(facts);
        EXPECT_EQ(tray.defaultItem, c.defaultItem);
        EXPECT_EQ(tray.showEnabled, c.showEnabled);
        EXPECT_EQ(tray.hideEnabled, c.hideEnabled);
        // The tray's states must match what the model gives the menu bar for the same commands.
        EXPECT_EQ(model.StateOf(kShow, facts).enabled, tray.showEnabled);
        EXPECT_EQ(model.StateOf(kHideInTray, facts).enabled, tray.hideEnabled);
    }
}

TEST_F(MainWindowModelTest, StartMonitoringStartsOnlyAServerThatDoesNotListen) {
    // The fake listens from the start, so this first call must not start anything.
    model.StartMonitoring();
    EXPECT_TRUE(server.Calls().empty());
    server.listening = false;
    model.StartMonitoring();
    EXPECT_EQ(server.Calls(), std::vector<std::string>{"start"});
}

// The first stop is accepted and closes sessions while the listener keeps running; a second call
// is refused while one is under way. After the pages close, the stop-listening step waits in the
// dispatcher until RunAll; the wait must have used no more than the grace, and with nothing
// listening a further stop is refused.
TEST_F(MainWindowModelTest, StopMonitoringStopsTheListenerOnTheWindowsThreadOnceThePagesClosed) {
    ASSERT_TRUE(model.StopMonitoring());
    EXPECT_TRUE(model.IsStopping());
    EXPECT_FALSE(model.StopMonitoring()) << "one stop at a time";
    EXPECT_EQ(server.Calls(), std::vector<std::string>{"close sessions"});
    server.ClosePages();
    ASSERT_TRUE(WaitForCall());
    EXPECT_TRUE(server.listening) << "the listener goes on the window's thread";
    ui.RunAll();
    EXPECT_EQ(server.Calls(), (std::vector<std::string>{"close sessions", "pages closed", "stop listening"}));
    EXPECT_FALSE(model.IsStopping());
    ASSERT_EQ(server.waits.size(), 1u);
    EXPECT_LE(server.waits[0], MainWindowModel::kPagesCloseGrace);
    EXPECT_FALSE(model.StopMonitoring()) << "nothing listens";
}

// The port change starts the server again while the pages close; the posted step must leave that
// new listener running, so no "stop listening" follows.
TEST_F(MainWindowModelTest, AStartWhileThePagesCloseIsNotUndone) {
    ASSERT_TRUE(model.StopMonitoring());
    server.Start();  // the Settings dialog's new port
    server.ClosePages();
    ASSERT_TRUE(WaitForCall());
    ui.RunAll();
    EXPECT_EQ(server.Calls(), (std::vector<std::string>{"close sessions", "start", "pages closed"}));
    EXPECT_TRUE(server.listening);
    EXPECT_FALSE(model.IsStopping());
}

// Shutdown repeats the close-and-wait itself; the wait returns at once because the pages are
// already closed, and the listener is stopped before Shutdown returns. The stop's posted step
// later adds no calls, leaving five.
TEST_F(MainWindowModelTest, ShutdownTakesAStopOverAndRunsTheWholeOrderBeforeReturning) {
    ASSERT_TRUE(model.StopMonitoring());
    server.ClosePages();
    model.Shutdown();
    EXPECT_EQ(server.Calls(), (std::vector<std::string>{"close sessions", "pages closed", "close sessions",
                                                        "pages closed", "stop listening"}));
    EXPECT_FALSE(model.IsStopping());
    // The stop's own call comes late and does nothing more.
    ui.RunAll();
    EXPECT_EQ(server.Calls().size(), 5u);
}

// Pages that never close hold Shutdown for the full grace, and nothing is left in the dispatcher
// afterwards.
TEST_F(MainWindowModelTest, ShutdownGivesPagesThatNeverCloseTheirGraceOnly) {
    model.Shutdown();
    EXPECT_EQ(server.Calls(), (std::vector<std::string>{"close sessions", "grace over", "stop listening"}));
    EXPECT_EQ(ui.Waiting(), 0u);
}
