/*
 * Tests SystemTrayModel against FakeHost, a host whose presence each test switches and which
 * counts AddIcon and DeleteIcon calls and records balloons. The tests cover the icon's life:
 * Create, a failed add that leaves the icon pending, re-adds on a shell restart or a work-area
 * change, and removal that stops further adds. They also cover balloon texts cut to limits counted
 * in UTF-8 characters. Last, they check how mouse notifications become actions, using a menu
 * default item chosen by position or by command.
 */
#include "controls/model/SystemTrayModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using controls::SystemTrayModel;
using controls::TrayAction;
using controls::TrayMouse;

// A notification area that is there or not, and records what it was asked.
class FakeHost : public controls::ITrayHost {
public:
    // Both AddIcon and DeleteIcon return this, so a test can take the notification area away or
    // bring it back between model calls.
    bool present = true;
    int adds = 0;
    int deletes = 0;
    // One joined string per balloon lets a single comparison check the title, the text and the
    // timeout the model passed.
    std::vector<std::string> balloons;  // "title|text|ms"

    bool AddIcon() override {
        ++adds;
        return present;
    }
    bool DeleteIcon() override {
        ++deletes;
        return present;
    }
    bool ShowBalloon(const std::string& text, const std::string& title, int timeoutMs) override {
        balloons.push_back(title + "|" + text + "|" + std::to_string(timeoutMs));
        return true;
    }
};

// Position 0 holds 32774, the command the by-position cases expect, and 32785 is the entry the
// by-command cases choose.
const std::vector<int> kMenu = {32774, 32785, 57665};

TEST(SystemTrayModelTest, StartsHiddenAndRemovedAndCreateShowsTheIcon) {
    FakeHost host;
    SystemTrayModel tray(host);
    tray.Initialise();
    EXPECT_TRUE(tray.Hidden());
    EXPECT_TRUE(tray.Removed());
    // Right after Initialise the default is item 0 taken by position, not command 0.
    EXPECT_EQ(tray.DefaultItem(), 0);
    EXPECT_TRUE(tray.DefaultByPosition());

    EXPECT_TRUE(tray.Create());
    EXPECT_FALSE(tray.Hidden());
    EXPECT_FALSE(tray.Removed());
    EXPECT_FALSE(tray.ShowPending());
}

TEST(SystemTrayModelTest, IconAddedWithoutNotificationAreaIsAddedWhenOneAppears) {
    FakeHost host;
    host.present = false;
    SystemTrayModel tray(host);
    EXPECT_FALSE(tray.Create());
    EXPECT_TRUE(tray.Removed());
    EXPECT_TRUE(tray.ShowPending());
    EXPECT_FALSE(tray.Hidden()) << "a failed add must leave the icon wanted";

    // Still none: a further try keeps it wanted.
    tray.OnShellRestarted();
    EXPECT_FALSE(tray.Hidden());
    EXPECT_TRUE(tray.ShowPending());

    host.present = true;
    tray.OnShellRestarted();
    // Adds trace as: Create fails (1), the first restart still fails (2), and the second restart
    // succeeds (3). So every restart retries while the icon is pending.
    EXPECT_EQ(host.adds, 3);
    EXPECT_FALSE(tray.Removed());
    EXPECT_FALSE(tray.ShowPending());
}

TEST(SystemTrayModelTest, RestartBringsBackAVisibleIconButNotARemovedOne) {
    FakeHost host;
    SystemTrayModel tray(host);
    ASSERT_TRUE(tray.Create());
    tray.OnShellRestarted();
    // A restart re-adds an icon that is already shown: Create was add 1 and the restart is add 2.
    EXPECT_EQ(host.adds, 2);
    tray.OnWorkAreaChanged();
    EXPECT_EQ(host.adds, 3);

    // A re-add that fails does not hide a visible icon.
    host.present = false;
    tray.OnShellRestarted();
    EXPECT_FALSE(tray.Hidden());
    EXPECT_TRUE(tray.ShowPending());
    host.present = true;

    EXPECT_TRUE(tray.RemoveIcon());
    tray.OnShellRestarted();
    tray.OnWorkAreaChanged();
    // The failed re-add while the area was gone was add 4; after RemoveIcon neither a restart nor
    // a work-area change calls AddIcon.
    EXPECT_EQ(host.adds, 4);
    EXPECT_TRUE(tray.Hidden());
    EXPECT_TRUE(tray.Removed());
}

TEST(SystemTrayModelTest, RemovingTwiceAsksTheAreaOnce) {
    FakeHost host;
    SystemTrayModel tray(host);
    ASSERT_TRUE(tray.Create());
    EXPECT_TRUE(tray.RemoveIcon());
    EXPECT_TRUE(tray.RemoveIcon());
    // The second RemoveIcon still returns true but does not reach the host again.
    EXPECT_EQ(host.deletes, 1);
}

TEST(SystemTrayModelTest, RemovingAWaitingIconKeepsItAway) {
    FakeHost host;
    host.present = false;
    SystemTrayModel tray(host);
    ASSERT_FALSE(tray.Create());
    EXPECT_TRUE(tray.RemoveIcon());
    // Nothing was ever added, so removing calls no DeleteIcon; the later restart makes no add,
    // leaving only the one from Create.
    EXPECT_EQ(host.deletes, 0);
    host.present = true;
    tray.OnShellRestarted();
    EXPECT_EQ(host.adds, 1);
    EXPECT_TRUE(tray.Removed());
}

TEST(SystemTrayModelTest, BalloonTextsAreCutToTheirLimits) {
    FakeHost host;
    SystemTrayModel tray(host);
    const std::string title(70, 't');
    EXPECT_TRUE(tray.ShowBalloon(std::string(300, 'x'), &title));
    EXPECT_TRUE(tray.ShowBalloon("Server started", nullptr));
    ASSERT_EQ(host.balloons.size(), 2u);
    // The 70-character title is cut to 63, the 300-character text to 255, and the timeout defaults
    // to 10000 ms.
    EXPECT_EQ(host.balloons[0], std::string(63, 't') + "|" + std::string(255, 'x') + "|10000");
    // A null title reaches the host as an empty title.
    EXPECT_EQ(host.balloons[1], "|Server started|10000");
}

TEST(SystemTrayModelTest, CutsCountCharactersNotBytes) {
    struct Case {
        std::string text;
        size_t limit;
        std::string cut;
    };
    // Multi-byte UTF-8 sequences count as one character each and are never split: a two-byte
    // sequence repeated three times with limit 2 keeps four bytes, and a four-byte sequence with
    // limit 1 keeps all four bytes.
    const Case cases[] = {
        {"abc", 3, "abc"},
        {"abcd", 3, "abc"},
        {"", 3, ""},
        {"\xC3\xA9\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\xC3\xA9"},
        {"a\xE2\x82\xAC"
         "b",
         2, "a\xE2\x82\xAC"},
        {"\xF0\x9F\x98\x80z", 1, "\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SystemTrayModel::CutToCharacters(c.text, c.limit), c.cut) << c.text;
}

TEST(SystemTrayModelTest, MouseMessagesTable) {
    FakeHost host;
    SystemTrayModel byPosition(host);
    SystemTrayModel byCommand(host);
    // Choosing 32785 by command succeeds because it is in the menu given.
    ASSERT_TRUE(byCommand.SetMenuDefaultItem(32785, kMenu));
    struct Case {
        const SystemTrayModel* tray;
        int iconId;
        TrayMouse mouse;
        bool menu;
        TrayAction::Kind kind;
        int command;
        int result;
    };
    // Columns give tray, icon id, mouse event, whether a menu is given, then the expected kind,
    // command and result. Without a menu, a double click or right-button-up gives None with result
    // 0. Other events give None with result 1. Icon id 128 gives None with result 0.
    const Case cases[] = {
        {&byPosition, 127, TrayMouse::LeftButtonDoubleClick, true, TrayAction::PostCommand, 32774, 1},
        {&byCommand, 127, TrayMouse::LeftButtonDoubleClick, true, TrayAction::PostCommand, 32785, 1},
        {&byCommand, 127, TrayMouse::LeftButtonDoubleClick, false, TrayAction::None, 0, 0},
        {&byCommand, 127, TrayMouse::RightButtonUp, true, TrayAction::ShowMenu, 0, 1},
        {&byCommand, 127, TrayMouse::RightButtonUp, false, TrayAction::None, 0, 0},
        {&byCommand, 127, TrayMouse::Other, false, TrayAction::None, 0, 1},
        {&byCommand, 128, TrayMouse::LeftButtonDoubleClick, true, TrayAction::None, 0, 0},
    };
    for (const Case& c : cases) {
        const TrayAction action =
            c.tray->OnTrayNotification(c.iconId, c.mouse, c.menu ? std::optional(kMenu) : std::nullopt);
        // Names the failing row by its index in cases.
        SCOPED_TRACE(static_cast<int>(&c - cases));
        EXPECT_EQ(action.kind, c.kind);
        EXPECT_EQ(action.command, c.command);
        EXPECT_EQ(action.result, c.result);
    }
}

TEST(SystemTrayModelTest, DefaultItemAlreadySetByCommandNeedsNoMenu) {
    FakeHost host;
    SystemTrayModel tray(host);
    // Without a menu the call returns false, yet it still records 32785 as the default by command.
    EXPECT_FALSE(tray.SetMenuDefaultItem(32785, std::nullopt));
    EXPECT_EQ(tray.DefaultItem(), 32785);
    EXPECT_FALSE(tray.DefaultByPosition());
    // Once the same command is already the default, the call succeeds even with no menu.
    EXPECT_TRUE(tray.SetMenuDefaultItem(32785, std::nullopt));
    // Item 0 by position is not the same as command 0.
    SystemTrayModel fresh(host);
    // With a menu, 0 is taken as a command id, so the by-position flag clears.
    EXPECT_TRUE(fresh.SetMenuDefaultItem(0, kMenu));
    EXPECT_FALSE(fresh.DefaultByPosition());
}

}  // namespace
