/*
 * Builds the shared world that the road tests drive: one display, a page report server, an nginx
 * site and a Chromium and a Firefox, started once per suite by RoadWorld. A RoadDriver made for
 * each case writes the program's settings, starts it under the probe, opens pages through the
 * browsers and reads the program's grid, file tree, windows and editor back by asking the probe
 * text questions. RoadTest ties them together: SetUpTestSuite starts the world, each SetUp checks
 * it, brings Firefox back if needed, restores the sheets and makes a fresh driver, and TearDown
 * closes that driver's pages and ends the program.
 */
#include "tests/road/RoadFixture.h"

#include <sstream>

#include "tests/support/LoopbackPeers.h"
#include "tests/support/Waits.h"

namespace road {

const std::vector<Page>& Pages() {
    static const std::vector<Page> pages = {
        {"chromium", Browser::kChromium, "127.0.0.1"},
        {"firefox", Browser::kFirefox, "127.0.0.1"},
        {"phone", Browser::kChromium, "127.0.0.2"},
    };
    return pages;
}

// ---- RoadWorld ----

RoadWorld::RoadWorld() : m_port(peers::FreePort()), m_resourcePort(peers::FreePort()) {}

// The destructor body runs before any member is destroyed, so both browsers are ended here,
// Chromium first, while the rest of the world still exists.
RoadWorld::~RoadWorld() {
    m_chromium.reset();
    m_firefox.reset();
}

// Keeps the reason for Error() and returns false, so a step can end with `return Fail(...)` or `ok
// || Fail(...)`.
bool RoadWorld::Fail(const std::string& why) {
    m_error = why;
    return false;
}

// The order is needed: the display comes first, and the report server comes before the site,
// because a page's address carries the report port. A failed step returns at once and leaves every
// later member unmade.
bool RoadWorld::Start() {
    m_desktop = std::make_unique<testutil::TrayDesktop>();
    if (!m_desktop->Ready())
        return Fail("display: " + m_desktop->Error());
    m_reports = std::make_unique<testutil::PageReports>();
    if (!m_reports->Start())
        return Fail("the report server did not start");
    m_site = std::make_unique<testutil::LocalSite>(m_resourcePort);
    if (!m_site->Running())
        return Fail("nginx: " + m_site->Error());
    // Both browsers start at once.
    m_firefox = std::make_unique<testutil::FirefoxBrowser>(
        m_site->PageUrl("control.html", m_reports->Port(), kFirefoxStart));
    m_chromium = std::make_unique<testutil::ChromiumBrowser>();
    if (!m_chromium->Ready())
        return Fail("chromium: " + m_chromium->Error());
    if (!m_reports->WaitForPage(kFirefoxStart, kStartMs))
        return Fail("firefox did not open its start page: " + m_firefox->Log());
    return true;
}

// Starts Firefox again only when a previous case left it not running, and waits for the new
// control page to report.
bool RoadWorld::EnsureFirefox() {
    if (m_firefox->Running())
        return true;
    m_firefox = std::make_unique<testutil::FirefoxBrowser>(
        m_site->PageUrl("control.html", m_reports->Port(), kFirefoxStart));
    return m_reports->WaitForPage(kFirefoxStart, kStartMs) ||
           Fail("firefox did not start again: " + m_firefox->Log());
}

// Writes both sheets back with the site's fixed contents; if main.css cannot be written,
// layout.css is not tried.
bool RoadWorld::ResetSite() {
    return testutil::WriteFile(SiteFile("css/main.css"), testutil::LocalSite::kMainCss) &&
           testutil::WriteFile(SiteFile("css/layout.css"), testutil::LocalSite::kLayoutCss);
}

// ---- RoadDriver ----

RoadDriver::RoadDriver(RoadWorld& world)
    : m_world(world), m_user(world.Desktop().Name()), m_input(world.Desktop().Name()) {
    // The program's settings will point at the world's two ports.
    m_user.SetPorts(world.Port(), world.ResourcePort());
}

// Closes the driver's pages, and ends the program only when it is still running and the probe has
// not already seen it end.
RoadDriver::~RoadDriver() {
    ClosePages();
    if (m_user.Running() && !m_user.Probe().Ended())
        m_user.Terminate();
}

bool RoadDriver::Fail(const std::string& why) {
    m_error = why;
    return false;
}

// Both hosts of the site are mapped as local sites onto the same folder, so the program reads
// their files from disk; extraSections is appended as given.
bool RoadDriver::StartProgram(const std::string& extraSections) {
    const std::string folder = m_world.SiteFolder() + "/";
    if (!m_user.WriteSettings(testutil::ProgramUser::ConnectionSection({
                                  {m_world.Site().Base("127.0.0.1"), "local", folder},
                                  {m_world.Site().Base("127.0.0.2"), "local", folder},
                              }) +
                              extraSections))
        return Fail("the settings file could not be written");
    if (!m_user.StartProbe(GLIMMORA_PROBE))
        return Fail("the program did not start");
    // The program counts as started only once the probe reports a line beginning "tray 1 ".
    return m_user.WaitFor("tray 1 ") || Fail("the server did not become active");
}

// With no address, the page opens the site's index.html with the report port, its own name and its
// host.
bool RoadDriver::OpenPage(const Page& page, const std::string& address, size_t sheets) {
    const std::string url =
        address.empty() ? m_world.Site().PageUrl("index.html", m_world.Reports().Port(), page.name, page.host)
                        : address;
    // The page is recorded before it is opened, so ClosePages also tries to close a page whose
    // opening failed halfway.
    m_opened.push_back(page);
    if (page.browser == Browser::kChromium) {
        if (!m_world.Chromium().Open(page.name, url))
            return Fail("chromium: " + m_world.Chromium().Error());
    } else {
        // Firefox is steered through its control page: the report server passes it {"open": url,
        // "target": name}, and the answer must carry "ok" set to true.
        Json::Value open;
        open["open"] = url;
        open["target"] = page.name;
        const std::optional<Json::Value> answer = m_world.Reports().Ask(RoadWorld::kFirefoxStart, open);
        if (!answer || !(*answer)["ok"].asBool())
            return Fail("firefox did not open " + url);
    }
    if (!m_world.Reports().WaitForPage(page.name, RoadWorld::kStartMs))
        return Fail(page.name + " did not report");
    Json::Value state;
    // The page counts as joined only when its reports show it connected and the given number of
    // sheets reloaded.
    if (!WaitForPageState(
            page.name,
            [sheets](const Json::Value& s) { return testutil::PageReports::ConnectedAndReloaded(s, sheets); },
            &state))
        return Fail(page.name + " did not connect: " + state.toStyledString());
    return true;
}

// Stops at the first page that fails; the pages opened before it stay recorded for ClosePages.
bool RoadDriver::OpenAllPages() {
    for (const Page& page : Pages())
        if (!OpenPage(page))
            return false;
    return true;
}

bool RoadDriver::ClosePages() {
    bool closed = true;
    for (const Page& page : m_opened) {
        if (page.browser == Browser::kChromium) {
            // The call is written before `&& closed` so that every page is still closed after an
            // earlier one failed.
            closed = m_world.Chromium().Close(page.name) && closed;
        } else if (m_world.Firefox().Running()) {
            Json::Value close;
            close["close"] = page.name;
            closed = m_world.Reports().Ask(RoadWorld::kFirefoxStart, close).has_value() && closed;
        }
        closed = m_world.Reports().WaitGone(page.name) && closed;
    }
    m_opened.clear();
    return closed || Fail("a page did not close");
}

// Asks the report server for the one selector and property pair and compares the first computed
// style with value; shown receives the last style seen, even on a timeout.
bool RoadDriver::WaitForStyle(const std::string& page, const std::string& selector,
                              const std::string& property, const std::string& value, std::string* shown) {
    Json::Value state;
    const bool ok = m_world.Reports().WaitForState(
        page, testutil::PageReports::Styles({{selector, property}}),
        [&](const Json::Value& s) { return s["styles"][0] == value; }, &state);
    if (shown)
        *shown = state["styles"][0].asString();
    return ok || Fail(page + " shows " + state["styles"][0].asString() + " for " + selector + " " + property +
                      ", not " + value);
}

bool RoadDriver::WaitForPageState(const std::string& page, const testutil::PageReports::Condition& condition,
                                  Json::Value* state) {
    // An empty style list asks for the page's state alone.
    return m_world.Reports().WaitForState(page, Json::Value(Json::arrayValue), condition, state);
}
// Each grid line must split into five fields, or it is skipped; the first field is a head of
// words, whose leading word is skipped and which then gives index, kind, depth and the enabled and
// selected flags.
std::vector<GridRow> RoadDriver::Grid() {
    std::vector<GridRow> rows;
    for (const std::string& line : m_user.AskList("grid?")) {
        const std::vector<std::string> f = testutil::ProgramUser::Fields(line);
        if (f.size() != 5)
            continue;
        GridRow row;
        std::istringstream head(f[0]);
        std::string word;
        int enabled = 1, selected = 0;
        head >> word >> row.index >> row.kind >> row.depth >> enabled >> selected;
        row.enabled = enabled != 0;
        row.selected = selected != 0;
        row.name = f[1];
        row.value = f[2];
        row.nameRect = f[3];
        row.valueRect = f[4];
        rows.push_back(row);
    }
    return rows;
}

// Tree lines need three fields; the head gives depth and a 0 or 1 bold flag after its leading
// word.
std::vector<TreeItem> RoadDriver::Tree() {
    std::vector<TreeItem> items;
    for (const std::string& line : m_user.AskList("tree?")) {
        const std::vector<std::string> f = testutil::ProgramUser::Fields(line);
        if (f.size() != 3)
            continue;
        TreeItem item;
        std::istringstream head(f[0]);
        std::string word;
        int bold = 0;
        head >> word >> item.depth >> bold;
        item.bold = bold != 0;
        item.text = f[1];
        item.rect = f[2];
        items.push_back(item);
    }
    return items;
}

// Window lines need six fields; depth and class come from the head, and enabled and focused hold
// only for the text "1".
std::vector<Window> RoadDriver::Windows() {
    std::vector<Window> windows;
    for (const std::string& line : m_user.AskList("windows?")) {
        const std::vector<std::string> f = testutil::ProgramUser::Fields(line);
        if (f.size() != 6)
            continue;
        Window window;
        std::istringstream head(f[0]);
        std::string word;
        head >> word >> window.depth >> window.cls;
        window.name = f[1];
        window.text = f[2];
        window.rect = f[3];
        window.enabled = f[4] == "1";
        window.focused = f[5] == "1";
        windows.push_back(window);
    }
    return windows;
}

// Without an answer, or with an answer not of six fields, the default EditorState is returned.
EditorState RoadDriver::Editor() {
    EditorState state;
    m_user.Send("editor?");
    std::string line;
    if (!m_user.WaitFor("editor ", &line))
        return state;
    // Seven characters are dropped: the answer's "editor " word and its space.
    const std::vector<std::string> f = testutil::ProgramUser::Fields(line.substr(7));
    if (f.size() != 6)
        return state;
    state.tab = std::atoi(f[0].c_str());
    state.session = f[1];
    state.file = f[2];
    state.modified = f[3] == "1";
    state.filter = f[4];
    state.localPath = f[5];
    return state;
}

// After a rule row with that name, only the rows deeper than the rule are searched; for a rule at
// depth 0 in row 3, with rows 4 and 5 at depth 1 and row 6 at depth 0, only rows 4 and 5 are
// tried. An empty property returns the rule's own row.
std::optional<GridRow> RoadDriver::FindRow(const std::string& rule, const std::string& property) {
    const std::vector<GridRow> rows = Grid();
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].kind != "rule" || rows[i].name != rule)
            continue;
        if (property.empty())
            return rows[i];
        for (size_t j = i + 1; j < rows.size() && rows[j].depth > rows[i].depth; ++j)
            if (rows[j].name == property)
                return rows[j];
    }
    return std::nullopt;
}

std::optional<GridRow> RoadDriver::WaitForRow(const std::string& rule, const std::string& property,
                                              const std::function<bool(const GridRow&)>& accept) {
    std::optional<GridRow> found;
    testutil::WaitUntil([&] {
        found = FindRow(rule, property);
        return found && accept(*found);
    });
    // WaitUntil may end on its timeout, so the last row found is checked again; a row that never
    // passed accept gives nullopt.
    return found && accept(*found) ? found : std::nullopt;
}

std::optional<Window> RoadDriver::FindWindow(const std::function<bool(const Window&)>& match) {
    for (const Window& window : Windows())
        if (match(window))
            return window;
    return std::nullopt;
}

std::optional<Window> RoadDriver::WaitForWindow(const std::function<bool(const Window&)>& match) {
    std::optional<Window> found;
    testutil::WaitUntil([&] { return (found = FindWindow(match)).has_value(); });
    return found;
}

// A rect of "-" marks a tree item not on screen, so the wait goes on until the item can be
// clicked.
bool RoadDriver::OpenFromFilesPage(const std::string& text, const std::string& file) {
    TreeItem item;
    if (!testutil::WaitUntil([&] {
            for (const TreeItem& candidate : Tree())
                if (candidate.text == text && candidate.rect != "-") {
                    item = candidate;
                    return true;
                }
            return false;
        }))
        return Fail("the Files page does not show " + text);
    // Button 1, clicked twice.
    if (!m_input.ClickRect(item.rect, 1, 2))
        return Fail("xdotool did not double-click " + item.rect);
    EditorState state;
    // Opening succeeds only when the Editor tab (tab 1) shows exactly file.
    return testutil::WaitUntil([&] {
               state = Editor();
               return state.tab == 1 && state.file == file;
           }) ||
           Fail("the Editor page shows '" + state.file + "' on tab " + std::to_string(state.tab));
}

// Ends the edit with Return, which accepts the value the editor holds at that moment.
bool RoadDriver::TypeValue(const std::string& rule, const std::string& property, const std::string& value) {
    const std::optional<GridRow> row =
        WaitForRow(rule, property, [](const GridRow& r) { return r.valueRect != "-"; });
    if (!row)
        return Fail(rule + " " + property + " is not shown");
    if (!m_input.ClickRect(row->valueRect))
        return Fail("xdotool did not click " + row->valueRect);
    // The in-place editor opens on the clicked value with the keyboard focus.
    std::optional<Window> focused;
    if (!testutil::WaitUntil([&] {
            focused = FindWindow([](const Window& w) { return w.focused; });
            // The focus must have left the grid control itself, so some in-place editor holds it.
            return focused && focused->cls != "views::CCSSGridCtrl";
        }))
        return Fail("no in-place editor has the focus: " + (focused ? focused->cls : "no window has it"));
    // Without a window manager the keys go to the window under the pointer, and a tip or list of
    // the editor may show there: the pointer moves on to the main window's tab row first.
    const std::optional<Window> frame =
        FindWindow([](const Window& w) { return w.depth == 0 && w.cls == "CMainFrame"; });
    int x, y, w, h;
    if (!frame || !testutil::XInput::ParseRect(frame->rect, x, y, w, h) || !m_input.MoveTo(x + w / 2, y + 8))
        return Fail("the pointer could not leave the value");
    return (m_input.Keys({"ctrl+a"}) && m_input.Type(value) && m_input.Keys({"Return"})) ||
           Fail("xdotool did not type");
}

// ---- RoadTest ----

RoadWorld* RoadTest::s_world = nullptr;

// One world serves every case of the suite; a failed Start is not checked here but stays in
// Error(), which each SetUp asserts on.
void RoadTest::SetUpTestSuite() {
    s_world = new RoadWorld();
    s_world->Start();
}

void RoadTest::TearDownTestSuite() {
    delete s_world;
    s_world = nullptr;
}

void RoadTest::SetUp() {
    // A failed assertion here leaves SetUp early, and the case does not run.
    ASSERT_TRUE(s_world->Error().empty()) << s_world->Error();
    ASSERT_TRUE(s_world->EnsureFirefox()) << s_world->Error();
    // Every case finds the sheets as the site starts.
    ASSERT_TRUE(s_world->ResetSite());
    m_driver = std::make_unique<RoadDriver>(*s_world);
}

void RoadTest::TearDown() {
    // Pages are closed before the program ends; resetting the driver then runs its destructor,
    // whose ClosePages finds an empty list.
    EXPECT_TRUE(m_driver->ClosePages()) << Why();
    if (m_driver->User().Running() && !m_driver->User().Probe().Ended()) {
        EXPECT_TRUE(m_driver->User().Terminate()) << m_driver->User().Seen();
    }
    m_driver.reset();
}

}  // namespace road
