// The main window's menus as data: menu 348 (the menus beside the tabs), menu 124 (the frame's
// own, with the same "&Options" and "&Help" menus and "E&xit" at the end of "&Options"), and the
// notification-area menu 127, each item with its command id and its status prompt.
#pragma once

#include <string>
#include <vector>

namespace mainmenus {

// Command ids of the main window.
enum Command : int {
    kOpen = 57601,
    kAppExit = 57665,
    kKeepOnTop = 32834,
    kCopyScriptTag = 32819,
    kBookmarklets = 32790,
    kFormatting = 32817,
    kConfigure = 32780,
    kStartMonitoring = 32781,
    kStopMonitoring = 32782,
    kCheckForUpdate = 32786,
    kAbout = 57664,
    kShow = 32774,
    kHideInTray = 32785,
    kTrayExit = 32773,
    kSave = 32806,
    kPaneUpdate = 101,
    kPaneClients = 102,
};

struct Item {
    enum Kind { kCommand, kCheck, kSeparator };
    Kind kind = kCommand;
    int id = 0;
    std::string label;   // with its '&' mnemonic
    std::string prompt;  // the command's string: the status prompt, then '\n' and the tooltip
};

struct Menu {
    std::string title;
    std::vector<Item> items;
};

const std::vector<Menu>& TabRowMenus();  // 348
const std::vector<Menu>& FrameMenus();   // 124
const Menu& TrayMenu();                  // 127

// Menu ids of the toolkit stay below 0x7FFF: the id a command has there, and the command of such
// an id (other ids are returned as they are).
int ToolkitId(int command);
int CommandOfToolkitId(int id);

// The status prompt of a command's string: the text up to its first '\n'.
std::string StatusPrompt(const std::string& commandString);

}  // namespace mainmenus
