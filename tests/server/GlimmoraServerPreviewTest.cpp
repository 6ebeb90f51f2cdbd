// The session server's outgoing events: their exact wire text, and their delivery to the pages
// of a session over real WebSocket connections.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "css/CCSSParser.h"
#include "css/CssRuleIndex.h"
#include "server/GlimmoraServer.h"
#include "server/PageMessages.h"
#include "tests/support/RecordingLogSink.h"
#include "tests/support/ServerCounters.h"
#include "tests/support/Waits.h"
#include "tests/support/WsTestClient.h"

using testutil::EndsWhileStalled;

namespace {

// The first node below parent (depth first) that test accepts.
template <typename Test>
css_node_tag* Find(css_node_tag* parent, Test test) {
    for (css_node_tag* child : CssChildrenOf(parent)) {
        if (test(child))
            return child;
        if (css_node_tag* found = Find(child, test))
            return found;
    }
    return nullptr;
}

css_node_tag* Declaration(CCSSParser& document, const std::string& name) {
    return Find(document.root, [&](css_node_tag* node) {
        return node->type == CSS_NODE_DECLARATION && static_cast<css_attribute_tag*>(node)->name == name;
    });
}

// A declaration directly under the document root, as the grid may put one there.
css_node_tag* AddRootDeclaration(CCSSParser& document, const std::string& name, const std::string& value) {
    auto* declaration = new css_attribute_tag;
    declaration->name = name;
    SetCssDeclarationValue(value, declaration, nullptr);
    declaration->parent = document.root;
    document.root->children.insert(document.root->children.begin(), declaration);
    return declaration;
}

css_node_tag* OfType(CCSSParser& document, int type) {
    return Find(document.root, [&](css_node_tag* node) { return node->type == type; });
}

std::string Preview(const std::string& file, css_node_tag* node) {
    Json::Value message;
    if (!PageMessages::Preview(file, node, false, message))
        return "<none>";
    return PageMessages::Write(message);
}

// The preview as the grid sends it after a change of the rules, with the facts of the document.
std::string PreviewWithFacts(const std::string& file, css_node_tag* node) {
    Json::Value message;
    const CssRuleIndex facts = CssRuleIndex::ReadWhole(node);
    if (!PageMessages::Preview(file, node, false, message, &facts))
        return "<none>";
    return PageMessages::Write(message);
}

std::string Remove(const std::string& file, css_node_tag* node) {
    Json::Value message;
    if (!PageMessages::CssRemove(file, node, message))
        return "<none>";
    return PageMessages::Write(message);
}

TEST(GlimmoraServerPreview, PathAndFileOfASessionFile) {
    struct Case {
        const char* filePath;
        const char* path;
        const char* file;
    } cases[] = {
        {"css\\site\\main.css", "/css/site/", "main.css"},
        {"css/site/main.css", "/css/site/", "main.css"},
        {"main.css", "/", "main.css"},
        {"/main.css", "/", "main.css"},
        {"/css/a.css", "/css/", "a.css"},
        {"", "/", ""},
    };
    for (const Case& c : cases) {
        std::string path, file;
        PageMessages::SplitFilePath(c.filePath, path, file);
        EXPECT_EQ(path, c.path) << c.filePath;
        EXPECT_EQ(file, c.file) << c.filePath;
    }
}

TEST(GlimmoraServerPreview, PreviewMessages) {
    CCSSParser document;
    document.Parse(nullptr,
                   "@media screen { h1, h2 { color: red; /* note */ margin: 0 auto; } }\n"
                   "p { }\nli { : x; }\n");
    EXPECT_EQ(PreviewWithFacts("css\\main.css", Declaration(document, "margin")),
              "{\"context\":{\"after\":null,\"before\":{\"index\":0,\"rules\":[\"p\"]},\"count\":1,"
              "\"file\":\"main.css\",\"index\":0,\"live\":true,\"path\":\"/css/"
              "\",\"properties\":[{\"name\":\"color\","
              "\"value\":\"red\"},{\"name\":\"margin\",\"value\":\"0 auto\"}],\"rules\":[\"@media screen\","
              "\"h1, h2\"]},\"event\":\"preview_css\"}");
    // A declaration under the document root: no selectors anywhere.
    EXPECT_EQ(
        Preview("main.css", AddRootDeclaration(document, "top", "1px")),
        "{\"context\":{\"file\":\"main.css\",\"path\":\"/\",\"properties\":[{\"name\":\"top\",\"value\":"
        "\"1px\"}],\"rules\":null},\"event\":\"preview_css\"}");
    // A rule without declarations.
    css_node_tag* p = Find(document.root, [](css_node_tag* node) {
        return node->type == CSS_NODE_RULE && static_cast<css_rule_tag*>(node)->selectors.size() == 1 &&
               static_cast<css_rule_tag*>(node)->selectors[0] == "p";
    });
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(PreviewWithFacts("a.css", p),
              "{\"context\":{\"after\":{\"index\":0,\"rules\":[\"@media screen\",\"h1, "
              "h2\"]},\"before\":{\"index\":0,"
              "\"rules\":[\"li\"]},\"count\":1,\"file\":\"a.css\",\"index\":0,\"live\":true,\"path\":\"/\","
              "\"properties\":[],\"rules\":[\"p\"]},"
              "\"event\":"
              "\"preview_css\"}");
    // A comment: only the file.
    EXPECT_EQ(Preview("a.css", OfType(document, CSS_NODE_COMMENT)),
              "{\"context\":{\"file\":\"a.css\",\"path\":\"/\"},\"event\":\"preview_css\"}");
    // A declaration without a name sends nothing.
    EXPECT_EQ(Preview("a.css", Declaration(document, "")), "<none>");
    EXPECT_EQ(Preview("a.css", nullptr), "<none>");
}

// A preview says what the rule now says: switched-off declarations are left out, a switched-off
// rule (or one inside a switched-off block) says nothing, and rules that share their selectors
// are told apart by their count among the rules that are switched on.
TEST(GlimmoraServerPreview, PreviewCarriesWhatTheDocumentSays) {
    CCSSParser document;
    document.Parse(nullptr,
                   "a { color: red; font-weight: 700; }\n@media (max-width:600px) { a { top: 1px; } }\n"
                   "a { left: 2px; }\n@media print { b { right: 3px; } }\na { bottom: 4px; }\n");
    auto properties = [](const std::string& wire) {
        Json::Value message;
        std::istringstream in(wire);
        std::string errors;
        Json::parseFromStream(Json::CharReaderBuilder(), in, &message, &errors);
        return PageMessages::Write(message["context"]["properties"]) + " #" +
               PageMessages::Write(message["context"]["index"]);
    };
    css_node_tag* weight = Declaration(document, "font-weight");
    weight->enabled = false;
    EXPECT_EQ(properties(Preview("a.css", weight)), "[{\"name\":\"color\",\"value\":\"red\"}] #0");
    EXPECT_EQ(properties(Preview("a.css", Declaration(document, "top"))),
              "[{\"name\":\"top\",\"value\":\"1px\"}] #0");
    css_node_tag* left = Declaration(document, "left");
    EXPECT_EQ(properties(Preview("a.css", left)), "[{\"name\":\"left\",\"value\":\"2px\"}] #1");
    css_node_tag* bottom = Declaration(document, "bottom");
    EXPECT_EQ(properties(Preview("a.css", bottom)), "[{\"name\":\"bottom\",\"value\":\"4px\"}] #2");
    // Where a rule stands: its count among its switched-on namesakes, and its neighbours with
    // the indexes they have in a copy that lacks it.
    const auto place = [](const std::string& wire) {
        Json::Value message;
        std::istringstream in(wire);
        std::string errors;
        Json::parseFromStream(Json::CharReaderBuilder(), in, &message, &errors);
        const Json::Value& context = message["context"];
        return PageMessages::Write(context["count"]) + " " + PageMessages::Write(context["live"]) + " " +
               PageMessages::Write(context["after"]) + " " + PageMessages::Write(context["before"]);
    };
    EXPECT_EQ(place(PreviewWithFacts("a.css", left)),
              "3 true {\"index\":0,\"rules\":[\"@media (max-width:600px)\",\"a\"]} "
              "{\"index\":0,\"rules\":[\"@media print\",\"b\"]}");
    EXPECT_EQ(place(PreviewWithFacts("a.css", weight)),
              "3 true null {\"index\":0,\"rules\":[\"@media (max-width:600px)\",\"a\"]}");
    css_node_tag* moved = left->parent;
    CssNodeList& rootRules = document.root->children;
    rootRules.erase(std::find(rootRules.begin(), rootRules.end(), moved));
    rootRules.insert(rootRules.begin(), moved);
    // left's rule now first: the a after it is the first a of a copy that lacks it.
    EXPECT_EQ(place(PreviewWithFacts("a.css", left)), "3 true null {\"index\":0,\"rules\":[\"a\"]}");
    rootRules.erase(rootRules.begin());
    rootRules.insert(rootRules.begin() + 2, moved);
    // A switched-off rule is a comment in the written sheet: its namesakes after it do not count it.
    left->parent->enabled = false;
    EXPECT_EQ(properties(Preview("a.css", left)), "[] #1");
    EXPECT_EQ(place(PreviewWithFacts("a.css", left)).substr(0, 8), "2 false ");
    EXPECT_EQ(properties(Preview("a.css", bottom)), "[{\"name\":\"bottom\",\"value\":\"4px\"}] #1");
    EXPECT_NE(Remove("a.css", bottom).find("\"index\":1,"), std::string::npos) << Remove("a.css", bottom);
    css_node_tag* right = Declaration(document, "right");
    right->parent->parent->enabled = false;
    EXPECT_EQ(properties(Preview("a.css", right)), "[] #0");
    EXPECT_NE(Remove("a.css", left).find("\"index\":1,"), std::string::npos) << Remove("a.css", left);

    // Pages that cannot read their sheets' rules get the whole sheet as it would be written.
    Json::Value message;
    ASSERT_TRUE(PageMessages::Preview("a.css", Declaration(document, "top"), true, message));
    const std::string sheet = message["context"]["sheet"].asString();
    EXPECT_NE(sheet.find("(max-width:600px)"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("[disabled]"), std::string::npos) << sheet;
    CCSSParser reread;
    reread.Parse(nullptr, sheet);
    EXPECT_NE(Declaration(reread, "top"), nullptr);
    EXPECT_EQ(Declaration(reread, "font-weight")->enabled, false);
}

TEST(GlimmoraServerPreview, RemoveMessages) {
    CCSSParser document;
    document.Parse(nullptr, "@media print { h1 { color: red; /* note */ } }\n");
    EXPECT_EQ(Remove("css/main.css", Declaration(document, "color")),
              "{\"context\":{\"count\":1,\"file\":\"main.css\",\"index\":0,\"live\":true,\"path\":\"/css/"
              "\",\"property\":\"color\",\"rules\":[\"@media "
              "print\",\"h1\"],\"type\":\"property\"},\"event\":\"css_remove\"}");
    css_node_tag* h1 = Declaration(document, "color")->parent;
    EXPECT_EQ(Remove("main.css", h1),
              "{\"context\":{\"count\":1,\"file\":\"main.css\",\"index\":0,\"live\":true,\"path\":\"/"
              "\",\"rules\":[\"@media "
              "print\",\"h1\"],\"type\":"
              "\"rule\"},\"event\":\"css_remove\"}");
    // A rule the written sheet holds as a comment is none of the pages' namesakes of it.
    h1->parent->enabled = 0;
    EXPECT_NE(Remove("main.css", h1).find("\"live\":false"), std::string::npos);
    h1->parent->enabled = 1;
    EXPECT_EQ(Remove("main.css", AddRootDeclaration(document, "top", "1px")),
              "{\"context\":{\"file\":\"main.css\",\"path\":\"/\",\"property\":\"top\",\"rules\":[],\"type\":"
              "\"property\"},\"event\":\"css_remove\"}");
    EXPECT_EQ(Remove("main.css", OfType(document, CSS_NODE_COMMENT)), "<none>");
}

// A started server with one local-folder site, and pages that join its session.
class PreviewSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.SetPort(0);
        server.GetConnections().SetLocalConnection("127.0.0.1:1", "/tmp");
    }
    void TearDown() override {
        session.reset();
        server.CloseAllSessions();
        server.ReapRetiredSessions();
        server.Stop();
        server.GetPendingConnects().Clear();
    }

    // Starts the server with the send time-out sendTimeoutMs and joins count pages, of which the
    // first stalled stop reading once they joined (a receive buffer of 4 KiB).
    void Join(CWsTestClient* pages, int count, int sendTimeoutMs, int stalled = 0) {
        server.GetWebSocketServer().GetServer()->SetSendTimeout(sendTimeoutMs);
        ASSERT_TRUE(server.Start());
        for (int i = 0; i < count; ++i) {
            if (i < stalled)
                pages[i].SetReceiveBuffer(4096);
            ASSERT_TRUE(pages[i].Connect(server.GetListenPort(), origin));
            ASSERT_TRUE(pages[i].SendText(connect));
            ASSERT_EQ(pages[i].ReadText(), "{\"connected\":true}\n");
        }
        ASSERT_EQ(server.GetSessions().size(), 1u);
        session = server.GetSessions().front();
        ASSERT_EQ(session->Clients().size(), static_cast<size_t>(count));
    }

    // The page's next text past the worker's check notice (code 1).
    static std::string NextEvent(CWsTestClient& page, int timeoutMs = 5000) {
        std::string text = page.ReadText(timeoutMs);
        while (text.rfind("{\"context\":{\"code\":1}", 0) == 0)
            text = page.ReadText(timeoutMs);
        return text;
    }

    // Pages opened from a file of an allowed folder, in place of the web site's.
    void FromFiles() {
        server.GetConnections().SetFolderAccess("file:///tmp/site", true);
        origin = "null";
        connect =
            "{\"event\":\"connect\",\"context\":{\"base\":\"file:///tmp/site\",\"protocol\":"
            "\"file:\",\"css\":{}}}";
    }

    CGlimmoraServer server;
    CGlimmoraServer::SessionRef session;
    std::string origin = "http://127.0.0.1:1";
    std::string connect =
        "{\"event\":\"connect\",\"context\":{\"base\":\"127.0.0.1:1\",\"protocol\":\"http:\",\"css\":{}}}";
};

TEST_F(PreviewSessionTest, EventsReachEveryPageOfTheSession) {
    CWsTestClient pages[2];
    ASSERT_NO_FATAL_FAILURE(Join(pages, 2, comm::CCommServerBase::kDefaultSendTimeoutMs));

    CCSSParser document;
    document.Parse(nullptr, "h1 { color: red; }");
    ASSERT_TRUE(server.PreviewCss({session, "css\\a.css"}, Declaration(document, "color")));
    ASSERT_TRUE(server.CssRemove({session, "css\\a.css"}, Declaration(document, "color")));
    ASSERT_TRUE(server.PreviewCssRemove({session, "css\\a.css"}));
    ASSERT_TRUE(server.EnableTargeting(session->id, true));
    for (CWsTestClient& page : pages) {
        std::string texts[4];
        for (std::string& text : texts)
            text = NextEvent(page);
        EXPECT_EQ(texts[0], Preview("css\\a.css", Declaration(document, "color")));
        EXPECT_EQ(texts[1], Remove("css\\a.css", Declaration(document, "color")));
        EXPECT_EQ(texts[2], "{\"context\":{\"file\":\"css\\\\a.css\"},\"event\":\"preview_css_remove\"}");
        EXPECT_EQ(texts[3], "{\"context\":{\"enabled\":true},\"event\":\"enable_targeting\"}");
    }

    // An id that names no session of the server reaches no session, and previews to no session
    // change nothing.
    for (SessionId stranger : {SessionId{0}, session->id + 1})
        EXPECT_TRUE(server.SessionsShowing(stranger, "a.css").empty()) << stranger;
    EXPECT_FALSE(server.PreviewCss({nullptr, "a.css"}, Declaration(document, "color")));
    EXPECT_FALSE(server.PreviewCssRules({nullptr, "a.css"}, {Declaration(document, "color")}));
    EXPECT_FALSE(server.CssRemove({nullptr, "a.css"}, Declaration(document, "color")));
    EXPECT_FALSE(server.PreviewCssRemove({nullptr, "a.css"}));
    EXPECT_FALSE(server.EnableTargeting(session->id + 1, false));
    EXPECT_EQ(pages[0].Read(300).opcode, -1);
}

// A page that stops reading: once a preview cannot go out whole, the page leaves the session and
// its connection is closed (and the log says why), while the page that reads keeps getting every
// preview.
TEST_F(PreviewSessionTest, PageWhoseSendFailsIsDroppedAndClosed) {
    testutil::ScopedLogCapture log;
    CWsTestClient pages[2];  // the second stops reading
    ASSERT_NO_FATAL_FAILURE(Join(pages, 2, 200));
    CWsTestClient& reader = pages[0];
    const auto clients = [&] { return session->Clients().size(); };

    CCSSParser document;
    document.Parse(nullptr, "h1 { content: \"" + std::string(1 << 20, 'x') + "\"; }");
    css_node_tag* content = Declaration(document, "content");
    ASSERT_NE(content, nullptr);
    const std::string expected = Preview("a.css", content);
    int previews = 0;
    for (; previews < 64 && clients() == 2u; ++previews) {
        ASSERT_TRUE(server.PreviewCss({session, "a.css"}, content));
        ASSERT_EQ(NextEvent(reader, 10000), expected);
    }
    EXPECT_EQ(clients(), 1u);
    comm::CCommServerSocketBase* transport = server.GetWebSocketServer().GetServer();
    testutil::WaitUntil([&] { return transport->GetConnectionCount() <= 1; });
    EXPECT_EQ(transport->GetConnectionCount(), 1);
    EXPECT_TRUE(log.Sink().Has({"connection server", "within the send time-out", "200 ms"}));
}

// Previews and the removal of a session return at once to the thread that calls them, whatever
// the pages do: three pages that stopped reading hold nothing up, and the page that reads gets
// every preview in order, then its code and its close frame.
TEST_F(PreviewSessionTest, PagesThatStopReadingNeverHoldTheCaller) {
    CWsTestClient pages[4];  // the first three stop reading after they joined
    // A send time-out that no test waits for: only queued sends can return while pages stall.
    ASSERT_NO_FATAL_FAILURE(Join(pages, 4, 300000, 3));

    CCSSParser document;
    document.Parse(nullptr, "h1 { content: none; }");
    auto* content = static_cast<css_attribute_tag*>(Declaration(document, "content"));
    ASSERT_NE(content, nullptr);
    constexpr int kPreviews = 16;
    std::vector<std::string> expected;
    const bool returned = EndsWhileStalled(
        [&] {
            for (int n = 0; n < kPreviews; ++n) {
                SetCssDeclarationValue("\"" + std::to_string(n) + std::string(256 << 10, 'x') + "\"", content,
                                       nullptr);
                expected.push_back(Preview("a.css", content));
                EXPECT_TRUE(server.PreviewCss({session, "a.css"}, content));
            }
            EXPECT_TRUE(server.RemoveSession(session->id));
        },
        [&] {
            for (int i = 0; i < 3; ++i)
                pages[i].Close();
        });
    EXPECT_TRUE(returned);

    CWsTestClient& reader = pages[3];
    for (int n = 0; n < kPreviews; ++n)
        ASSERT_EQ(NextEvent(reader, 30000), expected[n]) << "preview " << n;
    EXPECT_EQ(NextEvent(reader, 30000), "{\"context\":{\"code\":4},\"event\":\"code\"}");
    CWsTestClient::Frame close;
    ASSERT_TRUE(reader.WaitFor(8, &close, 30000));
    EXPECT_EQ(close.payload.substr(0, 2), "\x03\xe8");
}

// Pages opened from files get the edited sheet's whole text once, with the first preview they
// see, and then each preview's rule alone: a run of keystrokes and a preview of every rule of
// the document cost the sheet once per page, not once per message. A withdrawal makes the pages
// drop their copy, so the next preview carries the sheet again.
TEST_F(PreviewSessionTest, FilePagesGetTheWholeSheetOnceAndThenOnlyTheRule) {
    FromFiles();
    CWsTestClient pages[2];
    ASSERT_NO_FATAL_FAILURE(Join(pages, 2, comm::CCommServerBase::kDefaultSendTimeoutMs));
    ASSERT_EQ(session->protocol, "file");

    std::string text = "h1 { color: red; }\n";
    for (int n = 0; n < 400; ++n)
        text += ".rule" + std::to_string(n) + " { margin: " + std::to_string(n) + "px; content: \"" +
                std::string(200, 'x') + "\"; }\n";
    CCSSParser document;
    document.Parse(nullptr, text);
    auto* color = static_cast<css_attribute_tag*>(Declaration(document, "color"));
    ASSERT_NE(color, nullptr);
    const size_t sheet = PageMessages::SheetText(color).size();
    ASSERT_GT(sheet, 80000u);

    // Reads count messages from each page: the bytes they took, and whether each has a sheet.
    const auto read = [&](int count, std::vector<bool>& withSheet) {
        size_t bytes = 0;
        withSheet.clear();
        for (CWsTestClient& page : pages)
            for (int n = 0; n < count; ++n) {
                const std::string message = NextEvent(page, 30000);
                bytes += message.size();
                Json::Value value;
                EXPECT_TRUE(Json::Reader().parse(message, value)) << message.substr(0, 200);
                EXPECT_EQ(value["event"].asString(), "preview_css");
                if (&page == &pages[0])
                    withSheet.push_back(value["context"].isMember("sheet"));
            }
        return bytes;
    };
    std::vector<bool> withSheet;

    constexpr int kKeys = 40;
    for (int n = 0; n < kKeys; ++n) {
        SetCssDeclarationValue("#" + std::to_string(100000 + n), color, nullptr);
        ASSERT_TRUE(server.PreviewCss({session, "css\\a.css"}, color));
    }
    EXPECT_LE(read(kKeys, withSheet), 2 * (sheet + kKeys * 512));
    EXPECT_TRUE(withSheet.front());
    EXPECT_EQ(std::count(withSheet.begin(), withSheet.end(), true), 1);

    // The withdrawal, then every rule of the document, as the answer to an outside change sends.
    ASSERT_TRUE(server.PreviewCssRemove({session, "css\\a.css"}));
    for (CWsTestClient& page : pages)
        EXPECT_EQ(NextEvent(page),
                  "{\"context\":{\"file\":\"css\\\\a.css\"},\"event\":\"preview_css_remove\"}");
    int rules = 0;
    for (css_node_tag* child : CssChildrenOf(document.root))
        if (child->type == CSS_NODE_RULE) {
            ASSERT_TRUE(server.PreviewCss({session, "css\\a.css"}, child));
            ++rules;
        }
    EXPECT_LE(read(rules, withSheet), 2 * (sheet + rules * 512));
    EXPECT_TRUE(withSheet.front());
    EXPECT_EQ(std::count(withSheet.begin(), withSheet.end(), true), 1);

    // A page that joins later gets the sheet with its first preview; the others do not.
    CWsTestClient late;
    ASSERT_TRUE(late.Connect(server.GetListenPort(), origin));
    ASSERT_TRUE(late.SendText(connect));
    ASSERT_EQ(late.ReadText(), "{\"connected\":true}\n");
    ASSERT_TRUE(server.PreviewCss({session, "css\\a.css"}, color));
    EXPECT_NE(NextEvent(late, 30000).find("\"sheet\":"), std::string::npos);
    for (CWsTestClient& page : pages)
        EXPECT_EQ(NextEvent(page, 30000).find("\"sheet\":"), std::string::npos);

    // A new rule changes what the pages' copies hold besides declarations: its preview carries
    // the sheet to every page, and the next keystroke the rule alone.
    CCSSParser added;
    added.Parse(nullptr, "h2 { color: blue; }");
    css_node_tag* rule = added.root->children.front();
    added.root->children.clear();
    rule->parent = document.root;
    document.root->children.insert(document.root->children.begin() + 1, rule);
    for (css_node_tag* node : {rule, static_cast<css_node_tag*>(color)}) {
        ASSERT_TRUE(server.PreviewCss({session, "css\\a.css"}, node));
        const bool first = node == rule;
        EXPECT_EQ(NextEvent(late, 30000).find("\"sheet\":") != std::string::npos, first);
        for (CWsTestClient& page : pages)
            EXPECT_EQ(NextEvent(page, 30000).find("\"sheet\":") != std::string::npos, first);
    }

    // A switched-off rule is not in the copies: switching it off sends the sheet, and what
    // follows for it changes nothing there, so that no namesake after it takes its place.
    css_node_tag* margin = Declaration(document, "margin");
    margin->parent->enabled = false;
    ASSERT_TRUE(server.PreviewCss({session, "css\\a.css"}, margin->parent));
    ASSERT_TRUE(server.PreviewCss({session, "css\\a.css"}, margin));
    EXPECT_FALSE(server.CssRemove({session, "css\\a.css"}, margin->parent));
    ASSERT_TRUE(server.EnableTargeting(session->id, true));
    for (CWsTestClient* page : {&pages[0], &pages[1], &late}) {
        EXPECT_NE(NextEvent(*page, 30000).find("\"sheet\":"), std::string::npos);
        EXPECT_EQ(NextEvent(*page, 30000), "{\"context\":{\"enabled\":true},\"event\":\"enable_targeting\"}");
    }
}

// A preview of every rule of a document, as the answer to an outside change sends: the pages
// get what previews of the rules one by one give them (namesakes told apart, switched-off rules
// not counted), for the cost of a walk or two of the document instead of two for each rule.
// A declaration being typed stands in for its node: a page opened from a file gets what it would
// get had the typed text been put in the document (the rule and the whole sheet), and the
// document is left as it is.
TEST_F(PreviewSessionTest, ATypedDeclarationReachesThePagesAsTypedAndLeavesTheDocument) {
    FromFiles();
    CWsTestClient page;
    ASSERT_NO_FATAL_FAILURE(Join(&page, 1, comm::CCommServerBase::kDefaultSendTimeoutMs));
    struct Case {
        const char* what;
        const char* name;
        const char* value;
        bool enabled;
    };
    const Case cases[] = {
        {"value", "color", "blue  !important", true},
        {"name", "background", "red", true},
        {"empty value", "color", "", true},
        {"switched off", "color", "navy", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CCSSParser document;
        document.Parse(nullptr, "h1 { color: red; /* note */ margin: 0 }\n.b { top: 1px }\n");
        auto* color = static_cast<css_attribute_tag*>(Declaration(document, "color"));
        ASSERT_NE(color, nullptr);
        std::string before;
        document.FormatDocument(before);
        css_attribute_tag typed;
        typed.name = c.name;
        typed.enabled = c.enabled;
        SetCssDeclarationValue(c.value, &typed, nullptr);
        const CssStandIn standIn{color, &typed};
        ASSERT_TRUE(server.PreviewCss({session, "css\\a.css"}, color, nullptr, &standIn));
        Json::Value got;
        ASSERT_TRUE(Json::Reader().parse(NextEvent(page), got));
        std::string after;
        document.FormatDocument(after);
        EXPECT_EQ(after, before);

        // The text typed into the document, as the pages were shown it before.
        color->name = c.name;
        color->enabled = c.enabled;
        SetCssDeclarationValue(c.value, color, nullptr);
        Json::Value expected;
        ASSERT_TRUE(PageMessages::Preview("css\\a.css", color, true, expected));
        EXPECT_EQ(got, expected) << got.toStyledString();
        // The page drops its copy of the sheet: the next case's preview brings it whole again.
        ASSERT_TRUE(server.PreviewCssRemove({session, "css\\a.css"}));
        EXPECT_NE(NextEvent(page).find("preview_css_remove"), std::string::npos);
    }
}

TEST_F(PreviewSessionTest, PreviewOfEveryRuleReadsTheDocumentOnce) {
    FromFiles();
    CWsTestClient page;
    ASSERT_NO_FATAL_FAILURE(Join(&page, 1, comm::CCommServerBase::kDefaultSendTimeoutMs));

    std::string text;
    for (int n = 0; n < 250; ++n) {
        const std::string px = std::to_string(n) + "px";
        text += ".a { margin: " + px + "; }\n@media print { .a { margin: " + px + "; } .b { top: 0 } }\n";
        text += ".b { padding: " + px + "; }\n.a, .b { top: " + px + "; }\n";
    }
    CCSSParser document;
    document.Parse(nullptr, text);
    std::vector<const css_node_tag*> rules;
    Find(document.root, [&](css_node_tag* node) {
        if (node->type == CSS_NODE_RULE) {
            rules.push_back(node);
            node->enabled = rules.size() % 7 != 0;
        }
        return false;
    });
    ASSERT_GT(rules.size(), 1000u);

    // Rules switched off, or in a rule switched off, change nothing in the pages' copies.
    size_t written = 0;
    for (const css_node_tag* rule : rules)
        written += CssRuleIndex::InWrittenSheet(rule);
    // The page reads while the previews go out, as a browser does: one that read nothing until
    // the last was sent would be dropped after the send time-out on a slow machine.
    const auto readAll = [&] {
        return std::async(std::launch::async, [&] {
            std::vector<std::string> texts;
            for (size_t n = 0; n < written; ++n)
                texts.push_back(NextEvent(page, 30000));
            return texts;
        });
    };
    uint64_t walks = ServerCounters::SheetWalks(server);
    auto reading = readAll();
    for (const css_node_tag* rule : rules)
        ASSERT_TRUE(server.PreviewCss({session, "a.css"}, rule));
    const std::vector<std::string> oneByOne = reading.get();
    EXPECT_GE(ServerCounters::SheetWalks(server) - walks, rules.size());
    Json::Value last;
    ASSERT_TRUE(Json::Reader().parse(oneByOne.back(), last));
    EXPECT_GT(last["context"]["index"].asInt(), 100) << oneByOne.back();

    ASSERT_TRUE(server.PreviewCssRemove({session, "a.css"}));
    ASSERT_EQ(NextEvent(page), "{\"context\":{\"file\":\"a.css\"},\"event\":\"preview_css_remove\"}");
    walks = ServerCounters::SheetWalks(server);
    reading = readAll();
    ASSERT_TRUE(server.PreviewCssRules({session, "a.css"}, rules));
    EXPECT_LE(ServerCounters::SheetWalks(server) - walks, 2u);
    // The same messages, and with the facts of the document also each rule's neighbours.
    const std::vector<std::string> together = reading.get();
    for (size_t n = 0; n < written; ++n) {
        Json::Value message;
        ASSERT_TRUE(Json::Reader().parse(together[n], message)) << "message " << n;
        Json::Value& context = message["context"];
        context.removeMember("after");
        context.removeMember("before");
        ASSERT_EQ(PageMessages::Write(message), oneByOne[n]) << "message " << n;
    }
}

}  // namespace
