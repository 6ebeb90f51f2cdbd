// The road on a local site: the program started as a user starts it, pages of the site in
// Chromium, Firefox and a phone, the Files page listing the site's sheets, and edits typed on
// the Editor page that every page shows; a rule and a filter picked in a page, a save in the
// user's formatting, a sheet changed by another program, and a browser that dies.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "css/CCSSParser.h"
#include "css/CssWriter.h"
#include "tests/road/RoadFixture.h"
#include "tests/support/JsonLines.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Waits.h"
#include "views/model/CCSSEditViewModel.h"

namespace road {
namespace {

using Command = CCSSEditViewModel::Command;

// One button of the Editor page's tool bar (the probe's "tools?" line).
struct Tool {
    int id = 0;
    bool enabled = false, checked = false;
    std::string rect;
};

class LocalRoad : public RoadTest {
protected:
    std::optional<Tool> FindTool(int id) {
        for (const std::string& line : Driver().User().AskList("tools?")) {
            std::istringstream head(line.substr(0, line.find('|')));
            std::string word;
            Tool tool;
            int enabled = 0, checked = 0;
            head >> word >> tool.id >> enabled >> checked;
            if (tool.id != id)
                continue;
            tool.enabled = enabled != 0;
            tool.checked = checked != 0;
            tool.rect = line.substr(line.rfind('|') + 1);
            return tool;
        }
        return std::nullopt;
    }

    // Clicks the tool bar's button once it is enabled. The pointer leaves it first, so that the
    // button sees it come in as a hovering pointer does.
    bool ClickTool(int id) {
        std::optional<Tool> tool;
        return testutil::WaitUntil(
                   [&] { return (tool = FindTool(id)) && tool->enabled && tool->rect != "-"; }) &&
               Driver().Input().MoveTo(1, 1) && Driver().Input().ClickRect(tool->rect);
    }

    // Turns the wheel over the grid until the row is in view.
    bool ShowRow(const std::string& rule, const std::string& property) {
        if (!Driver().WaitForRow(rule, property, [](const GridRow&) { return true; }))
            return false;
        // The first row in view, or null.
        const auto firstShown = [&]() -> std::optional<GridRow> {
            for (const GridRow& r : Driver().Grid())
                if (r.nameRect != "-")
                    return r;
            return std::nullopt;
        };
        for (int turn = 0; turn < 40; ++turn) {
            const std::optional<GridRow> row = Driver().FindRow(rule, property);
            const std::optional<GridRow> shown = firstShown();
            if (!row || !shown)
                return false;
            if (row->nameRect != "-")
                return true;
            // Buttons 4 and 5 are the wheel's turns up and down.
            if (!Driver().Input().ClickRect(shown->nameRect, row->index < shown->index ? 4 : 5))
                return false;
            testutil::WaitUntil([&] {
                const std::optional<GridRow> now = firstShown();
                return !now || now->index != shown->index;
            });
        }
        return false;
    }

    // Clicks the name of a row so that it is the grid's selection, and waits until it is.
    bool SelectRow(const std::string& rule, const std::string& property) {
        if (!ShowRow(rule, property))
            return false;
        const std::optional<GridRow> row =
            Driver().WaitForRow(rule, property, [](const GridRow& r) { return r.nameRect != "-"; });
        return row && Driver().Input().ClickRect(row->nameRect) &&
               Driver().WaitForRow(rule, property, [](const GridRow& r) { return r.selected; }).has_value();
    }

    // What each page shows now for the property of the first element matching selector.
    std::map<std::string, std::string> Shown(const std::string& selector, const std::string& property) {
        std::map<std::string, std::string> shown;
        for (const Page& page : Pages()) {
            Json::Value state;
            World().Reports().WaitForState(
                page.name, testutil::PageReports::Styles({{selector, property}}),
                [](const Json::Value& s) { return s["styles"][0].isString(); }, &state);
            shown[page.name] = state["styles"][0].asString();
        }
        return shown;
    }

    // Each page named in expected comes to show its value there; the other overload: every page
    // shows value.
    void ExpectEveryPage(const std::string& step, const std::string& selector, const std::string& property,
                         const std::map<std::string, std::string>& expected) {
        for (const Page& page : Pages()) {
            const auto value = expected.find(page.name);
            if (value != expected.end()) {
                EXPECT_TRUE(Driver().WaitForStyle(page.name, selector, property, value->second))
                    << step << ": " << Why();
            }
        }
    }
    void ExpectEveryPage(const std::string& step, const std::string& selector, const std::string& property,
                         const std::string& value) {
        std::map<std::string, std::string> expected;
        for (const Page& page : Pages())
            expected[page.name] = value;
        ExpectEveryPage(step, selector, property, expected);
    }

    // The addresses of the sheets the page shows now.
    std::vector<std::string> Sheets(const std::string& page) {
        Json::Value state;
        Driver().WaitForPageState(
            page, [](const Json::Value&) { return true; }, &state);
        std::vector<std::string> sheets;
        for (const Json::Value& sheet : state["sheets"])
            sheets.push_back(sheet.asString());
        return sheets;
    }

    // Points at the element in the page and clicks it, as a user picking it does.
    bool PointAndClick(const std::string& page, const std::string& selector, const std::string& text = "") {
        for (const char* event : {"mousemove", "click"}) {
            Json::Value command;
            command["point"]["event"] = event;
            command["point"]["selector"] = selector;
            if (!text.empty())
                command["point"]["text"] = text;
            const std::optional<Json::Value> answer = World().Reports().Ask(page, command);
            if (!answer || !(*answer)["ok"].asBool())
                return false;
        }
        return true;
    }

    // Picks h1 in the page with the picker the program enabled and presses one of the bar's
    // buttons ("Filter", "Create Rule") with the element's own crumb chosen.
    bool PickHeading(const std::string& page, const std::string& button) {
        // The picker takes the element under the pointer a moment after it moved there; until
        // then a click chooses nothing and the bar has no crumb.
        return testutil::WaitUntil([&] {
                   return PointAndClick(page, "h1") && PointAndClick(page, "button.glimmora_crumb_btn", "H1");
               }) &&
               PointAndClick(page, "button.glimmora_crumb_btn", button);
    }

    // Starts the program, opens every page and opens main.css from the Files page.
    bool StartWithMainSheetOpen() {
        return Driver().StartProgram() && Driver().OpenAllPages() &&
               Driver().OpenFromFilesPage("main.css", "css/main.css");
    }

    // Clicks the declaration's value, types value over it and ends the edit with ';' (the quit
    // road ends its edits with Return).
    bool TypeValueAndSemicolon(const std::string& rule, const std::string& property,
                               const std::string& value) {
        if (!ShowRow(rule, property))
            return false;
        const std::optional<GridRow> row =
            Driver().WaitForRow(rule, property, [](const GridRow& r) { return r.valueRect != "-"; });
        return row && Driver().Input().ClickRect(row->valueRect) &&
               Driver().WaitForWindow(
                   [](const Window& w) { return w.focused && w.cls != "views::CCSSGridCtrl"; }) &&
               Driver().Input().Keys({"ctrl+a"}) && Driver().Input().Type(value + ";");
    }

    using Probes = std::vector<std::pair<std::string, std::string>>;
    // What every page shows of the probes ([selector, property] pairs), a line per page.
    std::string ShownProbes(const Probes& probes) {
        std::map<std::string, Json::Value> all;
        for (const Page& page : Pages())
            World().Reports().WaitForState(
                page.name, testutil::PageReports::Styles(probes), [](const Json::Value&) { return true; },
                &all[page.name]);
        std::string out;
        for (auto& [name, state] : all)
            out += name + ": " + testutil::JsonLine(state["styles"]) + "\n";
        return out;
    }
    // Saves the sheet, waits until every page has loaded it anew and expects the pages to show
    // of the probes what the previews showed; saved is what they show then.
    void SaveAndCompare(const std::string& step, const Probes& probes, std::string& saved) {
        const std::string before = ShownProbes(probes);
        std::map<std::string, std::string> sheets;
        for (const Page& page : Pages())
            sheets[page.name] = Sheets(page.name).empty() ? "" : Sheets(page.name)[0];
        ASSERT_TRUE(Driver().Input().Keys({"ctrl+s"}));
        ASSERT_TRUE(testutil::WaitUntil([&] { return !Driver().Editor().modified; }))
            << step << ": " << Why();
        for (const Page& page : Pages())
            ASSERT_TRUE(Driver().WaitForPageState(page.name,
                                                  [&](const Json::Value& s) {
                                                      return s["sheets"].size() == 2 &&
                                                             s["sheets"][0].isString() &&
                                                             s["sheets"][0].asString() != sheets[page.name];
                                                  }))
                << step << ": " << page.name << " did not reload";
        EXPECT_TRUE(testutil::WaitUntil([&] { return (saved = ShownProbes(probes)) == before; }))
            << step << ": the pages showed\n"
            << before << "the saved sheet gives\n"
            << saved;
    }

    // Writes main.css and a page own.html of the site that holds extra elements, starts the
    // program, opens own.html in every page and main.css on the Editor page.
    bool StartWithOwnPage(const std::string& css, const std::string& elements) {
        if (!testutil::WriteFile(World().SiteFile("css/main.css"), css))
            return false;
        std::string index = testutil::ReadFile(World().SiteFile("index.html"));
        index.insert(index.find("</body>"), elements);
        if (!testutil::WriteFile(World().SiteFile("own.html"), index) || !Driver().StartProgram())
            return false;
        for (const Page& page : Pages())
            if (!Driver().OpenPage(
                    page, World().Site().PageUrl("own.html", World().Reports().Port(), page.name, page.host)))
                return false;
        return Driver().OpenFromFilesPage("main.css", "css/main.css");
    }

    bool Screenshot(const std::string& name) {
        const std::string folder = std::string(GLIMMORA_BINARY_DIR) + "/screenshots/";
        testutil::WriteFile(folder + ".keep", "");
        return Driver().User().Send("screenshot " + folder + name) &&
               Driver().User().WaitFor("screenshot saved");
    }
};

TEST_F(LocalRoad, TheFilesPageListsTheSiteAndATypedValueReachesEveryPage) {
    ASSERT_TRUE(StartWithMainSheetOpen()) << Why();
    bool layout = false;
    for (const TreeItem& item : Driver().Tree())
        layout = layout || item.text == "layout.css";
    EXPECT_TRUE(layout) << "the Files page does not list layout.css";
    ASSERT_TRUE(TypeValueAndSemicolon("h1", "color", "rgb(1, 2, 3)")) << Why();
    // The phone is a session of its own that shows the same file: it follows too.
    ExpectEveryPage("typed", "h1", "color", "rgb(1, 2, 3)");
}

TEST_F(LocalRoad, APropertyAddedDisabledDeletedAndUndoneReachesEveryPage) {
    ASSERT_TRUE(StartWithMainSheetOpen()) << Why();
    const std::map<std::string, std::string> before = Shown("h1", "padding-left");

    // "Add Property" under h1: the name, ':' moves on to the value, ';' commits it.
    std::optional<GridRow> add;
    ASSERT_TRUE(testutil::WaitUntil([&] {
        const std::vector<GridRow> rows = Driver().Grid();
        for (size_t i = 0; i + 1 < rows.size(); ++i)
            if (rows[i].kind == "rule" && rows[i].name == "h1")
                for (size_t j = i + 1; j < rows.size() && rows[j].depth > rows[i].depth; ++j)
                    if (rows[j].kind == "addproperty" && rows[j].nameRect != "-")
                        add = rows[j];
        return add.has_value();
    })) << Why();
    ASSERT_TRUE(Driver().Input().ClickRect(add->nameRect));
    ASSERT_TRUE(Driver().WaitForWindow([](const Window& w) {
        return w.focused && w.cls != "views::CCSSGridCtrl";
    })) << "no name editor has the focus";
    ASSERT_TRUE(Driver().Input().Type("padding-left:7px;"));
    ASSERT_TRUE(Driver().WaitForRow("h1", "padding-left", [](const GridRow& r) { return r.value == "7px"; }))
        << Why();
    ExpectEveryPage("added", "h1", "padding-left", "7px");

    // Disabled with the tool bar's button, and enabled again: the grid shows it, and the pages
    // drop the disabled declaration and show it again, as the saved sheet would.
    ASSERT_TRUE(SelectRow("h1", "padding-left")) << Why();
    ASSERT_TRUE(ClickTool(Command::kDisable)) << Why();
    ASSERT_TRUE(Driver().WaitForRow("h1", "padding-left", [](const GridRow& r) { return !r.enabled; }))
        << Why();
    EXPECT_TRUE(testutil::WaitUntil([&] {
        const std::optional<Tool> tool = FindTool(Command::kDisable);
        return tool && tool->checked;
    })) << "the Disable button is not checked";
    Screenshot("road-local-disabled.png");
    ExpectEveryPage("disabled", "h1", "padding-left", before);
    ASSERT_TRUE(ClickTool(Command::kDisable)) << Why();
    ASSERT_TRUE(Driver().WaitForRow("h1", "padding-left", [](const GridRow& r) { return r.enabled; }))
        << Why();
    ExpectEveryPage("enabled", "h1", "padding-left", "7px");

    // Deleted with the Delete key, then undone with Ctrl+Z.
    ASSERT_TRUE(SelectRow("h1", "padding-left")) << Why();
    ASSERT_TRUE(Driver().Input().Keys({"Delete"}));
    ASSERT_TRUE(testutil::WaitUntil([&] { return !Driver().FindRow("h1", "padding-left"); })) << Why();
    ExpectEveryPage("deleted", "h1", "padding-left", before);
    ASSERT_TRUE(Driver().Input().Keys({"ctrl+z"}));
    ASSERT_TRUE(Driver().WaitForRow("h1", "padding-left", [](const GridRow& r) { return r.value == "7px"; }))
        << Why();
    ExpectEveryPage("undone", "h1", "padding-left", "7px");
}

TEST_F(LocalRoad, ARulePickedInAPageAndAFilterSetFromAPageReachTheEditorPage) {
    ASSERT_TRUE(StartWithMainSheetOpen()) << Why();

    // Targeting on: the pages of the Editor page's session are told to offer their picker (the
    // phone's session is another one: targeting stays a matter of the session shown).
    const std::string session = Driver().Editor().session;
    ASSERT_TRUE(ClickTool(Command::kTarget)) << Why();
    for (const Page& page : Pages()) {
        if (session.rfind(page.host + ":", 0) != 0)
            continue;
        EXPECT_TRUE(Driver().WaitForPageState(page.name,
                                              [](const Json::Value& s) {
                                                  for (const Json::Value& event : s["events"])
                                                      if (event == "enable_targeting")
                                                          return true;
                                                  return false;
                                              }))
            << page.name << " was not told to target";
    }

    // Chromium's picker creates a rule, Firefox's sets the filter.
    ASSERT_TRUE(PickHeading("chromium", "Create Rule")) << "chromium's picker did not offer h1";
    EXPECT_TRUE(Driver().WaitForRow("H1", "", [](const GridRow&) { return true; })) << Why();
    ASSERT_TRUE(PickHeading("firefox", "Filter")) << "firefox's picker did not offer h1";
    EXPECT_TRUE(testutil::WaitUntil([&] { return Driver().Editor().filter == "H1"; })) << Why();
    EXPECT_TRUE(Driver().WaitForWindow([](const Window& w) {
        return w.cls == "controls::CFilterEdit" && w.text == "H1";
    })) << "the filter line does not show H1";
    Screenshot("road-local-picked.png");
}

TEST_F(LocalRoad, ASaveIsWrittenInTheUsersFormattingAndSheetsChangedOutsideReload) {
    // Compressed output instead of the default layout.
    ASSERT_TRUE(Driver().StartProgram(
        "<section name=\"css_formatting\">\n<property name=\"compress\">1</property>\n</section>\n"))
        << Why();
    ASSERT_TRUE(Driver().OpenAllPages()) << Why();
    ASSERT_TRUE(Driver().OpenFromFilesPage("main.css", "css/main.css")) << Why();
    ASSERT_TRUE(TypeValueAndSemicolon("h1", "color", "rgb(1, 2, 3)")) << Why();
    ASSERT_TRUE(Driver().WaitForRow("h1", "color", [](const GridRow& r) { return r.value == "rgb(1,2,3)"; }))
        << Why();
    ASSERT_TRUE(testutil::WaitUntil([&] { return Driver().Editor().modified; })) << Why();
    std::map<std::string, std::vector<std::string>> sheets;
    for (const Page& page : Pages())
        sheets[page.name] = Sheets(page.name);

    ASSERT_TRUE(Driver().Input().Keys({"ctrl+s"}));
    CCSSParser expected;
    expected.Parse(nullptr, "h1 { color: rgb(1, 2, 3); }\n.note { margin-left: 3px; }\n");
    expected.flags = 0x39 | CSS_FORMAT_COMPRESS;
    std::string text;
    expected.FormatDocument(text);
    // The sheet's lines end LF, as they did when it was read.
    const std::string file = World().SiteFile("css/main.css");
    EXPECT_TRUE(testutil::WaitUntil([&] { return testutil::ReadFile(file) == text; }))
        << "on disk: " << testutil::ReadFile(file) << "\nexpected: " << text;
    EXPECT_TRUE(testutil::WaitUntil([&] { return !Driver().Editor().modified; })) << Why();
    EXPECT_EQ(testutil::ListFolder(World().SiteFile("css")),
              (std::set<std::string>{"main.css", "layout.css"}));
    // Every page loads the saved sheet anew.
    for (const Page& page : Pages()) {
        const std::string old = sheets[page.name].empty() ? "" : sheets[page.name][0];
        EXPECT_TRUE(Driver().WaitForPageState(
            page.name,
            [&](const Json::Value& s) {
                return s["sheets"].size() == 2 && s["sheets"][0].isString() &&
                       s["sheets"][0].asString() != old &&
                       s["sheets"][0].asString().find("glimmora_nocache=") != std::string::npos;
            }))
            << page.name << " did not reload " << old;
    }
    ExpectEveryPage("saved", "h1", "color", "rgb(1, 2, 3)");

    // Another program writes the sheet: the grid and every page show its text.
    ASSERT_TRUE(testutil::WriteFile(file, "h1 { color: rgb(4, 5, 6); }\n.note { margin-left: 3px; }\n"));
    EXPECT_TRUE(Driver().WaitForRow("h1", "color", [](const GridRow& r) { return r.value == "rgb(4,5,6)"; }))
        << Why();
    ExpectEveryPage("written outside", "h1", "color", "rgb(4, 5, 6)");
}

TEST_F(LocalRoad, PreviewsKeepTheCascadeAndTheSavedSheetShowsWhatThePagesShowed) {
    // A hand-written sheet: a media block that every page's width matches, its condition
    // spelt without the blank that browsers put in; two rules of one specificity for .box.
    // The pages show an element whose own inline style hides it.
    ASSERT_TRUE(
        StartWithOwnPage("h1 { color: rgb(10, 20, 30); }\n.note { margin-left: 3px; display: flex; }\n"
                         "@media (min-width:1px) { p.note { margin-left: 5px; } }\n"
                         ".box { color: rgb(1, 1, 1); }\n[class=box] { color: rgb(2, 2, 2); }\n",
                         "<p class=\"note\" id=\"own\" style=\"display:none\">Own</p>"))
        << Why();
    ExpectEveryPage("loaded", ".note", "margin-left", "5px");

    // The top-level rule's edit does not beat the media rule; the media rule's edit shows.
    ASSERT_TRUE(TypeValueAndSemicolon(".note", "margin-left", "9px")) << Why();
    ASSERT_TRUE(Driver().WaitForRow(".note", "margin-left", [](const GridRow& r) {
        return r.value == "9px";
    })) << Why();
    ASSERT_TRUE(TypeValueAndSemicolon("p.note", "margin-left", "6px")) << Why();
    ASSERT_TRUE(Driver().WaitForRow("p.note", "margin-left", [](const GridRow& r) {
        return r.value == "6px";
    })) << Why();
    ExpectEveryPage("edited", ".note", "margin-left", "6px");

    // What every page shows of the probes; saved and loaded anew, the sheet gives the pages what
    // the previews gave them.
    const Probes probes = {{"h1", "color"},     {".note", "margin-left"}, {".note", "display"},
                           {"#own", "display"}, {".box", "color"},        {".box", "margin-left"}};
    const auto shown = [&] { return ShownProbes(probes); };
    std::string saved;
    const auto saveAndCompare = [&](const std::string& step) { SaveAndCompare(step, probes, saved); };
    saveAndCompare("edited");
    ExpectEveryPage("saved", ".note", "margin-left", "6px");

    // Each change of the document, then what every page shows compared with the saved sheet
    // loaded fresh; the last step undoes a move back to the saved state.
    const auto selectAnd = [&](const std::string& rule, const std::string& property,
                               const std::function<bool()>& act) {
        return [=] { return SelectRow(rule, property) && act(); };
    };
    struct Step {
        std::string name;
        std::function<bool()> act;
        std::string selector, property, value;  // what every page comes to show
        bool save;
    };
    const std::vector<Step> steps = {
        {"disable", selectAnd("p.note", "margin-left", [&] { return ClickTool(Command::kDisable); }), ".note",
         "margin-left", "9px", true},
        {"enable", selectAnd("p.note", "margin-left", [&] { return ClickTool(Command::kDisable); }), ".note",
         "margin-left", "6px", true},
        {"selector edit",
         selectAnd(
             "p.note", "",
             [&] {
                 const std::optional<GridRow> row = Driver().FindRow("p.note");
                 return row && Driver().Input().ClickRect(row->nameRect, 1, 2) &&
                        Driver().WaitForWindow(
                            [](const Window& w) { return w.focused && w.cls != "views::CCSSGridCtrl"; }) &&
                        Driver().Input().Keys({"ctrl+a"}) && Driver().Input().Type("div.box") &&
                        Driver().Input().Keys({"Return"}) &&
                        Driver().WaitForRow("div.box", "", [](const GridRow&) { return true; }).has_value();
             }),
         ".box", "margin-left", "6px", true},
        {"move", selectAnd("[class=box]", "", [&] { return Driver().Input().Keys({"ctrl+Up"}); }), ".box",
         "color", "rgb(1, 1, 1)", true},
        {"withdraw a property the page's own style sets",
         selectAnd(".note", "display",
                   [&] {
                       return Driver().Input().Keys({"Delete"}) &&
                              testutil::WaitUntil([&] { return !Driver().FindRow(".note", "display"); });
                   }),
         ".note", "display", "block", true},
        {"move back", selectAnd("[class=box]", "", [&] { return Driver().Input().Keys({"ctrl+Down"}); }),
         ".box", "color", "rgb(2, 2, 2)", false},
        {"undo to the saved state",
         selectAnd("[class=box]", "", [&] { return Driver().Input().Keys({"ctrl+z"}); }), ".box", "color",
         "rgb(1, 1, 1)", false},
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(step.act()) << step.name << ": " << Why();
        ExpectEveryPage(step.name, step.selector, step.property, step.value);
        ExpectEveryPage(step.name, "#own", "display", "none");
        if (step.save)
            saveAndCompare(step.name);
    }
    EXPECT_TRUE(testutil::WaitUntil([&] { return !Driver().Editor().modified; })) << Why();
    std::string undone;
    EXPECT_TRUE(testutil::WaitUntil([&] { return (undone = shown()) == saved; }))
        << "undone to the saved state, the pages show\n"
        << undone << "the saved sheet gives\n"
        << saved;
}

TEST_F(LocalRoad, NestedRulesNamesakesAndBlocksPreviewWhatTheSavedSheetGives) {
    // A rule nested in another, two rules whose selectors differ in case only, two spelt
    // differently that a browser reads as one selector, and a block holding two rules of one
    // selector.
    ASSERT_TRUE(StartWithOwnPage(
        "@media screen { .a { color: rgb(4, 4, 4); } .a { margin-left: 5px; } }\n"
        ".card { border-left: 2px solid rgb(0, 0, 9); padding-left: 4px; .price { margin-left: 1px; } }\n"
        ".Foo { margin-left: 11px; }\n.foo { margin-left: 12px; }\n"
        "div>p { color: rgb(3, 3, 3); }\ndiv > p { margin-left: 1px; }\n",
        "<div class=\"card\"><span class=\"price\">9</span></div><p class=\"Foo\">F</p><p class=\"foo\">f</p>"
        "<div><p class=\"dp\">p</p></div><p class=\"a\">a</p>"))
        << Why();
    const Probes probes = {{".card", "padding-left"}, {".card", "border-left-width"},
                           {".price", "margin-left"}, {".Foo", "margin-left"},
                           {".foo", "margin-left"},   {".dp", "color"},
                           {".dp", "margin-left"},    {".a", "color"},
                           {".a", "margin-left"}};
    ExpectEveryPage("loaded", ".a", "margin-left", "5px");
    std::string saved;

    const auto typed = [&](const std::string& rule, const std::string& property, const std::string& value) {
        return [=] {
            return TypeValueAndSemicolon(rule, property, value) &&
                   Driver().WaitForRow(rule, property, [&](const GridRow& r) { return r.value == value; });
        };
    };
    const auto selectAnd = [&](const std::string& rule, const std::function<bool()>& act) {
        return [=] { return SelectRow(rule, "") && act(); };
    };
    const auto disable = [&] { return ClickTool(Command::kDisable); };
    struct Shows {
        std::string selector, property, value;
    };
    struct Step {
        std::string name;
        std::function<bool()> act;
        std::vector<Shows> shows;  // what every page comes to show
        bool save;
    };
    const std::vector<Step> steps = {
        {"nested edit",
         typed(".price", "margin-left", "2px"),
         {{".price", "margin-left", "2px"}, {".card", "padding-left", "4px"}},
         true},
        {"nested disable",
         selectAnd(".price", disable),
         {{".price", "margin-left", "0px"}, {".card", "padding-left", "4px"}},
         true},
        {"nested enable",
         selectAnd(".price", disable),
         {{".price", "margin-left", "2px"}, {".card", "border-left-width", "2px"}},
         true},
        {"nested edit to undo",
         typed(".price", "margin-left", "3px"),
         {{".price", "margin-left", "3px"}},
         false},
        {"nested undo",
         selectAnd(".price", [&] { return Driver().Input().Keys({"ctrl+z"}); }),
         {{".price", "margin-left", "2px"}, {".card", "padding-left", "4px"}},
         false},
        {"lower-case namesake",
         typed(".foo", "margin-left", "13px"),
         {{".foo", "margin-left", "13px"}, {".Foo", "margin-left", "11px"}},
         true},
        {"spelt with blanks",
         typed("div > p", "margin-left", "2px"),
         {{".dp", "margin-left", "2px"}, {".dp", "color", "rgb(3, 3, 3)"}},
         true},
        {"block of two namesakes deleted",
         selectAnd("@media screen",
                   [&] {
                       return Driver().Input().Keys({"Delete"}) &&
                              testutil::WaitUntil([&] { return !Driver().FindRow("@media screen"); });
                   }),
         {{".a", "margin-left", "0px"}},
         true},
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(step.act()) << step.name << ": " << Why();
        for (const Shows& shows : step.shows)
            ExpectEveryPage(step.name, shows.selector, shows.property, shows.value);
        if (step.save) {
            SaveAndCompare(step.name, probes, saved);
        } else if (!Driver().Editor().modified) {
            std::string now;
            EXPECT_TRUE(testutil::WaitUntil([&] { return (now = ShownProbes(probes)) == saved; }))
                << step.name << ": the pages show\n"
                << now << "the saved sheet gives\n"
                << saved;
        }
    }

    // A value typed, shown, then typed back as it was and ended within the preview's delay: the
    // document is unchanged, and the pages show it so.
    const std::optional<GridRow> row =
        Driver().WaitForRow(".Foo", "margin-left", [](const GridRow& r) { return r.valueRect != "-"; });
    ASSERT_TRUE(
        row && Driver().Input().ClickRect(row->valueRect) &&
        Driver().WaitForWindow([](const Window& w) { return w.focused && w.cls != "views::CCSSGridCtrl"; }) &&
        Driver().Input().Keys({"ctrl+a"}) && Driver().Input().Type("7px"))
        << Why();
    ExpectEveryPage("typed", ".Foo", "margin-left", "7px");
    ASSERT_TRUE(Driver().Input().Keys({"ctrl+a"}) && Driver().Input().Type("11px;")) << Why();
    ExpectEveryPage("typed back", ".Foo", "margin-left", "11px");
    EXPECT_FALSE(Driver().Editor().modified);
}

TEST_F(LocalRoad, AnEditKeptOverAnOutsideChangeStaysInThePagesAndUndoLeavesThemAsTheSavedSheet) {
    ASSERT_TRUE(StartWithMainSheetOpen()) << Why();
    ASSERT_TRUE(TypeValueAndSemicolon("h1", "color", "rgb(1, 2, 3)")) << Why();
    ExpectEveryPage("typed", "h1", "color", "rgb(1, 2, 3)");

    // Another program writes the sheet; the pages load it, the Editor page asks, and No keeps
    // the edit: the pages show the document again.
    const std::string box = "controls::CExtendedMessageDialog";
    ASSERT_TRUE(testutil::WriteFile(World().SiteFile("css/main.css"),
                                    "h1 { color: rgb(4, 5, 6); }\n.note { margin-left: 3px; }\n"));
    ASSERT_TRUE(Driver().WaitForWindow([&](const Window& w) { return w.depth == 0 && w.cls == box; }))
        << Why();
    std::optional<Window> no;
    ASSERT_TRUE(testutil::WaitUntil([&] {
        bool inside = false;
        for (const Window& w : Driver().Windows()) {
            if (w.depth == 0)
                inside = w.cls == box;
            if (inside && w.depth > 0 && w.text == "&No" && w.enabled && w.rect != "-")
                no = w;
        }
        return no.has_value();
    })) << Why();
    ASSERT_TRUE(Driver().Input().ClickRect(no->rect));
    ASSERT_TRUE(testutil::WaitUntil([&] {
        return !Driver().FindWindow([&](const Window& w) { return w.depth == 0 && w.cls == box; });
    })) << Why();
    EXPECT_TRUE(Driver().Editor().modified);
    ExpectEveryPage("kept over the outside change", "h1", "color", "rgb(1, 2, 3)");

    // Undo back to the loaded value: the pages show it, as the sheet saved then would.
    ASSERT_TRUE(SelectRow("h1", "color")) << Why();
    ASSERT_TRUE(Driver().Input().Keys({"ctrl+z"}));
    ASSERT_TRUE(Driver().WaitForRow("h1", "color", [](const GridRow& r) {
        return r.value == "rgb(10,20,30)";
    })) << Why();
    ExpectEveryPage("undone", "h1", "color", "rgb(10, 20, 30)");
}

TEST_F(LocalRoad, ABrowserKilledLeavesItsSessionAndTheOthersFollow) {
    ASSERT_TRUE(StartWithMainSheetOpen()) << Why();
    World().Firefox().Kill();
    ASSERT_TRUE(Driver().User().WaitFor("pane 102 Clients: 2")) << Why();
    ASSERT_TRUE(TypeValueAndSemicolon("h1", "color", "rgb(7, 8, 9)")) << Why();
    const std::map<std::string, std::string> followers = {{"chromium", "rgb(7, 8, 9)"},
                                                          {"phone", "rgb(7, 8, 9)"}};
    ExpectEveryPage("typed after firefox died", "h1", "color", followers);
}

}  // namespace
}  // namespace road
