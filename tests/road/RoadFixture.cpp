#include "tests/road/RoadFixture.h"

#include <sstream>

#include "tests/support/LoopbackPeers.h"
#include "tests/support/Waits.h"

namespace road {
namespace {

constexpr const char* kFirefoxStart = "firefox-start";
// A browser start takes a second or two; a busy machine may take many times that.
constexpr int kStartMs = 90000;

// Splits a probe line's fields at '|' (a "\|" stays in its field as '|').
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
            fields.back() += '|';
            ++i;
        } else if (line[i] == '|') {
            fields.emplace_back();
        } else {
            fields.back() += line[i];
        }
    }
    return fields;
}

}  // namespace

const std::vector<Page>& Pages() {
    static const std::vector<Page> pages = {
        {"chromium", Browser::kChromium, "127.0.0.1"},
        {"firefox", Browser::kFirefox, "127.0.0.1"},
        {"phone", Browser::kChromium, "127.0.0.2"},
    };
    return pages;
}

testutil::TrayDesktop* RoadTest::s_desktop = nullptr;
testutil::PageReports* RoadTest::s_reports = nullptr;
testutil::LocalSite* RoadTest::s_site = nullptr;
testutil::ChromiumBrowser* RoadTest::s_chromium = nullptr;
testutil::FirefoxBrowser* RoadTest::s_firefox = nullptr;
int RoadTest::s_port = 0;
int RoadTest::s_resourcePort = 0;
std::string RoadTest::s_error;

void RoadTest::SetUpTestSuite() {
    s_desktop = new testutil::TrayDesktop();
    s_reports = new testutil::PageReports();
    s_port = peers::FreePort();
    s_resourcePort = peers::FreePort();
    if (!s_desktop->Ready()) {
        s_error = "display: " + s_desktop->Error();
        return;
    }
    if (!s_reports->Start()) {
        s_error = "the report server did not start";
        return;
    }
    s_site = new testutil::LocalSite(s_resourcePort);
    if (!s_site->Running()) {
        s_error = "nginx: " + s_site->Error();
        return;
    }
    s_firefox =
        new testutil::FirefoxBrowser(s_site->PageUrl("control.html", s_reports->Port(), kFirefoxStart));
    s_chromium = new testutil::ChromiumBrowser();
    if (!s_chromium->Ready()) {
        s_error = "chromium: " + s_chromium->Error();
        return;
    }
    if (!s_reports->WaitForPage(kFirefoxStart, kStartMs))
        s_error = "firefox did not open its start page: " + s_firefox->Log();
}

void RoadTest::TearDownTestSuite() {
    delete s_chromium;
    delete s_firefox;
    delete s_site;
    delete s_reports;
    delete s_desktop;
    s_chromium = nullptr;
    s_firefox = nullptr;
    s_site = nullptr;
    s_reports = nullptr;
    s_desktop = nullptr;
}

void RoadTest::SetUp() {
    ASSERT_TRUE(s_error.empty()) << s_error;
    if (!s_firefox->Running()) {
        delete s_firefox;
        s_firefox =
            new testutil::FirefoxBrowser(s_site->PageUrl("control.html", s_reports->Port(), kFirefoxStart));
        ASSERT_TRUE(s_reports->WaitForPage(kFirefoxStart, kStartMs)) << s_firefox->Log();
    }
    // Every case finds the sheets as the site starts.
    ASSERT_TRUE(testutil::WriteFile(SiteFile("css/main.css"), testutil::LocalSite::kMainCss));
    ASSERT_TRUE(testutil::WriteFile(SiteFile("css/layout.css"), testutil::LocalSite::kLayoutCss));
    user = std::make_unique<testutil::ProgramUser>(s_desktop->Name());
    user->SetPorts(s_port, s_resourcePort);
    input = std::make_unique<testutil::XInput>(s_desktop->Name());
}

void RoadTest::TearDown() {
    // Every page is closed before the next case, so that none reconnects into it.
    for (const std::string& name : opened) {
        const bool chromium = name != "firefox" && name.rfind("firefox", 0) != 0;
        if (chromium) {
            EXPECT_TRUE(s_chromium->Close(name)) << s_chromium->Error();
        } else if (s_firefox->Running()) {
            Json::Value close;
            close["close"] = name;
            EXPECT_TRUE(s_reports->Ask(kFirefoxStart, close).has_value());
        }
        EXPECT_TRUE(s_reports->WaitGone(name)) << name;
    }
    opened.clear();
    if (user && user->Running() && !user->Probe().Ended()) {
        EXPECT_TRUE(user->Terminate()) << user->Seen();
    }
}

std::string RoadTest::SiteFile(const std::string& relative) {
    return s_site->Folder() + "/" + relative;
}

void RoadTest::StartProgram(const std::string& extraSections) {
    const std::string folder = s_site->Folder() + "/";
    ASSERT_TRUE(user->WriteSettings(testutil::ProgramUser::ConnectionSection({
                                        {s_site->Base("127.0.0.1"), "local", folder},
                                        {s_site->Base("127.0.0.2"), "local", folder},
                                    }) +
                                    extraSections));
    ASSERT_TRUE(user->StartProbe(GLIMMORA_PROBE)) << user->Seen();
    ASSERT_TRUE(user->WaitFor("tray 1 ")) << user->Seen();
}

void RoadTest::OpenPage(const Page& page) {
    const std::string url = s_site->PageUrl("index.html", s_reports->Port(), page.name, page.host);
    opened.push_back(page.name);
    if (page.browser == Browser::kChromium) {
        ASSERT_TRUE(s_chromium->Open(page.name, url)) << s_chromium->Error();
    } else {
        Json::Value open;
        open["open"] = url;
        open["target"] = page.name;
        const std::optional<Json::Value> answer = s_reports->Ask(kFirefoxStart, open);
        ASSERT_TRUE(answer && (*answer)["ok"].asBool()) << "firefox did not open " << url;
    }
    ASSERT_TRUE(s_reports->WaitForPage(page.name, kStartMs)) << page.name;
    // On connecting the page script reloads its sheets; a preview that reaches a sheet before
    // its reload has loaded is gone with it.
    Json::Value state;
    EXPECT_TRUE(WaitForPageState(
        page.name,
        [](const Json::Value& s) {
            if (s["status"] != "connected" || s["sheets"].size() != 2)
                return false;
            for (const Json::Value& sheet : s["sheets"])
                if (sheet.asString().find("glimmora_nocache=") == std::string::npos)
                    return false;
            return true;
        },
        &state))
        << page.name << ": " << state.toStyledString();
}

void RoadTest::OpenAllPages() {
    for (const Page& page : Pages()) {
        OpenPage(page);
        if (HasFatalFailure())
            return;
    }
}

bool RoadTest::WaitForStyle(const std::string& page, const std::string& selector, const std::string& property,
                            const std::string& value, std::string* shown) {
    Json::Value state;
    const bool ok = s_reports->WaitForState(
        page, testutil::PageReports::Styles({{selector, property}}),
        [&](const Json::Value& s) { return s["styles"][0] == value; }, &state);
    if (shown)
        *shown = state["styles"][0].asString();
    return ok;
}

bool RoadTest::WaitForPageState(const std::string& page, const testutil::PageReports::Condition& condition,
                                Json::Value* state) {
    return s_reports->WaitForState(page, Json::Value(Json::arrayValue), condition, state);
}

std::vector<GridRow> RoadTest::Grid() {
    std::vector<GridRow> rows;
    for (const std::string& line : user->AskList("grid?")) {
        const std::vector<std::string> f = Fields(line);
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

std::vector<TreeItem> RoadTest::Tree() {
    std::vector<TreeItem> items;
    for (const std::string& line : user->AskList("tree?")) {
        const std::vector<std::string> f = Fields(line);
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

std::vector<Window> RoadTest::Windows() {
    std::vector<Window> windows;
    for (const std::string& line : user->AskList("windows?")) {
        const std::vector<std::string> f = Fields(line);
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

EditorState RoadTest::Editor() {
    EditorState state;
    user->Send("editor?");
    std::string line;
    if (!user->WaitFor("editor ", &line))
        return state;
    const std::vector<std::string> f = Fields(line.substr(7));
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

std::optional<GridRow> RoadTest::FindRow(const std::string& rule, const std::string& property) {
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

std::optional<GridRow> RoadTest::WaitForRow(const std::string& rule, const std::string& property,
                                            const std::function<bool(const GridRow&)>& accept) {
    std::optional<GridRow> found;
    testutil::WaitUntil([&] {
        found = FindRow(rule, property);
        return found && accept(*found);
    });
    return found && accept(*found) ? found : std::nullopt;
}

std::optional<Window> RoadTest::FindWindow(const std::function<bool(const Window&)>& match) {
    for (const Window& window : Windows())
        if (match(window))
            return window;
    return std::nullopt;
}

void RoadTest::OpenFromFilesPage(const std::string& text, const std::string& expectedFile) {
    TreeItem item;
    ASSERT_TRUE(testutil::WaitUntil([&] {
        for (const TreeItem& candidate : Tree())
            if (candidate.text == text && candidate.rect != "-") {
                item = candidate;
                return true;
            }
        return false;
    })) << "the Files page does not show "
        << text << "\n"
        << user->Seen();
    ASSERT_TRUE(input->ClickRect(item.rect, 1, 2));
    EditorState state;
    ASSERT_TRUE(testutil::WaitUntil([&] {
        state = Editor();
        return state.tab == 1 && state.file == expectedFile;
    })) << "the Editor page shows "
        << state.file << " on tab " << state.tab;
}

void RoadTest::TypeValue(const std::string& rule, const std::string& property, const std::string& value) {
    const std::optional<GridRow> row =
        WaitForRow(rule, property, [](const GridRow& r) { return r.valueRect != "-"; });
    ASSERT_TRUE(row) << rule << " " << property << " is not shown";
    ASSERT_TRUE(input->ClickRect(row->valueRect));
    // The in-place editor opens on the clicked value with the keyboard focus.
    std::optional<Window> focused;
    ASSERT_TRUE(testutil::WaitUntil([&] {
        focused = FindWindow([](const Window& w) { return w.focused; });
        return focused && focused->cls != "views::CCSSGridCtrl";
    })) << "no in-place editor has the focus: "
        << (focused ? focused->cls : "no window has it");
    ASSERT_TRUE(input->Keys({"ctrl+a"}));
    ASSERT_TRUE(input->Type(value));
    ASSERT_TRUE(input->Keys({"Return"}));
}

}  // namespace road
