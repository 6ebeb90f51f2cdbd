// The road's hard endings: the program killed while it saves a large sheet, quitting from the
// tray menu with every page open (once with an edit not saved yet), and SIGTERM while a modal
// dialog that the menu opened is shown.
#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "tests/road/RoadFixture.h"
#include "tests/support/LoopbackPeers.h"
#include "tests/support/Waits.h"

namespace road {
namespace {

using testutil::ChildProcess;

const char* const kSheet = "css/main.css";

// Entries of folder, "." and ".." left out.
std::set<std::string> FolderEntries(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.insert(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// What an interrupted replace of main.css may leave beside it: its backups and temporary copies.
bool IsReplaceLeftover(const std::string& name) {
    return (name.rfind("main.css.", 0) == 0 && EndsWith(name, ".~bak")) ||
           (name.rfind("tmp-", 0) == 0 && EndsWith(name, ".~tmp"));
}

// Live processes (zombies aside) whose process group is group.
std::vector<pid_t> GroupMembers(pid_t group) {
    std::vector<pid_t> members;
    for (const std::string& name : FolderEntries("/proc")) {
        const pid_t pid = static_cast<pid_t>(std::atoi(name.c_str()));
        if (pid <= 0)
            continue;
        const std::string stat = testutil::ReadFile("/proc/" + name + "/stat");
        const size_t close = stat.rfind(')');
        char state = 0;
        int parent = 0, pgrp = 0;
        if (close != std::string::npos &&
            std::sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &parent, &pgrp) == 3 && state != 'Z' &&
            pgrp == group)
            members.push_back(pid);
    }
    return members;
}

// What xdotool writes for args on display.
std::string Xdotool(const std::string& display, std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    ChildProcess::Options options;
    options.environment = {"DISPLAY=" + display};
    options.searchPath = true;
    options.pipeOutput = true;
    ChildProcess tool(args, options);
    std::string out = tool.ReadAll();
    tool.WaitExit();
    return out;
}

// The shown windows of the program's X class: their ids and "x,y,w,h" places.
std::map<std::string, std::string> ShownWindowsOfClass(const std::string& display, const std::string& cls) {
    std::map<std::string, std::string> windows;
    std::istringstream ids(Xdotool(display, {"search", "--onlyvisible", "--classname", "^" + cls + "$"}));
    std::string id;
    while (ids >> id) {
        std::istringstream shell(Xdotool(display, {"getwindowgeometry", "--shell", id}));
        std::string line;
        int x = -1, y = -1, w = 0, h = 0;
        while (std::getline(shell, line)) {
            std::sscanf(line.c_str(), "X=%d", &x);
            std::sscanf(line.c_str(), "Y=%d", &y);
            std::sscanf(line.c_str(), "WIDTH=%d", &w);
            std::sscanf(line.c_str(), "HEIGHT=%d", &h);
        }
        if (w > 0 && h > 0)
            windows[id] = std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," +
                          std::to_string(h);
    }
    return windows;
}

// A sheet of several megabytes: the site's main sheet, then many rules with long values.
std::string LargeSheet() {
    std::string text = testutil::LocalSite::kMainCss;
    const std::string payload(12000, 'Q');
    for (int i = 0; i < 256; ++i)
        text += ".generated-" + std::to_string(i) + " { background-image: url(\"data:image/png;base64," +
                payload + std::to_string(i) + "\"); }\n";
    return text;
}

// Waits for the first event of inotify descriptor fd that names name (a prefix when it ends in
// '*') within mask; false when none came in time.
bool WaitForFileEvent(int fd, const std::string& name, uint32_t mask,
                      int boundMs = testutil::kGenerousWaitMs) {
    const bool prefix = !name.empty() && name.back() == '*';
    const std::string stem = prefix ? name.substr(0, name.size() - 1) : name;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        pollfd poll{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&poll, 1, static_cast<int>(left)) <= 0)
            return false;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        for (ssize_t at = 0; n > 0 && at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            const std::string file = event->len ? event->name : "";
            if ((event->mask & mask) != 0 && (prefix ? file.rfind(stem, 0) == 0 : file == stem))
                return true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

class QuitRoad : public RoadTest {
protected:
    // The program's X class name (its program file's name).
    static std::string ProgramClass() { return std::filesystem::path(GLIMMORA_PROBE).filename().string(); }

    std::string Display() { return World().Desktop().Name(); }

    // Types value as h1's color on the Editor page and ends the edit with Esc, which keeps the
    // typed text (Return leaves the colour helper's edit open): the sheet is then modified.
    static bool EditTitleColor(RoadDriver& driver, const std::string& value) {
        return driver.TypeValue("h1", "color", value) && driver.Input().Keys({"Escape"}) &&
               testutil::WaitUntil([&] { return driver.Editor().modified; });
    }

    // Runs click and waits until a menu of the program shows: a window of its class that was not
    // shown before (a notification may go meanwhile).
    bool OpenMenuBy(const std::function<bool()>& click) {
        const std::map<std::string, std::string> before = ShownWindowsOfClass(Display(), ProgramClass());
        return click() && testutil::WaitUntil([&] {
                   for (const auto& [id, rect] : ShownWindowsOfClass(Display(), ProgramClass()))
                       if (before.count(id) == 0)
                           return true;
                   return false;
               });
    }

    // Right-clicks the program's icon in the notification area and waits until its menu shows.
    bool OpenTrayMenu(RoadDriver& driver) {
        std::string icon;
        const bool found = testutil::WaitUntil([&] {
            for (const auto& [id, rect] : ShownWindowsOfClass(Display(), ProgramClass())) {
                int x, y, w, h;
                // The icon's window sits in the tray's row; a 10x10 one is the toolkit's own.
                if (testutil::XInput::ParseRect(rect, x, y, w, h) && w < 64 && h < 64 &&
                    !(w == 10 && h == 10)) {
                    icon = rect;
                    return true;
                }
            }
            return false;
        });
        return found && OpenMenuBy([&] { return driver.Input().ClickRect(icon, 3); });
    }

    // The tray menu's "E&xit", picked with its key.
    bool QuitFromTray() { return OpenTrayMenu(Driver()) && Driver().Input().Keys({"x"}); }

    // Clicks the button labelled label of the shown window of class cls.
    bool ClickButtonOf(const std::string& cls, const std::string& label) {
        std::optional<Window> button;
        const bool found = testutil::WaitUntil([&] {
            bool inside = false;
            int depth = 0;
            for (const Window& w : Driver().Windows()) {
                if (w.depth == 0)
                    inside = w.cls == cls;
                if (inside && w.depth > depth && w.text == label && w.enabled) {
                    button = w;
                    return true;
                }
            }
            return false;
        });
        return found && Driver().Input().ClickRect(button->rect);
    }

    bool WindowShown(const std::string& cls) {
        return Driver().FindWindow([&](const Window& w) { return w.depth == 0 && w.cls == cls; }).has_value();
    }

    // The program has ended as a quit ends it: every page told, the settings saved, exit 0, no
    // process of its group left, its ports closed.
    void ExpectEndedCleanly(RoadDriver& driver, const std::vector<Page>& pages) {
        testutil::ProgramUser& user = driver.User();
        const pid_t group = user.Probe().Pid();
        EXPECT_TRUE(user.WaitFor("settings saved " + user.SettingsPath())) << user.Seen();
        EXPECT_EQ(user.Probe().WaitExit(), 0) << user.Seen();
        for (const Page& page : pages) {
            Json::Value state;
            EXPECT_TRUE(driver.WaitForPageState(page.name, testutil::PageReports::Closed, &state))
                << page.name << ": " << state.toStyledString();
            EXPECT_TRUE(testutil::PageReports::ToldOfShutdown(state))
                << page.name << ": " << state.toStyledString();
        }
        const std::string saved = testutil::ReadFile(user.SettingsPath());
        for (const char* section : {"settings", "connection_manager", "css_formatting"})
            EXPECT_NE(saved.find("<section name=\"" + std::string(section) + "\">"), std::string::npos)
                << section << " is not in\n"
                << saved;
        EXPECT_NE(saved.find("<property name=\"port\">" + std::to_string(World().Port()) + "</property>"),
                  std::string::npos)
            << saved;
        // The program's own group: whatever it started and did not end would still be in it.
        EXPECT_TRUE(testutil::WaitUntil([&] { return GroupMembers(group).empty(); }))
            << GroupMembers(group).size() << " processes of the program are left";
        // The policy port 843 is left out: other programs of a shared machine may hold it.
        EXPECT_FALSE(peers::PortAccepts(World().Port()));
        EXPECT_FALSE(peers::PortAccepts(World().ResourcePort()));
    }
};

// ---- killed during a save ----

// A point of a save, seen as a change of a file, at which the program is killed.
struct KillPoint {
    const char* step;
    bool inTempFolder;  // the "CssTmp" folder, else the sheet's own folder
    const char* file;   // a name, or a prefix ending in '*'
    uint32_t events;
};

const KillPoint kKillPoints[] = {
    {"the formatted text is written to the temporary folder", true, "tmp-*", IN_CLOSE_WRITE},
    {"the copy beside the sheet is being written", false, "tmp-*", IN_MODIFY},
    {"the copy beside the sheet is complete", false, "tmp-*", IN_CLOSE_WRITE},
    {"the backup of the old text is made", false, "main.css.~bak", IN_CREATE},
    {"the copy takes the sheet's name", false, "main.css", IN_MOVED_TO},
    {"the backup is removed", false, "main.css.~bak", IN_DELETE},
};

TEST_F(QuitRoad, ProgramKilledDuringASaveLeavesTheOldOrTheNewSheetWholeAndTheNextStartWorks) {
    RoadDriver& driver = Driver();
    testutil::ProgramUser& user = driver.User();
    const std::string sheet = World().SiteFile(kSheet);
    const std::string sheetFolder = World().SiteFile("css");
    const std::string tempFolder = user.Root() + "temp/CssTmp";
    ASSERT_EQ(::mkdir(tempFolder.c_str(), 0700), 0);
    const std::string oldText = LargeSheet();
    const Page& page = Pages()[0];

    // One start of the program on the site that opens the sheet and edits it.
    auto startAndEdit = [&](const std::string& value) {
        return driver.StartProgram() && driver.OpenPage(page) &&
               driver.OpenFromFilesPage("main.css", kSheet) && EditTitleColor(driver, value);
    };

    // The new text: what a save that is not interrupted writes.
    ASSERT_TRUE(testutil::WriteFile(sheet, oldText));
    ASSERT_TRUE(startAndEdit("rgb(1, 2, 3)")) << Why();
    ASSERT_TRUE(driver.Input().Keys({"ctrl+s"}));
    ASSERT_TRUE(testutil::WaitUntil([&] { return !driver.Editor().modified; })) << Why();
    const std::string newText = testutil::ReadFile(sheet);
    ASSERT_NE(newText.find("rgb(1,2,3)"), std::string::npos);
    ASSERT_GT(newText.size(), 3000000u);
    EXPECT_TRUE(user.Terminate()) << user.Seen();
    ASSERT_TRUE(driver.ClosePages());

    int oldWhole = 0, newWhole = 0;
    for (const KillPoint& point : kKillPoints) {
        SCOPED_TRACE(point.step);
        user.ForgetSeen();
        ASSERT_TRUE(testutil::WriteFile(sheet, oldText));
        ASSERT_TRUE(startAndEdit("rgb(1, 2, 3)")) << Why();
        const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE(watch, 0);
        ASSERT_GE(
            ::inotify_add_watch(watch, (point.inTempFolder ? tempFolder : sheetFolder).c_str(), point.events),
            0);
        // The kill follows the change at once, while xdotool is still ending its key press.
        const pid_t pid = user.Probe().Pid();
        bool hit = false;
        std::thread killer([&] {
            hit = WaitForFileEvent(watch, point.file, point.events);
            ::kill(pid, SIGKILL);
        });
        const bool pressed = driver.Input().Keys({"ctrl+s"});
        killer.join();
        ::close(watch);
        EXPECT_TRUE(pressed);
        EXPECT_TRUE(hit) << "the save never reached this point";
        EXPECT_EQ(user.Probe().WaitExit(), 128 + SIGKILL);

        const std::string onDisk = testutil::ReadFile(sheet);
        EXPECT_TRUE(onDisk == oldText || onDisk == newText)
            << "the sheet holds " << onDisk.size() << " bytes, neither text whole";
        oldWhole += onDisk == oldText;
        newWhole += onDisk == newText;
        for (const std::string& name : FolderEntries(sheetFolder))
            EXPECT_TRUE(name == "main.css" || name == "layout.css" || IsReplaceLeftover(name)) << name;
        ASSERT_TRUE(driver.ClosePages());
    }
    std::printf("killed saves left the old text %d times, the new text %d times\n", oldWhole, newWhole);

    // The next start, on what the last kill left: the Files page lists the sheets alone, the
    // Editor page shows the sheet on disk, and a save goes through and clears what was left.
    user.ForgetSeen();
    const std::string left = testutil::ReadFile(sheet);
    const std::string shownColor = left == newText ? "rgb(1,2,3)" : "rgb(10,20,30)";
    ASSERT_TRUE(driver.StartProgram()) << Why();
    ASSERT_TRUE(driver.OpenPage(page)) << Why();
    ASSERT_TRUE(driver.OpenFromFilesPage("main.css", kSheet)) << Why();
    for (const TreeItem& item : driver.Tree())
        EXPECT_FALSE(IsReplaceLeftover(item.text)) << item.text;
    EXPECT_TRUE(driver.WaitForRow("h1", "color", [&](const GridRow& row) { return row.value == shownColor; })
                    .has_value())
        << Why();
    ASSERT_TRUE(EditTitleColor(driver, "rgb(7, 8, 9)")) << Why();
    ASSERT_TRUE(driver.Input().Keys({"ctrl+s"}));
    EXPECT_TRUE(testutil::WaitUntil([&] { return !driver.Editor().modified; })) << Why();
    EXPECT_NE(testutil::ReadFile(sheet).find("rgb(7,8,9)"), std::string::npos);
    EXPECT_EQ(FolderEntries(sheetFolder), (std::set<std::string>{"layout.css", "main.css"}));
    EXPECT_TRUE(FolderEntries(tempFolder).empty());
    EXPECT_TRUE(driver.WaitForStyle(page.name, "h1", "color", "rgb(7, 8, 9)")) << Why();
    EXPECT_TRUE(user.Terminate()) << user.Seen();
}

// ---- quit from the tray ----

TEST_F(QuitRoad, QuitFromTheTrayMenuAsksForAnUnsavedEditTellsEveryPageAndLeavesNothing) {
    RoadDriver& driver = Driver();
    testutil::ProgramUser& user = driver.User();
    user.UseOwnGroup();
    ASSERT_TRUE(driver.StartProgram()) << Why();
    ASSERT_TRUE(driver.OpenAllPages()) << Why();
    ASSERT_TRUE(driver.OpenFromFilesPage("main.css", kSheet)) << Why();
    ASSERT_TRUE(EditTitleColor(driver, "rgb(4, 5, 6)")) << Why();
    const std::string box = "controls::CExtendedMessageDialog";

    // Exit with the edit unsaved: the Editor page asks; Cancel keeps the program and the edit.
    ASSERT_TRUE(QuitFromTray()) << "the tray menu did not open";
    ASSERT_TRUE(driver.WaitForWindow([&](const Window& w) { return w.depth == 0 && w.cls == box; })) << Why();
    std::filesystem::create_directories(std::string(GLIMMORA_BINARY_DIR) + "/screenshots");
    testutil::RunProgram({"/usr/bin/env", "DISPLAY=" + Display(), "/usr/bin/import", "-window", "root",
                          std::string(GLIMMORA_BINARY_DIR) + "/screenshots/road-quit-save-prompt.png"});
    ASSERT_TRUE(ClickButtonOf(box, "Cancel")) << Why();
    EXPECT_TRUE(testutil::WaitUntil([&] { return !WindowShown(box); })) << Why();
    EXPECT_TRUE(driver.Editor().modified);
    std::string panes;
    EXPECT_TRUE(user.Send("panes?") && user.WaitFor("panes ", &panes)) << user.Seen();
    EXPECT_TRUE(EndsWith(panes, "|Connected: 3")) << panes;

    // Exit again, Yes: the edit is saved, and the program ends.
    ASSERT_TRUE(QuitFromTray()) << "the tray menu did not open";
    ASSERT_TRUE(ClickButtonOf(box, "&Yes")) << Why();
    // The writer lays values out its own way ("rgb(4,5,6)").
    EXPECT_TRUE(testutil::WaitUntil([&] {
        return testutil::ReadFile(World().SiteFile(kSheet)).find("rgb(4,5,6)") != std::string::npos;
    })) << testutil::ReadFile(World().SiteFile(kSheet));
    ExpectEndedCleanly(driver, Pages());
}

// ---- SIGTERM while a modal dialog is open ----

// What is open when the signal comes: a modal dialog opened through the tab row's menu (the
// menu's button and the item's key), or the tray's menu itself.
struct OpenAtSignal {
    const char* menu;    // a button of the tab row, "" for the tray icon
    const char* key;     // the item's key, "" to leave the menu open
    const char* dialog;  // the dialog's class, "" for none
};

const OpenAtSignal kOpenAtSignal[] = {
    {"&Help", "a", "CAboutDlg"},
    {"&Options", "c", "CGlimmoraSettingsDlg"},
    {"", "", ""},
};

TEST_F(QuitRoad, SigtermWhileAModalDialogOrAMenuIsOpenEndsTheProgramCleanly) {
    for (const OpenAtSignal& entry : kOpenAtSignal) {
        SCOPED_TRACE(*entry.dialog ? entry.dialog : "the tray menu");
        RoadDriver driver(World());
        testutil::ProgramUser& user = driver.User();
        user.UseOwnGroup();
        ASSERT_TRUE(driver.StartProgram()) << driver.Error() << user.Seen();
        ASSERT_TRUE(driver.OpenPage(Pages()[0])) << driver.Error();
        if (*entry.menu) {
            const std::optional<Window> button = driver.WaitForWindow(
                [&](const Window& w) { return w.cls == "wxButton" && w.text == entry.menu; });
            ASSERT_TRUE(button) << user.Seen();
            ASSERT_TRUE(OpenMenuBy([&] { return driver.Input().ClickRect(button->rect); })) << user.Seen();
        } else {
            ASSERT_TRUE(OpenTrayMenu(driver)) << "the tray menu did not open";
        }
        if (*entry.key) {
            ASSERT_TRUE(driver.Input().Keys({entry.key}));
        }
        const std::string dialog = entry.dialog;
        if (!dialog.empty()) {
            ASSERT_TRUE(driver.WaitForWindow([&](const Window& w) {
                return w.depth == 0 && w.cls == dialog;
            })) << user.Seen();
        }
        user.Probe().Signal(SIGTERM);
        ExpectEndedCleanly(driver, {Pages()[0]});
        EXPECT_TRUE(driver.ClosePages());
    }
}

}  // namespace
}  // namespace road
