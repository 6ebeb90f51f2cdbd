// The ground of the end-to-end road: Glimmora (its probe build) started as a user starts it, on
// a display with a notification area, driven with real pointer and key input; a local site on
// nginx reached as 127.0.0.1 and as 127.0.0.2 (a phone on the local network); headless Chromium
// and Firefox pages of it that report what they show. The display, the site and the browsers
// serve every case of a test program; each case has a program and a home of its own, and finds
// the site's sheets as the site starts.
#pragma once

#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ChromiumBrowser.h"
#include "tests/support/FirefoxBrowser.h"
#include "tests/support/LocalSite.h"
#include "tests/support/PageReports.h"
#include "tests/support/ProgramUser.h"
#include "tests/support/XInput.h"

namespace road {

enum class Browser { kChromium, kFirefox };

// A page of the site: its report name, browser and the address it is reached at.
struct Page {
    std::string name;
    Browser browser;
    std::string host;
};
// The three pages of the road: Chromium and Firefox at 127.0.0.1, the phone (Chromium) at
// 127.0.0.2 (Firefox's forced resolution would fetch 127.0.0.2 from 127.0.0.1).
const std::vector<Page>& Pages();

// One row the Editor page's grid shows (the probe's "grid?" line).
struct GridRow {
    int index = 0;
    std::string kind;  // "rule", "declaration", "comment", "subcomment", "addproperty", "addrule"
    int depth = 0;
    bool enabled = true;
    bool selected = false;
    std::string name, value;
    std::string nameRect, valueRect;  // "x,y,w,h" on the screen, "-" when not shown
};
// One item of the Files page's tree (the probe's "tree?" line).
struct TreeItem {
    int depth = 0;
    bool bold = false;
    std::string text;
    std::string rect;
};
// One shown window (the probe's "windows?" line).
struct Window {
    int depth = 0;
    std::string cls, name, text, rect;
    bool enabled = true, focused = false;
};
// What the Editor page shows (the probe's "editor?" line).
struct EditorState {
    int tab = -1;  // 0 Files, 1 Editor
    std::string session, file;
    bool modified = false;
    std::string filter, localPath;
};

class RoadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Starts the program with connection records of the site at both addresses (local, the
    // site's folder) and extraSections; waits until its server is active.
    void StartProgram(const std::string& extraSections = "");
    // Opens page and waits until it has joined and its connect-time reload of the sheets loaded.
    void OpenPage(const Page& page);
    void OpenAllPages();
    // Waits until the page shows value for the property of the first element matching selector.
    bool WaitForStyle(const std::string& page, const std::string& selector, const std::string& property,
                      const std::string& value, std::string* shown = nullptr);
    // Waits until the page's state satisfies condition.
    bool WaitForPageState(const std::string& page, const testutil::PageReports::Condition& condition,
                          Json::Value* state = nullptr);

    std::vector<GridRow> Grid();
    std::vector<TreeItem> Tree();
    std::vector<Window> Windows();
    EditorState Editor();
    // The first row of the rule with selector (its declaration named property when given).
    std::optional<GridRow> FindRow(const std::string& rule, const std::string& property = "");
    // Waits until FindRow finds a row for which accept holds.
    std::optional<GridRow> WaitForRow(const std::string& rule, const std::string& property,
                                      const std::function<bool(const GridRow&)>& accept);
    std::optional<Window> FindWindow(const std::function<bool(const Window&)>& match);

    // Double-clicks the Files page's item text (the tab must show) and waits until the Editor
    // page shows that file.
    void OpenFromFilesPage(const std::string& text, const std::string& expectedFile);
    // Clicks the value of the declaration, selects its text, types value and presses Return.
    void TypeValue(const std::string& rule, const std::string& property, const std::string& value);

    // The site's folder and its files (as the pages fetch them).
    static std::string SiteFile(const std::string& relative);

    static testutil::TrayDesktop* s_desktop;
    static testutil::PageReports* s_reports;
    static testutil::LocalSite* s_site;
    static testutil::ChromiumBrowser* s_chromium;
    static testutil::FirefoxBrowser* s_firefox;
    static int s_port, s_resourcePort;
    static std::string s_error;

    std::unique_ptr<testutil::ProgramUser> user;
    std::unique_ptr<testutil::XInput> input;
    std::vector<std::string> opened;  // page names, closed at the end of the case
};

}  // namespace road
