// The session server's outgoing events: their exact wire text, and their delivery to the pages
// of a session over real WebSocket connections.
#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "css/CCSSParser.h"
#include "server/GlimmoraServer.h"
#include "tests/support/Waits.h"
#include "tests/support/WsTestClient.h"

using testutil::EndsWhileStalled;

namespace {

// The first node below parent (depth first) that test accepts.
template <typename Test>
css_node_tag* Find(css_node_tag* parent, Test test) {
    for (css_node_tag* child : parent->children) {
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
    if (!CGlimmoraServer::BuildPreviewMessage(file, node, message))
        return "<none>";
    return CGlimmoraServer::WriteMessage(message);
}

std::string Remove(const std::string& file, css_node_tag* node) {
    Json::Value message;
    if (!CGlimmoraServer::BuildCssRemoveMessage(file, node, message))
        return "<none>";
    return CGlimmoraServer::WriteMessage(message);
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
        CGlimmoraServer::SplitFilePath(c.filePath, path, file);
        EXPECT_EQ(path, c.path) << c.filePath;
        EXPECT_EQ(file, c.file) << c.filePath;
    }
}

TEST(GlimmoraServerPreview, PreviewMessages) {
    CCSSParser document;
    document.Parse(nullptr,
                   "@media screen { h1, h2 { color: red; /* note */ margin: 0 auto; } }\n"
                   "p { }\nli { : x; }\n");
    EXPECT_EQ(Preview("css\\main.css", Declaration(document, "margin")),
              "{\"context\":{\"file\":\"main.css\",\"path\":\"/css/\",\"properties\":[{\"name\":\"color\","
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
    EXPECT_EQ(
        Preview("a.css", p),
        "{\"context\":{\"file\":\"a.css\",\"path\":\"/\",\"properties\":null,\"rules\":[\"p\"]},\"event\":"
        "\"preview_css\"}");
    // A comment: only the file.
    EXPECT_EQ(Preview("a.css", OfType(document, CSS_NODE_COMMENT)),
              "{\"context\":{\"file\":\"a.css\",\"path\":\"/\"},\"event\":\"preview_css\"}");
    // A declaration without a name sends nothing.
    EXPECT_EQ(Preview("a.css", Declaration(document, "")), "<none>");
    EXPECT_EQ(Preview("a.css", nullptr), "<none>");
}

TEST(GlimmoraServerPreview, RemoveMessages) {
    CCSSParser document;
    document.Parse(nullptr, "@media print { h1 { color: red; /* note */ } }\n");
    EXPECT_EQ(
        Remove("css/main.css", Declaration(document, "color")),
        "{\"context\":{\"file\":\"main.css\",\"path\":\"/css/\",\"property\":\"color\",\"rules\":[\"@media "
        "print\",\"h1\"],\"type\":\"property\"},\"event\":\"css_remove\"}");
    css_node_tag* h1 = Declaration(document, "color")->parent;
    EXPECT_EQ(
        Remove("main.css", h1),
        "{\"context\":{\"file\":\"main.css\",\"path\":\"/\",\"rules\":[\"@media print\",\"h1\"],\"type\":"
        "\"rule\"},\"event\":\"css_remove\"}");
    EXPECT_EQ(Remove("main.css", AddRootDeclaration(document, "top", "1px")),
              "{\"context\":{\"file\":\"main.css\",\"path\":\"/\",\"property\":\"top\",\"rules\":[],\"type\":"
              "\"property\"},\"event\":\"css_remove\"}");
    EXPECT_EQ(Remove("main.css", OfType(document, CSS_NODE_COMMENT)), "<none>");
}

TEST(GlimmoraServerPreview, EventsReachEveryPageOfTheSession) {
    CGlimmoraServer server;
    server.SetPort(0);
    ASSERT_TRUE(server.Start());
    const int port = server.GetListenPort();
    server.GetConnections().SetLocalConnection("127.0.0.1:1", "/tmp");
    CWsTestClient pages[2];
    for (CWsTestClient& page : pages) {
        ASSERT_TRUE(page.Connect(port, "http://127.0.0.1:1"));
        ASSERT_TRUE(
            page.SendText("{\"event\":\"connect\",\"context\":{\"base\":\"127.0.0.1:1\",\"protocol\":\"http:"
                          "\",\"css\":{}}}"));
        ASSERT_EQ(page.ReadText(), "{\"connected\":true}\n");
    }
    ASSERT_EQ(server.GetSessions().size(), 1u);
    CGlimmoraServer::ServerInfo* session = server.GetSessions().front().get();

    CCSSParser document;
    document.Parse(nullptr, "h1 { color: red; }");
    ASSERT_TRUE(server.PreviewCss(session, "css\\a.css", Declaration(document, "color")));
    ASSERT_TRUE(server.CssRemove(session, "css\\a.css", Declaration(document, "color")));
    ASSERT_TRUE(server.PreviewCssRemove(session, "css\\a.css"));
    ASSERT_TRUE(server.EnableTargeting(session, true));
    for (CWsTestClient& page : pages) {
        std::string texts[4];
        for (std::string& text : texts) {
            text = page.ReadText();
            while (text.rfind("{\"context\":{\"code\":1}", 0) == 0)  // the worker's check notice
                text = page.ReadText();
        }
        EXPECT_EQ(texts[0], Preview("css\\a.css", Declaration(document, "color")));
        EXPECT_EQ(texts[1], Remove("css\\a.css", Declaration(document, "color")));
        EXPECT_EQ(texts[2], "{\"context\":{\"file\":\"css\\\\a.css\"},\"event\":\"preview_css_remove\"}");
        EXPECT_EQ(texts[3], "{\"context\":{\"enabled\":true},\"event\":\"enable_targeting\"}");
    }

    // A pointer that is not a session of the server changes nothing.
    auto* stranger = reinterpret_cast<CGlimmoraServer::ServerInfo*>(&document);
    EXPECT_FALSE(server.PreviewCss(stranger, "a.css", Declaration(document, "color")));
    EXPECT_FALSE(server.CssRemove(stranger, "a.css", Declaration(document, "color")));
    EXPECT_FALSE(server.PreviewCssRemove(stranger, "a.css"));
    EXPECT_FALSE(server.EnableTargeting(stranger, false));
    EXPECT_EQ(pages[0].Read(300).opcode, -1);

    server.CloseAllSessions();
    server.ReapRetiredSessions();
    server.Stop();
    server.GetPendingConnects().Clear();
}

}  // namespace

namespace {

// A page that stops reading: once a preview cannot go out whole, the page leaves the session and
// its connection is closed, while the page that reads keeps getting every preview.
TEST(GlimmoraServerPreview, PageWhoseSendFailsIsDroppedAndClosed) {
    CGlimmoraServer server;
    server.SetPort(0);
    server.GetWebSocketServer().GetServer()->SetSendTimeout(200);
    ASSERT_TRUE(server.Start());
    const int port = server.GetListenPort();
    server.GetConnections().SetLocalConnection("127.0.0.1:1", "/tmp");
    CWsTestClient reader, stalled;
    for (CWsTestClient* page : {&reader, &stalled}) {
        ASSERT_TRUE(page->Connect(port, "http://127.0.0.1:1"));
        ASSERT_TRUE(
            page->SendText("{\"event\":\"connect\",\"context\":{\"base\":\"127.0.0.1:1\",\"protocol\":\"http:"
                           "\",\"css\":{}}}"));
        ASSERT_EQ(page->ReadText(), "{\"connected\":true}\n");
    }
    CGlimmoraServer::SessionRef session = server.GetSessions().front();
    auto clients = [&] {
        base::CScopedUse use(session.get());
        return session->clients.size();
    };
    ASSERT_EQ(clients(), 2u);

    CCSSParser document;
    document.Parse(nullptr, "h1 { content: \"" + std::string(1 << 20, 'x') + "\"; }");
    css_node_tag* content = Declaration(document, "content");
    ASSERT_NE(content, nullptr);
    const std::string expected = Preview("a.css", content);
    int previews = 0;
    for (; previews < 64 && clients() == 2u; ++previews) {
        ASSERT_TRUE(server.PreviewCss(session.get(), "a.css", content));
        std::string text = reader.ReadText(10000);
        while (text.rfind("{\"context\":{\"code\":1}", 0) == 0)
            text = reader.ReadText(10000);
        ASSERT_EQ(text, expected);
    }
    EXPECT_EQ(clients(), 1u);
    comm::CCommServerSocketBase* transport = server.GetWebSocketServer().GetServer();
    testutil::WaitUntil([&] { return transport->GetConnectionCount() <= 1; });
    EXPECT_EQ(transport->GetConnectionCount(), 1);

    session.reset();
    server.CloseAllSessions();
    server.ReapRetiredSessions();
    server.Stop();
    server.GetPendingConnects().Clear();
}

}  // namespace

namespace {

// Previews and the removal of a session return at once to the thread that calls them, whatever
// the pages do: three pages that stopped reading hold nothing up, and the page that reads gets
// every preview in order, then its code and its close frame.
TEST(GlimmoraServerPreview, PagesThatStopReadingNeverHoldTheCaller) {
    CGlimmoraServer server;
    server.SetPort(0);
    // A send time-out that no test waits for: only queued sends can return while pages stall.
    server.GetWebSocketServer().GetServer()->SetSendTimeout(300000);
    ASSERT_TRUE(server.Start());
    const int port = server.GetListenPort();
    server.GetConnections().SetLocalConnection("127.0.0.1:1", "/tmp");
    CWsTestClient pages[4];  // the first three stop reading after they joined
    for (int i = 0; i < 4; ++i) {
        if (i < 3)
            pages[i].SetReceiveBuffer(4096);
        ASSERT_TRUE(pages[i].Connect(port, "http://127.0.0.1:1"));
        ASSERT_TRUE(
            pages[i].SendText("{\"event\":\"connect\",\"context\":{\"base\":\"127.0.0.1:1\",\"protocol\":"
                              "\"http:\",\"css\":{}}}"));
        ASSERT_EQ(pages[i].ReadText(), "{\"connected\":true}\n");
    }
    CGlimmoraServer::SessionRef session = server.GetSessions().front();
    {
        base::CScopedUse use(session.get());
        ASSERT_EQ(session->clients.size(), 4u);
    }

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
                EXPECT_TRUE(server.PreviewCss(session.get(), "a.css", content));
            }
            EXPECT_TRUE(server.RemoveSession(session.get()));
        },
        [&] {
            for (int i = 0; i < 3; ++i)
                pages[i].Close();
        });
    EXPECT_TRUE(returned);

    CWsTestClient& reader = pages[3];
    for (int n = 0; n < kPreviews; ++n) {
        std::string text = reader.ReadText(30000);
        while (text.rfind("{\"context\":{\"code\":1}", 0) == 0)
            text = reader.ReadText(30000);
        ASSERT_EQ(text, expected[n]) << "preview " << n;
    }
    std::string text = reader.ReadText(30000);
    while (text.rfind("{\"context\":{\"code\":1}", 0) == 0)
        text = reader.ReadText(30000);
    EXPECT_EQ(text, "{\"context\":{\"code\":4},\"event\":\"code\"}");
    CWsTestClient::Frame close;
    ASSERT_TRUE(reader.WaitFor(8, &close, 30000));
    EXPECT_EQ(close.payload.substr(0, 2), "\x03\xe8");

    session.reset();
    server.CloseAllSessions();
    server.ReapRetiredSessions();
    server.Stop();
    server.GetPendingConnects().Clear();
}

}  // namespace
