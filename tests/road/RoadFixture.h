// The ground of the end-to-end road: Glimmora (its probe build) started as a user starts it, on
// a display with a notification area, driven with real pointer and key input; a local site on
// nginx reached as 127.0.0.1 and as 127.0.0.2 (a phone on the local network); headless Chromium
// and Firefox pages of it that report what they show.
//
// RoadWorld is what serves many runs of the program (display, report server, site, browsers);
// RoadDriver is one run of the program with a home of its own and what a user does with it. Both
// are plain classes (the benchmarks use them too): a step that fails returns false and says why
// in Error(). RoadTest is the GoogleTest fixture over them: one world per test program, one
// driver per case, and the site's sheets as the site starts.
#pragma once

#include <gtest/gtest.h>
#include <json/json.h>

#include <functional>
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

// A page: its report name, browser and the address of the site it is reached at.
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
// One shown window (the probe's "windows?" line); cls is the C++ class ("views::CCSSGridCtrl").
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

// The display, the report server, the local site and both browsers.
class RoadWorld {
public:
    static constexpr const char* kFirefoxStart = "firefox-start";
    // A browser start takes a second or two; a busy machine may take many times that.
    static constexpr int kStartMs = 90000;

    RoadWorld();
    ~RoadWorld();
    // Starts everything; false with Error() set.
    bool Start();
    // Starts Firefox again when it has ended (a case may kill it).
    bool EnsureFirefox();
    const std::string& Error() const { return m_error; }

    // The program's ports, fixed for the world: the site's pages name them.
    int Port() const { return m_port; }
    int ResourcePort() const { return m_resourcePort; }
    // The site's folder and a file of it.
    std::string SiteFolder() const { return m_site->Folder(); }
    std::string SiteFile(const std::string& relative) const { return m_site->Folder() + "/" + relative; }
    // Puts the site's sheets back as the site starts.
    bool ResetSite();

    testutil::TrayDesktop& Desktop() { return *m_desktop; }
    testutil::PageReports& Reports() { return *m_reports; }
    testutil::LocalSite& Site() { return *m_site; }
    testutil::ChromiumBrowser& Chromium() { return *m_chromium; }
    testutil::FirefoxBrowser& Firefox() { return *m_firefox; }

private:
    bool Fail(const std::string& why);

    std::unique_ptr<testutil::TrayDesktop> m_desktop;
    std::unique_ptr<testutil::PageReports> m_reports;
    std::unique_ptr<testutil::LocalSite> m_site;
    std::unique_ptr<testutil::FirefoxBrowser> m_firefox;
    std::unique_ptr<testutil::ChromiumBrowser> m_chromium;
    int m_port = 0, m_resourcePort = 0;
    std::string m_error;
};

// One run of the program in world and what its user does with it.
class RoadDriver {
public:
    explicit RoadDriver(RoadWorld& world);
    // Closes the pages it opened and ends the program (SIGTERM) if it still runs.
    ~RoadDriver();
    const std::string& Error() const { return m_error; }

    testutil::ProgramUser& User() { return m_user; }
    testutil::XInput& Input() { return m_input; }

    // Starts the program with connection records of the site at both addresses (local, the
    // site's folder) and extraSections; waits until its server is active.
    bool StartProgram(const std::string& extraSections = "");
    // Opens page at url (default: the site's index.html at page.host) and waits until it has
    // joined and its connect-time reload of the sheets has loaded (sheets of them).
    bool OpenPage(const Page& page, const std::string& url = "", size_t sheets = 2);
    bool OpenAllPages();
    // Closes the pages opened so far and waits until they are gone.
    bool ClosePages();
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
    // The row of the rule with selector, or of its declaration named property when given.
    std::optional<GridRow> FindRow(const std::string& rule, const std::string& property = "");
    // Waits until FindRow finds a row for which accept holds.
    std::optional<GridRow> WaitForRow(const std::string& rule, const std::string& property,
                                      const std::function<bool(const GridRow&)>& accept);
    std::optional<Window> FindWindow(const std::function<bool(const Window&)>& match);
    // Waits until a shown window matches.
    std::optional<Window> WaitForWindow(const std::function<bool(const Window&)>& match);

    // Double-clicks the Files page's item text and waits until the Editor page shows file.
    bool OpenFromFilesPage(const std::string& text, const std::string& file);
    // Clicks the value of the declaration, waits for the in-place editor, selects its text,
    // types value and presses Return.
    bool TypeValue(const std::string& rule, const std::string& property, const std::string& value);

private:
    bool Fail(const std::string& why);

    RoadWorld& m_world;
    testutil::ProgramUser m_user;
    testutil::XInput m_input;
    std::vector<Page> m_opened;
    std::string m_error;
};

// One world per test program, one driver per case.
class RoadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    RoadWorld& World() { return *s_world; }
    RoadDriver& Driver() { return *m_driver; }
    // The driver's last failure, for failure messages.
    std::string Why() { return m_driver->Error() + "\n" + m_driver->User().Seen(); }

    static RoadWorld* s_world;
    std::unique_ptr<RoadDriver> m_driver;
};

}  // namespace road
