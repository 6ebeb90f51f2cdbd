// Live preview with two real browsers at once on a local site served by nginx: a headless
// Chromium page and a headless Firefox page of the site at 127.0.0.1, and a second Chromium page
// of the same site reached at 127.0.0.2, as a phone on the local network would reach it (a
// Chromium page: Firefox's forced resolution fetches 127.0.0.2 from 127.0.0.1). Every
// page reports its state (computed styles, the page script's status, how its socket closed) over
// its own WebSocket to the test. One Chromium and one Firefox serve every case; a case that kills
// Firefox leaves a new one to the next.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "css/CCSSParser.h"
#include "css/CssWriter.h"
#include "server/GlimmoraServer.h"
#include "server/GlimmoraServerHandler.h"
#include "server/HttpResourceServer.h"
#include "tests/support/ChromiumBrowser.h"
#include "tests/support/FirefoxBrowser.h"
#include "tests/support/LocalSite.h"
#include "tests/support/PageReports.h"
#include "tests/support/RecordingServerHandler.h"
#include "tests/support/ScriptedSessionPrompts.h"

namespace {

using ServerInfo = CGlimmoraServer::ServerInfo;
using testutil::PageReports;

// A browser start takes a second or two; a busy machine may take many times that.
constexpr int kStartMs = 90000;

using RecordingHandler = testutil::RecordingServerHandler;

// The browsers, the site and the servers that outlive one case.
struct Browsers {
    std::atomic<int> sessionPort{0};
    CHTTPResourceServer resources{[this] { return sessionPort.load(); }};
    PageReports reports;
    std::unique_ptr<testutil::LocalSite> site;
    std::unique_ptr<testutil::ChromiumBrowser> chromium;
    std::unique_ptr<testutil::FirefoxBrowser> firefox;
    std::string error;

    bool Start() {
        if (!resources.Start(0) || !reports.Start())
            return Fail("the resource or report server did not start");
        site = std::make_unique<testutil::LocalSite>(resources.GetPort());
        if (!site->Running())
            return Fail("nginx: " + site->Error());
        // Both browsers start at once.
        LaunchFirefox();
        chromium = std::make_unique<testutil::ChromiumBrowser>();
        if (!chromium->Ready())
            return Fail("chromium: " + chromium->Error());
        return WaitForFirefox();
    }
    // Firefox's start page opens the Firefox pages of the cases.
    void LaunchFirefox() {
        firefox = std::make_unique<testutil::FirefoxBrowser>(
            site->PageUrl("control.html", reports.Port(), kFirefoxStart));
    }
    bool WaitForFirefox() {
        if (!reports.WaitForPage(kFirefoxStart, kStartMs))
            return Fail("firefox did not open its start page: " + firefox->Log());
        return true;
    }
    bool Fail(const std::string& why) {
        error = why;
        return false;
    }

    static constexpr const char* kFirefoxStart = "firefox-start";
};

enum class Browser { kChromium, kFirefox };

// The pages of every case, opened in this order.
struct PageSpec {
    const char* name;
    Browser browser;
    const char* host;
};
const PageSpec kPages[] = {
    {"chromium", Browser::kChromium, "127.0.0.1"},
    {"firefox", Browser::kFirefox, "127.0.0.1"},
    {"phone", Browser::kChromium, "127.0.0.2"},
};

// An edited declaration that the server previews, and how the pages show it.
struct Preview {
    const char* file;
    const char* css;  // the edited rule
    const char* rule;
    const char* property;
    const char* selector;  // the element of the page that shows it
    const char* before;
    const char* after;
};
const Preview kPreviews[] = {
    {"css/main.css", "h1 { color: rgb(1, 2, 3); }", "h1", "color", "h1", "rgb(10, 20, 30)", "rgb(1, 2, 3)"},
    {"css/layout.css", ".box { padding-top: 9px; }", ".box", "padding-top", ".box", "1px", "9px"},
};

class BrowsersOnLocalSite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        browsers = std::make_unique<Browsers>();
        browsers->Start();
    }
    static void TearDownTestSuite() { browsers.reset(); }

    void SetUp() override {
        ASSERT_TRUE(browsers->error.empty()) << browsers->error;
        if (!browsers->firefox->Running()) {
            browsers->LaunchFirefox();
            ASSERT_TRUE(browsers->WaitForFirefox()) << browsers->error;
        }
        server.AddHandler(&handler);
        server.SetPort(0);
        server.SetWatcherDelay(200);
        ASSERT_TRUE(server.Start());
        browsers->sessionPort = server.GetListenPort();
        for (const char* host : {"127.0.0.1", "127.0.0.2"})
            server.GetConnections().SetLocalConnection(browsers->site->Base(host), browsers->site->Folder());
    }
    void TearDown() override {
        // Every page is closed before the next case, so that none reconnects into it.
        for (const std::string& name : opened) {
            if (Spec(name).browser == Browser::kChromium) {
                EXPECT_TRUE(browsers->chromium->Close(name)) << browsers->chromium->Error();
            } else if (browsers->firefox->Running()) {
                Json::Value close;
                close["close"] = name;
                EXPECT_TRUE(reports().Ask(Browsers::kFirefoxStart, close).has_value());
            }
            EXPECT_TRUE(reports().WaitGone(name)) << name;
        }
        server.CloseAllSessions();
        server.ReapRetiredSessions();
        server.Stop();
        server.GetPendingConnects().Clear();
        server.RemoveHandler(&handler);
        EXPECT_TRUE(prompts.GetQuestions().empty()) << "the sites have connection records";
    }

    static const PageSpec& Spec(const std::string& name) {
        return *std::find_if(std::begin(kPages), std::end(kPages),
                             [&](const PageSpec& p) { return p.name == name; });
    }
    static PageReports& reports() { return browsers->reports; }

    // Opens the page and waits for its join; its client and session are kept by name.
    void Join(const PageSpec& page) {
        const std::string url = browsers->site->PageUrl("index.html", reports().Port(), page.name, page.host);
        opened.push_back(page.name);
        if (page.browser == Browser::kChromium) {
            ASSERT_TRUE(browsers->chromium->Open(page.name, url)) << browsers->chromium->Error();
        } else {
            Json::Value open;
            open["open"] = url;
            open["target"] = page.name;
            const std::optional<Json::Value> answer = reports().Ask(Browsers::kFirefoxStart, open);
            ASSERT_TRUE(answer && (*answer)["ok"].asBool()) << "firefox did not open " << url;
        }
        ASSERT_TRUE(reports().WaitForPage(page.name, kStartMs)) << page.name;
        RecordingHandler::Client join;
        ASSERT_TRUE(handler.Take(handler.joins, join)) << page.name << " did not join";
        clients[page.name] = join;
        EXPECT_EQ(join.files, (std::vector<std::string>{"css/layout.css", "css/main.css"})) << page.name;
        // The worker watches the page's files after the join.
        ASSERT_TRUE(testutil::WaitUntil([&] {
            ServerInfo::Use use(*join.session);
            return use->watcher && use->watcher->GetFileCount() >= join.files.size();
        }));
        Json::Value state;
        EXPECT_TRUE(reports().WaitForState(
            page.name, Json::Value(Json::arrayValue),
            [](const Json::Value& s) { return PageReports::ConnectedAndReloaded(s, 2); }, &state))
            << page.name << ": " << state.toStyledString();
        EXPECT_EQ(state["host"].asString(), browsers->site->Base(page.host)) << page.name;
    }
    void JoinAll() {
        for (const PageSpec& page : kPages) {
            Join(page);
            if (HasFatalFailure())
                return;
        }
    }

    // The edited declaration of the preview, in document (parsed anew).
    static css_attribute_tag* Declaration(CCSSParser& document, const Preview& preview) {
        document.Parse(nullptr, preview.css);
        for (css_node_tag* node : CssChildrenOf(document.root)) {
            if (node->type != CSS_NODE_RULE ||
                GetCssSelectorText(static_cast<css_rule_tag*>(node)) != preview.rule)
                continue;
            for (css_node_tag* child : CssChildrenOf(node))
                if (child->type == CSS_NODE_DECLARATION &&
                    static_cast<css_attribute_tag*>(child)->name == preview.property)
                    return static_cast<css_attribute_tag*>(child);
        }
        return nullptr;
    }
    // Sends the preview to every session, as the Editor page does to the session of its sheet.
    void SendPreview(const Preview& preview) {
        CCSSParser document;
        css_attribute_tag* declaration = Declaration(document, preview);
        ASSERT_NE(declaration, nullptr) << preview.css;
        for (const CGlimmoraServer::SessionRef& session : server.GetSessions())
            EXPECT_TRUE(server.PreviewCss({session, preview.file}, declaration)) << session->base;
    }
    // Waits until the page shows value for the preview's element and property.
    void ExpectStyle(const std::string& page, const Preview& preview, const std::string& value) {
        Json::Value state;
        EXPECT_TRUE(reports().WaitForState(
            page, PageReports::Styles({{preview.selector, preview.property}}),
            [&](const Json::Value& s) { return s["styles"][0] == value; }, &state))
            << page << " shows " << state["styles"][0] << " for " << preview.selector << " "
            << preview.property << ", not " << value;
    }
    std::vector<int> ClientsOf(const std::string& page) { return clients[page].session->Clients(); }

    static std::unique_ptr<Browsers> browsers;
    RecordingHandler handler;
    CScriptedSessionPrompts prompts;
    CGlimmoraServer server{&prompts};
    std::vector<std::string> opened;
    std::map<std::string, RecordingHandler::Client> clients;
};

std::unique_ptr<Browsers> BrowsersOnLocalSite::browsers;

TEST_F(BrowsersOnLocalSite, EveryPageJoinsAndShowsEveryPreview) {
    JoinAll();
    ASSERT_FALSE(HasFatalFailure());
    // Both browsers' pages of 127.0.0.1 share one session; the page of the other address is
    // another site key, so it has a session of its own for the same folder.
    EXPECT_EQ(clients["chromium"].session, clients["firefox"].session);
    EXPECT_NE(clients["phone"].session, clients["chromium"].session);
    EXPECT_EQ(ClientsOf("chromium"),
              (std::vector<int>{clients["chromium"].client, clients["firefox"].client}));
    EXPECT_EQ(ClientsOf("phone"), (std::vector<int>{clients["phone"].client}));
    EXPECT_EQ(clients["chromium"].session->base, browsers->site->Base("127.0.0.1"));
    EXPECT_EQ(clients["phone"].session->base, browsers->site->Base("127.0.0.2"));
    EXPECT_EQ(server.GetLocalFilePath(clients["phone"].session->id, "css/main.css"),
              server.GetLocalFilePath(clients["chromium"].session->id, "css/main.css"));

    for (const Preview& preview : kPreviews) {
        SCOPED_TRACE(preview.css);
        for (const PageSpec& page : kPages)
            ExpectStyle(page.name, preview, preview.before);
        SendPreview(preview);
        for (const PageSpec& page : kPages)
            ExpectStyle(page.name, preview, preview.after);
    }
}

TEST_F(BrowsersOnLocalSite, ClosingTheServerTellsEveryPage) {
    JoinAll();
    ASSERT_FALSE(HasFatalFailure());
    // The shutdown order of the program.
    server.CloseAllSessions();
    server.ReapRetiredSessions();
    server.Stop();
    for (const PageSpec& page : kPages) {
        Json::Value state;
        EXPECT_TRUE(
            reports().WaitForState(page.name, Json::Value(Json::arrayValue), PageReports::Closed, &state))
            << page.name << ": " << state.toStyledString();
        EXPECT_TRUE(PageReports::ToldOfShutdown(state)) << page.name << ": " << state.toStyledString();
    }
    EXPECT_EQ(handler.Count(handler.lefts), 3u);
    EXPECT_EQ(handler.Count(handler.removed), 2u);
}

TEST_F(BrowsersOnLocalSite, KilledBrowserLeavesItsSessionWhileTheOthersGoOn) {
    JoinAll();
    ASSERT_FALSE(HasFatalFailure());
    // Firefox ends at once: its page never says goodbye, its socket just ends.
    browsers->firefox->Kill();
    EXPECT_TRUE(reports().WaitGone("firefox"));
    RecordingHandler::Client left;
    ASSERT_TRUE(handler.Take(handler.lefts, left));
    EXPECT_EQ(left.session, clients["firefox"].session);
    EXPECT_EQ(left.client, clients["firefox"].client);
    EXPECT_EQ(ClientsOf("chromium"), std::vector<int>{clients["chromium"].client});
    EXPECT_EQ(server.GetSessions().size(), 2u);

    const Preview& preview = kPreviews[0];
    SendPreview(preview);
    for (const char* page : {"chromium", "phone"})
        ExpectStyle(page, preview, preview.after);
}

}  // namespace
