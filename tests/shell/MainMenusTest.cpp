// The main window's menus and texts: the items of menus 348, 124 and 127 in order with their ids,
// the status prompts, the pane and tooltip texts and the client counter.
#include <gtest/gtest.h>

#include "shell/model/MainFrameTexts.h"
#include "shell/model/MainMenus.h"

#include <set>

using namespace mainmenus;

namespace {

// Flattens a menu into its title followed by "label=id" for each item and "-" for each separator,
// so one string comparison checks order, labels, ids and separators together; e.g. a menu "&File"
// holding Open 57601, a separator and Exit 57665 gives "&File: &Open=57601 - E&xit=57665".
std::string Layout(const Menu& menu) {
    std::string text = menu.title + ":";
    for (const Item& item : menu.items)
        text += item.kind == Item::kSeparator ? std::string(" -")
                                              : " " + item.label + "=" + std::to_string(item.id);
    return text;
}

}  // namespace

TEST(MainMenusTest, MenusHoldTheirItemsInOrder) {
    const std::vector<Menu>& tabRow = TabRowMenus();
    ASSERT_EQ(tabRow.size(), 3u);
    EXPECT_EQ(Layout(tabRow[0]), "&File: &Open=57601 - E&xit=57665");
    // Kept in one string because the frame's first menu must be exactly these items followed by a
    // separator and Exit.
    const std::string options =
        "&Options: Keep On &Top=32834 - Copy (HTML JS Connection)=32819 Connection &Bookmarklets...=32790 On "
        "Save "
        "Formatting...=32817 &Configure...=32780 - S&tart Monitoring=32781 Sto&p Monitoring=32782";
    EXPECT_EQ(Layout(tabRow[1]), options);
    const std::string help = "&Help: &Check for Update...=32786 - &About Glimmora...=57664";
    EXPECT_EQ(Layout(tabRow[2]), help);
    // Layout does not show item kinds, so the check mark on Keep On Top is tested on its own.
    EXPECT_EQ(tabRow[1].items[0].kind, Item::kCheck);

    const std::vector<Menu>& frame = FrameMenus();
    ASSERT_EQ(frame.size(), 2u);
    EXPECT_EQ(Layout(frame[0]), options + " - E&xit=57665");
    EXPECT_EQ(Layout(frame[1]), help);

    // The tray menu has an empty title, so its layout begins with ":"; its Exit has a different id
    // from the File menu's Exit.
    EXPECT_EQ(Layout(TrayMenu()), ": &Show=32774 &Hide in Tray=32785 - E&xit=32773");
}

TEST(MainMenusTest, StatusPromptIsTheStringUpToItsLineFeed) {
    // Separators count as items: in Options, index 2 is the Copy item and index 5 is Configure; in
    // File, index 2 is Exit.
    EXPECT_EQ(StatusPrompt(TabRowMenus()[1].items[2].prompt), "Copy HTML Connection Code");
    EXPECT_EQ(StatusPrompt(TabRowMenus()[1].items[5].prompt), "Displays the applications settings window");
    EXPECT_EQ(StatusPrompt(TabRowMenus()[0].items[2].prompt),
              "Quit the application; prompts to save documents");
    // An empty prompt gives an empty status text.
    EXPECT_EQ(StatusPrompt(""), "");
}

TEST(MainMenusTest, Texts) {
    EXPECT_EQ(mainframetexts::ScriptTag(2526),
              "<script type=\"text/javascript\" src=\"http://localhost:2526/glimmora.js\"></script>");
    // The port appears in the tooltip only while the server is active.
    EXPECT_EQ(mainframetexts::TrayTooltip(true, 2525), "Glimmora\nServer Active on Port: 2525");
    EXPECT_EQ(mainframetexts::TrayTooltip(false, 2525), "Glimmora\nServer In-Active");
    EXPECT_EQ(mainframetexts::ServerStartText(true, 2525),
              "Server started and is now listening on port 2525");
    EXPECT_EQ(mainframetexts::ServerStartText(false, 2525), "Failed to start server on port 2525");
    EXPECT_EQ(mainframetexts::ServerStartTitle(true), "Notice");
    EXPECT_EQ(mainframetexts::ServerStartTitle(false), "Error");
}

// Three pages join and one leaves, so the count ends at 2; the local id neither changes the count
// nor yields any text, on joining or on leaving.
TEST(MainMenusTest, ClientCounterCountsPagesOnly) {
    constexpr int kLocal = 16777120;
    CClientCounter counter(kLocal);
    EXPECT_EQ(counter.Joined(1), "Connected: 1");
    EXPECT_EQ(counter.Joined(kLocal), "");  // a file opened on this computer
    EXPECT_EQ(counter.Joined(2), "Connected: 2");
    EXPECT_EQ(counter.Joined(3), "Connected: 3");
    EXPECT_EQ(counter.Left(kLocal), "");
    EXPECT_EQ(counter.Left(2), "Clients: 2");
    EXPECT_EQ(counter.Count(), 2);
}

// Exit appears in more than one menu with the same id, so commands are gathered in a set and each
// distinct command is checked once for a distinct toolkit id.
TEST(MainMenusTest, EveryCommandHasItsOwnToolkitIdBelowTheToolkitsLimit) {
    std::set<int> seen;
    std::vector<const Menu*> menus;
    for (const Menu& menu : TabRowMenus())
        menus.push_back(&menu);
    for (const Menu& menu : FrameMenus())
        menus.push_back(&menu);
    menus.push_back(&TrayMenu());
    for (const Menu* menu : menus)
        for (const Item& item : menu->items) {
            if (item.kind == Item::kSeparator)
                continue;
            const int id = ToolkitId(item.id);
            EXPECT_GT(id, 0) << item.label;
            EXPECT_LT(id, 0x7FFF) << item.label;
            EXPECT_FALSE(id >= 4999 && id <= 5999) << item.label << ": the toolkit's own ids";
            // The mapping must round-trip, or a command from the toolkit could not be traced back
            // to its menu item.
            EXPECT_EQ(CommandOfToolkitId(id), item.id) << item.label;
            seen.insert(item.id);
        }
    std::set<int> toolkitIds;
    // insert reports false when two different commands map to the same toolkit id.
    for (int command : seen)
        EXPECT_TRUE(toolkitIds.insert(ToolkitId(command)).second) << command;
}
