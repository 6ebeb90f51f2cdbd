// Live preview from the grid through the real session server to a page of node ws on loopback.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "server/GlimmoraServer.h"
#include "tests/support/ServerCounters.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Waits.h"
#include "tests/views/GridTestSupport.h"
#include "views/model/ServerEditSessions.h"
#include "views/model/ServerGridPreview.h"

extern char** environ;

namespace {

// The page script under node, its stdin and stdout on pipes, in a process group of its own.
class NodePage {
public:
    NodePage(int port, const std::string& base, const std::string& sheets = "") {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> argv = {"node",
                                         std::string(GLIMMORA_SOURCE_DIR) + "/tests/views/peers/grid-page.js",
                                         std::to_string(port), base};
        if (!sheets.empty())
            argv.push_back(sheets);
        std::vector<char*> raw;
        for (auto& a : argv)
            raw.push_back(&a[0]);
        raw.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        if (posix_spawnp(&m_pid, "node", &actions, &attributes, raw.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    ~NodePage() {
        if (m_in >= 0)
            close(m_in);  // the page closes its socket and ends
        if (m_pid > 0) {
            int status = 0;
            if (!testutil::WaitUntil([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, 10000)) {
                kill(-m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
            }
        }
        if (m_out >= 0)
            close(m_out);
    }
    bool Started() const { return m_pid > 0; }
    // The next line the page printed; "<none>" when none came within the bound.
    std::string ReadLine(int timeoutMs = testutil::kGenerousWaitMs) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const size_t end = m_buffer.find('\n');
            if (end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return "<none>";
            pollfd p{m_out, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char chunk[4096];
            const ssize_t n = read(m_out, chunk, sizeof(chunk));
            if (n <= 0)
                return "<none>";
            m_buffer.append(chunk, static_cast<size_t>(n));
        }
    }
    // The next message of the event, other messages skipped.
    Json::Value ReadEvent(const std::string& event) {
        for (;;) {
            const std::string line = ReadLine();
            if (line == "<none>")
                return Json::Value();
            Json::Value message;
            Json::Reader reader;
            if (reader.parse(line, message) && message.isObject() && message["event"].asString() == event)
                return message;
        }
    }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffer;
};

std::vector<std::string> Strings(const Json::Value& list) {
    std::vector<std::string> out;
    for (const Json::Value& item : list)
        out.push_back(item.asString());
    return out;
}

// A grid whose previews go to the real server, over one parsed sheet of a session.
struct ServerGrid {
    ServerGrid(CGlimmoraServer& server, SessionId session, const char* text) : preview(server) {
        document.Parse(nullptr, text);
        grid.Rebuild(session, "css/site.css", &document);
    }
    gridtest::FakeHost host;
    gridtest::FakeClock clock;
    CServerGridPreview preview;
    CCSSParser document;
    CCSSGridModel grid{&host, nullptr, &preview, &clock};
};

// The session server on a free port, with the local site 127.0.0.1:1; stopped after the test.
class GridLivePreview : public ::testing::Test {
protected:
    void SetUp() override {
        server.SetPort(0);
        ASSERT_TRUE(server.Start());
        server.GetConnections().SetLocalConnection("127.0.0.1:1", "/tmp");
    }
    void TearDown() override {
        server.CloseAllSessions();
        server.ReapRetiredSessions();
        server.Stop();
        server.GetPendingConnects().Clear();
    }
    CGlimmoraServer server;
};

TEST_F(GridLivePreview, EditsReachThePageOfTheSession) {
    {
        NodePage page(server.GetListenPort(), "127.0.0.1:1");
        ASSERT_TRUE(page.Started());
        ASSERT_EQ(page.ReadLine(), "joined");
        ASSERT_EQ(server.GetSessions().size(), 1u);
        CGlimmoraServer::SessionRef session = server.GetSessions().front();

        ServerGrid edit(server, session->id, "@media screen { h1 { color: red; margin: 0 } }\n");
        CCSSGridModel& grid = edit.grid;
        gridtest::FakeClock& clock = edit.clock;

        // Typing a value: previewed once the editor rested for the delay, the document unchanged.
        auto* color = dynamic_cast<CCSSGridCtrlPropertyValue*>(grid.Tree().AtPath({0, 0, 0}));
        ASSERT_NE(color, nullptr);
        ASSERT_TRUE(grid.EditValuePart(color));
        grid.Edit().SetText("blue");
        clock.Advance(GridEditSession::kPreviewDelay);
        grid.Edit().PreviewTimer().Poll();
        Json::Value message = page.ReadEvent("preview_css");
        ASSERT_TRUE(message.isObject());
        const Json::Value& context = message["context"];
        EXPECT_EQ(context["file"].asString(), "site.css");
        EXPECT_EQ(context["path"].asString(), "/css/");
        EXPECT_EQ(Strings(context["rules"]), (std::vector<std::string>{"@media screen", "h1"}));
        ASSERT_EQ(context["properties"].size(), 2u);
        EXPECT_EQ(context["properties"][0]["name"].asString(), "color");
        EXPECT_EQ(context["properties"][0]["value"].asString(), "blue");
        EXPECT_EQ(static_cast<css_attribute_tag*>(color->GetCssNode())->value, "red");
        grid.EndEditItem(false);

        // Deleting the declaration: its removal, then the rule as it now stands.
        grid.DeleteRow(grid.Tree().AtPath({0, 0, 0}));
        message = page.ReadEvent("css_remove");
        EXPECT_EQ(message["context"]["property"].asString(), "color");
        EXPECT_EQ(message["context"]["type"].asString(), "property");
        EXPECT_EQ(Strings(message["context"]["rules"]), (std::vector<std::string>{"@media screen", "h1"}));
        message = page.ReadEvent("preview_css");
        ASSERT_EQ(message["context"]["properties"].size(), 1u);
        EXPECT_EQ(message["context"]["properties"][0]["name"].asString(), "margin");

        grid.Rebuild(0, "", nullptr);
    }
}

// The whole document previewed again, as the answer "keep mine" to an outside change does: the
// server reads the document for the rules' indexes once, not once for each rule.
TEST_F(GridLivePreview, PreviewOfTheWholeDocumentReadsItOnce) {
    {
        NodePage page(server.GetListenPort(), "127.0.0.1:1");
        ASSERT_TRUE(page.Started());
        ASSERT_EQ(page.ReadLine(), "joined");
        ASSERT_EQ(server.GetSessions().size(), 1u);
        CGlimmoraServer::SessionRef session = server.GetSessions().front();

        constexpr int kRules = 1000;
        std::string text;
        for (int n = 0; n < kRules; ++n)
            text += (n % 2 ? ".a { margin: " : "@media print { .a { top: ") + std::to_string(n) +
                    (n % 2 ? "px; }\n" : "px; } }\n");
        ServerGrid edit(server, session->id, text.c_str());
        const uint64_t walks = ServerCounters::SheetWalks(server);
        edit.grid.Sheet().PreviewTree(edit.document.root);
        EXPECT_LE(ServerCounters::SheetWalks(server) - walks, 2u);

        // The root and every rule reached the page, the last namesake with its count.
        Json::Value last;
        for (int n = 0; n < 1 + kRules + kRules / 2; ++n) {
            last = page.ReadEvent("preview_css");
            ASSERT_TRUE(last.isObject()) << "message " << n;
        }
        EXPECT_EQ(Strings(last["context"]["rules"]), (std::vector<std::string>{".a"}));
        EXPECT_EQ(last["context"]["index"].asInt(), kRules / 2 - 1);

        edit.grid.Rebuild(0, "", nullptr);
    }
}

// Typing a value previews each pause without walking the document again: the rules' facts are
// read once for all the typing previews, and read anew once the rules changed.
TEST_F(GridLivePreview, TypingPreviewsReadTheDocumentOnce) {
    {
        NodePage page(server.GetListenPort(), "127.0.0.1:1");
        ASSERT_TRUE(page.Started());
        ASSERT_EQ(page.ReadLine(), "joined");
        ASSERT_EQ(server.GetSessions().size(), 1u);
        CGlimmoraServer::SessionRef session = server.GetSessions().front();

        constexpr int kRules = 500;
        std::string text;
        for (int n = 0; n < kRules; ++n)
            text += ".a { margin: " + std::to_string(n) + "px; }\n";
        ServerGrid edit(server, session->id, text.c_str());
        CCSSGridModel& grid = edit.grid;
        // Types into the rule at top-level position at and returns the last preview's context.
        auto type = [&](int at, int keys) {
            auto* value = dynamic_cast<CCSSGridCtrlPropertyValue*>(grid.Tree().AtPath({0, at}));
            EXPECT_NE(value, nullptr);
            if (!value || !grid.EditValuePart(value))
                return Json::Value();
            for (int k = 0; k < keys; ++k) {
                grid.Edit().SetText(std::to_string(k) + "em");
                edit.clock.Advance(GridEditSession::kPreviewDelay);
                grid.Edit().PreviewTimer().Poll();
            }
            Json::Value last;
            for (int k = 0; k < keys; ++k)
                last = page.ReadEvent("preview_css");
            grid.EndEditItem(false);
            return last["context"];
        };

        uint64_t walks = ServerCounters::SheetWalks(server);
        Json::Value context = type(kRules - 1, 20);
        EXPECT_LE(ServerCounters::SheetWalks(server) - walks, 2u);
        EXPECT_EQ(context["index"].asInt(), kRules - 1);
        EXPECT_EQ(context["count"].asInt(), kRules);
        EXPECT_EQ(context["properties"][0]["value"].asString(), "19em");

        // A rule deleted: the next typing reads the rules as they now stand.
        grid.DeleteRow(grid.Tree().AtPath({0}));
        EXPECT_EQ(page.ReadEvent("css_remove")["context"]["count"].asInt(), kRules);
        EXPECT_TRUE(page.ReadEvent("preview_css")["context"]["rules"].isNull());  // the root
        walks = ServerCounters::SheetWalks(server);
        context = type(kRules - 2, 20);
        EXPECT_LE(ServerCounters::SheetWalks(server) - walks, 2u);
        EXPECT_EQ(context["index"].asInt(), kRules - 2);
        EXPECT_EQ(context["count"].asInt(), kRules - 1);

        grid.Rebuild(0, "", nullptr);
    }
}

// Every preview resolves its session with one look at the server's session list, and sends to
// what it found. A server that is not started, with the local session of an opened sheet: nothing
// else looks at the list meanwhile.
TEST(GridLivePreviewSessions, EachPreviewLooksItsSessionUpOnce) {
    testutil::TempFolder folder;
    ASSERT_TRUE(testutil::WriteFile(folder / "site.css", "h1 { color: red; }\n"));
    CGlimmoraServer server;
    ASSERT_EQ(server.OpenLocalFile((folder / "site.css").c_str()), 1);
    ASSERT_EQ(server.GetSessions().size(), 1u);
    const SessionId id = server.GetSessions().front()->id;
    ServerGrid edit(server, id, "h1 { color: red; margin: 0 }\n");
    CCSSGridModel& grid = edit.grid;
    css_node_tag* rule = CssChildrenOf(edit.document.root).front();
    css_node_tag* declaration = CssChildrenOf(rule).front();

    struct Case {
        const char* what;
        std::function<bool()> preview;
        uint64_t previews = 1;
    };
    const Case cases[] = {
        // The typed value, and the document again when the edit ends without a change.
        {"typed",
         [&] {
             auto* color = dynamic_cast<CCSSGridCtrlPropertyValue*>(grid.Tree().AtPath({0, 0}));
             if (!color || !grid.EditValuePart(color))
                 return false;
             grid.Edit().SetText("blue");
             edit.clock.Advance(GridEditSession::kPreviewDelay);
             grid.Edit().PreviewTimer().Poll();
             grid.EndEditItem(false);
             return true;
         },
         2},
        {"rule", [&] { return edit.preview.PreviewCss(id, "css/site.css", rule); }},
        {"rules",
         [&] {
             return edit.preview.PreviewCssRules(id, "css/site.css", {rule, rule});
         }},
        {"removal", [&] { return edit.preview.CssRemove(id, "css/site.css", declaration); }},
        {"typing",
         [&] {
             return edit.preview.PreviewTyping(id, "css/site.css", CssStandIn{declaration, nullptr});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t lookups = ServerCounters::SessionLookups(server);
        EXPECT_TRUE(c.preview());
        EXPECT_EQ(ServerCounters::SessionLookups(server) - lookups, c.previews);
    }
    // A session that is gone gets nothing.
    const uint64_t lookups = ServerCounters::SessionLookups(server);
    EXPECT_FALSE(edit.preview.PreviewCss(id + 1, "css/site.css", rule));
    EXPECT_EQ(ServerCounters::SessionLookups(server) - lookups, 1u);
    grid.Rebuild(0, "", nullptr);
    server.CloseAllSessions();
    server.ReapRetiredSessions();
}

// One site's folder reached at two addresses (a phone on the local network is a session of its
// own) and another site with a sheet of the same name in a folder of its own.
TEST(GridLivePreviewSessions, EditsReachEverySessionThatShowsTheSameFile) {
    testutil::TempFolder site, other;
    ASSERT_TRUE(testutil::WriteFile(site / "css/site.css", "h1 { color: red; }\n"));
    ASSERT_TRUE(testutil::WriteFile(other / "css/site.css", "h1 { color: red; }\n"));
    CGlimmoraServer server;
    server.SetPort(0);
    ASSERT_TRUE(server.Start());
    server.GetConnections().SetLocalConnection("127.0.0.1:1", site.Path());
    server.GetConnections().SetLocalConnection("127.0.0.2:1", site.Path());
    server.GetConnections().SetLocalConnection("127.0.0.3:1", other.Path());
    {
        const std::string sheets = "{\"/css/\":[\"site.css\"]}";
        NodePage desk(server.GetListenPort(), "127.0.0.1:1", sheets);
        NodePage phone(server.GetListenPort(), "127.0.0.2:1", sheets);
        NodePage elsewhere(server.GetListenPort(), "127.0.0.3:1", sheets);
        for (NodePage* page : {&desk, &phone, &elsewhere}) {
            ASSERT_TRUE(page->Started());
            // The worker's check notice (code 1) may come before the reply.
            std::string line;
            do
                line = page->ReadLine();
            while (line.find("\"code\":1}") != std::string::npos);
            ASSERT_EQ(line, "joined");
        }
        CGlimmoraServer::SessionRef desks, elsewheres;
        ASSERT_TRUE(testutil::WaitUntil([&] {
            const std::vector<CGlimmoraServer::SessionRef> sessions = server.GetSessions();
            size_t mapped = 0;
            for (const CGlimmoraServer::SessionRef& session : sessions) {
                mapped += !server.GetLocalFilePath(session->id, "css/site.css").empty();
                if (session->base == "127.0.0.1:1")
                    desks = session;
                else if (session->base == "127.0.0.3:1")
                    elsewheres = session;
            }
            return sessions.size() == 3 && mapped == 3;
        }));
        ASSERT_TRUE(desks && elsewheres);
        EXPECT_EQ(server.FindSessionsShowingFile(site / "css/site.css").size(), 2u);

        ServerGrid edit(server, desks->id, "h1 { color: red; margin: 0 }\n");
        CCSSGridModel& grid = edit.grid;
        gridtest::FakeClock& clock = edit.clock;

        // A value typed, a declaration deleted, the previews withdrawn: both pages of the folder
        // follow, each over its own session.
        auto* color = dynamic_cast<CCSSGridCtrlPropertyValue*>(grid.Tree().AtPath({0, 0}));
        ASSERT_NE(color, nullptr);
        ASSERT_TRUE(grid.EditValuePart(color));
        grid.Edit().SetText("blue");
        clock.Advance(GridEditSession::kPreviewDelay);
        grid.Edit().PreviewTimer().Poll();
        grid.EndEditItem(false);
        grid.DeleteRow(grid.Tree().AtPath({1, 0}));  // paths run from the row outwards
        CServerEditSessions sessions(&server);
        EXPECT_TRUE(sessions.PreviewCssRemove(desks->id, "css/site.css"));
        for (NodePage* page : {&desk, &phone}) {
            Json::Value message = page->ReadEvent("preview_css");
            EXPECT_EQ(message["context"]["properties"][0]["value"].asString(), "blue");
            EXPECT_EQ(page->ReadEvent("css_remove")["context"]["property"].asString(), "margin");
            EXPECT_EQ(page->ReadEvent("preview_css_remove")["context"]["file"].asString(), "css/site.css");
        }
        // The other folder's page got none of them: the next message it gets is the one sent to
        // its own session after them.
        ASSERT_TRUE(server.EnableTargeting(elsewheres->id, true));
        std::string next;
        do
            next = elsewhere.ReadLine();
        while (next.find("\"code\":1}") != std::string::npos);
        EXPECT_NE(next.find("enable_targeting"), std::string::npos) << next;

        grid.Rebuild(0, "", nullptr);
    }
    server.CloseAllSessions();
    server.ReapRetiredSessions();
    server.Stop();
    server.GetPendingConnects().Clear();
}

}  // namespace
