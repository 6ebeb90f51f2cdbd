/*
 * Builds the main window's menus as static tables on first call, so the returned references stay
 * valid for the rest of the program. The tab-row and frame menu bars share one Options builder and
 * one Help builder. The id helpers shift command ids into and out of the toolkit's range.
 */
#include "shell/model/MainMenus.h"

namespace mainmenus {

namespace {

// Items without a prompt get an empty command string, as the tray items do.
Item Cmd(int id, const char* label, const char* prompt = "") {
    return Item{Item::kCommand, id, label, prompt};
}

Item Separator() {
    return Item{Item::kSeparator, 0, "", ""};
}

// Shared by both Exit items that use kAppExit; the tray's Exit has its own id and no prompt.
const char* const kExitPrompt = "Quit the application; prompts to save documents\nExit";

Menu OptionsMenu(bool withExit) {
    Menu menu{"&Options",
              {Item{Item::kCheck, kKeepOnTop, "Keep On &Top", ""}, Separator(),
               Cmd(kCopyScriptTag, "Copy (HTML JS Connection)",
                   "Copy HTML Connection Code\nCopy a html script tag to the clipboard to be pasted into "
                   "HTML code to allowconnection to Glimmora."),
               Cmd(kBookmarklets, "Connection &Bookmarklets...",
                   "Create Connection Bookmarklet\nCreate a new browser bookmarklet for easy connection"),
               Cmd(kFormatting, "On Save Formatting...",
                   "On Editor Save Css Formating\nEdit how the css formatting looks in the document file"),
               Cmd(kConfigure, "&Configure...", "Displays the applications settings window"), Separator(),
               Cmd(kStartMonitoring, "S&tart Monitoring", "Start monitoring for connections"),
               Cmd(kStopMonitoring, "Sto&p Monitoring", "Stop monitoring connections")}};
    // Only the frame's Options menu gets Exit, since the tab row's File menu already ends with it.
    if (withExit) {
        menu.items.push_back(Separator());
        menu.items.push_back(Cmd(kAppExit, "E&xit", kExitPrompt));
    }
    return menu;
}

Menu HelpMenu() {
    return Menu{"&Help",
                {Cmd(kCheckForUpdate, "&Check for Update...",
                     "Check For New Update\nCheck for new updates to be downloaded"),
                 Separator(),
                 Cmd(kAbout, "&About Glimmora...",
                     "Display program information, version number and copyright\nAbout")}};
}

}  // namespace

const std::vector<Menu>& TabRowMenus() {
    static const std::vector<Menu> menus = {
        Menu{"&File", {Cmd(kOpen, "&Open"), Separator(), Cmd(kAppExit, "E&xit", kExitPrompt)}},
        OptionsMenu(false), HelpMenu()};
    return menus;
}

const std::vector<Menu>& FrameMenus() {
    static const std::vector<Menu> menus = {OptionsMenu(true), HelpMenu()};
    return menus;
}

const Menu& TrayMenu() {
    static const Menu menu{
        "", {Cmd(kShow, "&Show"), Cmd(kHideInTray, "&Hide in Tray"), Separator(), Cmd(kTrayExit, "E&xit")}};
    return menu;
}

int ToolkitId(int command) {
    // Subtracts the offset of the first matching range: 57601 becomes 7601 and 32834 becomes 2834;
    // ids outside both ranges pass through.
    if (command >= 50000 && command < 60000)
        return command - 50000;
    if (command >= 30000 && command < 40000)
        return command - 30000;
    return command;
}

int CommandOfToolkitId(int id) {
    // Reverses ToolkitId only for 7000 to 7999 and 2000 to 2999, so a command survives the round
    // trip only from 57000 to 57999 or 32000 to 32999.
    if (id >= 7000 && id < 8000)
        return id + 50000;
    if (id >= 2000 && id < 3000)
        return id + 30000;
    return id;
}

std::string StatusPrompt(const std::string& commandString) {
    // With no '\n', find returns npos and substr keeps the whole string; kExitPrompt yields "Quit
    // the application; prompts to save documents".
    return commandString.substr(0, commandString.find('\n'));
}

}  // namespace mainmenus
