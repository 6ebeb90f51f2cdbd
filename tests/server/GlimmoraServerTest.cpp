// The session server against real WebSocket clients on loopback, with scripted questions.
#include "server/GlimmoraServer.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "core/comm/CommServerSocket.h"
#include "core/remote/FtpBase.h"
#include "server/GlimmoraServerHandler.h"
#include "server/PageEventQueue.h"
#include "server/PageEvents.h"
#include "server/PageInput.h"
#include "server/PageMessages.h"
#include "server/SessionNotices.h"
#include "server/sessions/SessionCodes.h"
#include "tests/support/RecordingLogSink.h"
#include "tests/support/RecordingServerHandler.h"
#include "tests/support/ScriptedSessionPrompts.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Waits.h"
#include "tests/support/WsTestClient.h"

namespace {

using ServerInfo = CGlimmoraServer::ServerInfo;
using Prompts = CScriptedSessionPrompts;

// The exact reply the tests expect, trailing newline included, for an accepted connect. The same
// text also answers events that need no other answer, such as apply_filter, create_rule and
// configure_connection, so many checks compare whole replies against it.
const std::string kConnected = "{\"connected\":true}\n";

// Builds the exact error reply byte for byte. "error" is always the string "1", and the text is
// spliced in unescaped, so callers pass messages without quotes or backslashes.
std::string ErrorReply(const std::string& text) {
    return "{\"error\":\"1\",\"error_msg\":\"" + text + "\"}\n";
}

// Builds a connect event whose context holds base, protocol and css. The css argument is parsed
// from JSON text, so a test can send any value as the sheet list: an object of folder lists, an
// array, or a bare string.
std::string ConnectMessage(const std::string& siteBase, const std::string& protocol,
                           const std::string& css = "{}") {
    Json::Value message;
    message["event"] = "connect";
    message["context"]["base"] = siteBase;
    message["context"]["protocol"] = protocol;
    Json::Value cssValue;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    // A bad css literal fails the calling test here. If parsing fails, cssValue stays null and a
    // null css is sent.
    EXPECT_TRUE(reader->parse(css.data(), css.data() + css.size(), &cssValue, &errors)) << css;
    message["context"]["css"] = cssValue;
    return PageMessages::Write(message);
}

// Builds an event with an object context that is empty unless a member is named. For example,
// EventMessage("edit", "file", "a.css") sends event "edit" with the context {"file":"a.css"}.
std::string EventMessage(const std::string& event, const std::string& member = "",
                         const std::string& value = "") {
    Json::Value message;
    message["event"] = event;
    // The context is made an object explicitly; a default Json::Value is null and would be written
    // as a null context.
    message["context"] = Json::Value(Json::objectValue);
    if (!member.empty())
        message["context"][member] = value;
    return PageMessages::Write(message);
}

using RecordingHandler = testutil::RecordingServerHandler;

// A remote link whose server accepts connections and one password, as the test says.
struct FakeSite {
    // Decides what Connect returns. Tests set it to false to have the remote server refuse the
    // connection.
    std::atomic<bool> accepts{true};
    // Login succeeds only when the typed password equals this one. Records set up with "wrong" are
    // therefore refused.
    std::string password = "secret";
    // Counts the FakeLink objects made for this site, one per call of the server's link factory.
    std::atomic<int> links{0};
};

// A link that answers Connect and Login from its FakeSite and records host, port, user and
// password for Reconnect. Download, Upload and List do nothing and return 0.
class FakeLink : public IFtpBase {
public:
    // Each link made for the site is counted at construction.
    explicit FakeLink(FakeSite& site) : m_site(site) { ++m_site.links; }
    // Returns 1 when the site accepts and 0 when it refuses. Host and port are kept either way, so
    // Reconnect can reuse them.
    int Connect(const char* host, int port) override {
        m_host = host;
        m_port = port;
        return m_site.accepts ? 1 : 0;
    }
    int Login(const char* user, const char* password) override {
        m_user = user;
        m_password = password;
        // The result is 1 only for the site's password. The refusal flag is always set to the
        // inverse of that result.
        m_loggedIn = m_password == m_site.password ? 1 : 0;
        m_loginRefused = !m_loggedIn;
        return m_loggedIn;
    }
    // Reconnect reuses the stored host and port. A null user or password falls back to the one
    // given at the last Login. If Connect fails, it returns 0 without trying to log in.
    int Reconnect(const char* user, const char* password) override {
        return Connect(m_host.c_str(), m_port)
                   ? Login(user ? user : m_user.c_str(), password ? password : m_password.c_str())
                   : 0;
    }
    // The comma expression clears the login state and then reports 1, so Disconnect always
    // succeeds.
    int Disconnect() override { return m_loggedIn = 0, 1; }
    int GetType() override { return 1; }
    // Transfers are never exercised by these tests, so each one reports 0 and touches nothing.
    int Download(const char*, const char*) override { return 0; }
    int Upload(const char*, const char*) override { return 0; }
    int List(const char*, FtpFileTimeMap&) override { return 0; }

private:
    // A reference, not a copy. In the fixture, ftpSite is declared before server, so it is
    // destroyed after the server and any links the server still holds.
    FakeSite& m_site;
};

// The session server, noting which thread takes up each page's connect, by site.
class ObservedServer : public CGlimmoraServer {
public:
    using CGlimmoraServer::CGlimmoraServer;

    // Notes the thread that handles each connect, keyed by site, then hands the text to the real
    // server unchanged. TwoPagesOfOneNewSiteAtOnce uses these thread ids to find the thread that
    // is waiting.
    bool OnUtf8Text(int connectionId, std::string& reply, std::string text) override {
        // The connects of these tests name their site as "base":"<site>"; a text is only looked
        // at, never parsed here, so that hostile ones reach the server as they are.
        const std::string key = "\"base\":\"";
        // Looks for the base key only by text search. For
        // {"event":"connect","context":{"base":"site.test",...}}, begin falls just after the key,
        // end at the next quote, and the key recorded is "site.test".
        const size_t at = text.find(key);
        if (text.find("\"event\":\"connect\"") != std::string::npos && at != std::string::npos) {
            const size_t begin = at + key.size();
            // With no closing quote, the substring length below is 0, so the text is recorded
            // under the empty site.
            const size_t end = text.find('"', begin);
            // Server threads write this map while the test thread reads it through ConnectReaders,
            // so both sides take the mutex.
            std::lock_guard<std::mutex> lock(m_readersMutex);
            m_readers[text.substr(begin, end == std::string::npos ? 0 : end - begin)].push_back(::gettid());
        }
        // The text is moved into the base handler only after it has been inspected; the base fills
        // the reply.
        return CGlimmoraServer::OnUtf8Text(connectionId, reply, std::move(text));
    }
    // The threads that took up connects of siteBase, in the order they did.
    std::vector<pid_t> ConnectReaders(const std::string& siteBase) {
        // Returns a copy, so the caller can inspect it without holding the lock. operator[]
        // inserts an empty list for a site with no connects yet.
        std::lock_guard<std::mutex> lock(m_readersMutex);
        return m_readers[siteBase];
    }

private:
    std::mutex m_readersMutex;
    // Site base mapped to the ids of the threads that took up its connects, in arrival order.
    std::map<std::string, std::vector<pid_t>> m_readers;
};

// Each test gets its own server with fake remote links, a file opener that only records paths, and
// a recording handler. Pages are real WebSocket clients on loopback.
class SessionServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Port 0 lets the system choose a free port. The real port is read back with GetListenPort
        // after Start.
        server.SetPort(0);
        // The factory ignores its argument and always makes a FakeLink bound to ftpSite, so remote
        // logins follow ftpSite's accepts and password.
        server.SetLinkFactory([this](int) { return std::make_unique<FakeLink>(ftpSite); });
        // Records the path instead of starting an editor. Server threads call it while tests read
        // opened, so the list is guarded by openedMutex.
        server.SetFileOpener([this](const std::string& path) {
            std::lock_guard<std::mutex> lock(openedMutex);
            opened.push_back(path);
            return true;
        });
        // The handler is added before Start so it hears the start. The events are then cleared, so
        // each test's expectations begin from an empty log.
        server.AddHandler(&handler);
        ASSERT_TRUE(server.Start());
        port = server.GetListenPort();
        handler.Clear();
    }
    // Sessions are closed, retired ones reaped, and only then is the server stopped. The handler
    // is removed last; it is declared before the server member and outlives it.
    void TearDown() override {
        server.CloseAllSessions();
        server.ReapRetiredSessions();
        server.Stop();
        server.RemoveHandler(&handler);
    }

    // Opens a page with the given Origin header. The default origin matches site.test over http,
    // which most tests join.
    std::unique_ptr<CWsTestClient> Page(const std::string& origin = "http://site.test") {
        auto client = std::make_unique<CWsTestClient>();
        EXPECT_TRUE(client->Connect(port, origin));
        return client;
    }
    // Sends a message and returns the reply (the next text frame that is not a "code").
    std::string Send(CWsTestClient& client, const std::string& message) {
        EXPECT_TRUE(client.SendText(message));
        for (;;) {
            std::string text = client.ReadText(testutil::kGenerousWaitMs);
            if (text.find("\"event\":\"code\"") == std::string::npos)
                return text;
            codes.push_back(text);
        }
    }
    // Sends a connect with the defaults site.test and "http:" and returns its reply.
    std::string Join(CWsTestClient& client, const std::string& siteBase = "site.test",
                     const std::string& protocol = "http:", const std::string& css = "{}") {
        return Send(client, ConnectMessage(siteBase, protocol, css));
    }
    // The id of the client that joined last.
    int LastClient(const std::string& siteBase) {
        for (const auto& session : server.GetSessions())
            if (session->base == siteBase) {
                const std::vector<int> clients = session->Clients();
                return clients.empty() ? -1 : clients.back();
            }
        return -1;
    }
    // Returns the first matching session, or nullptr. http and https pages of one base make two
    // sessions, and this finds whichever GetSessions lists first.
    CGlimmoraServer::SessionRef Session(const std::string& siteBase) {
        for (const auto& session : server.GetSessions())
            if (session->base == siteBase)
                return session;
        return nullptr;
    }
    // Returns an empty list when the site has no session, without calling the server.
    std::vector<std::string> Files(const std::string& siteBase) {
        std::vector<std::string> files;
        auto session = Session(siteBase);
        if (session)
            server.GetSessionFiles(session->id, files);
        return files;
    }

    // Temporary folder used as the local site and local-file folder; tests build paths in it with
    // the / operator.
    testutil::TempFolder folder;
    RecordingHandler handler;  // outlives the server
    // Scripted answers for every question the server asks, recorded for the tests to inspect.
    Prompts prompts;
    FakeSite ftpSite;
    // The server gets the prompts at construction. prompts is declared earlier, so it outlives the
    // server.
    ObservedServer server{&prompts};
    // The listening port of the running server; tests that restart the server read it again.
    int port = 0;
    // Code frames that Send skipped on its way to a reply; ConfigureConnection checks that it
    // stays empty.
    std::vector<std::string> codes;
    std::mutex openedMutex;
    std::vector<std::string> opened;
};

// The threads of this process.
size_t ThreadCount() {
    size_t count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(dir))
            count += entry->d_name[0] != '.';
        closedir(dir);
    }
    return count;
}

// The exact text of a code frame as the server writes it: context first, no trailing newline, and
// the code as its integer value.
std::string CodeText(PageCode code) {
    return "{\"context\":{\"code\":" + std::to_string(static_cast<int>(code)) + "},\"event\":\"code\"}";
}

// ---- replies to each event

TEST_F(SessionServerTest, EveryMessageGetsItsReply) {
    // Registering site.test as a local site lets the page join without a question.
    server.GetConnections().SetLocalConnection("site.test", folder.Path());
    auto page = Page();
    EXPECT_EQ(kConnected, Join(*page));

    // Each message paired with its exact reply. An empty reply means the text is not treated as a
    // message, yet something still comes back for Send to return.
    struct Case {
        const char* message;
        std::string reply;
    } cases[] = {
        {"not json at all", ""},
        {"[1,2]", ErrorReply("Unknown action")},
        {"{\"event\":\"Connect\"}", ErrorReply("Unknown action")},
        {"{\"context\":{}}", ErrorReply("Unknown action")},
        {"{\"event\":\"connect\",\"context\":\"text\"}", ErrorReply("No base given")},
        {"{\"event\":\"connect\",\"context\":{\"base\":{\"a\":1},\"protocol\":\"http\"}}",
         ErrorReply("No base given")},
        {"{\"event\":\"edit\",\"context\":{\"file\":\"x.less\"}}", ErrorReply(PageEvents::kCannotEdit)},
        {"{\"event\":\"edit\",\"context\":{\"file\":[1]}}", ErrorReply(PageEvents::kCannotEdit)},
        {"{\"event\":\"apply_filter\",\"context\":{\"filter\":\"h1\"}}", kConnected},
        {"{\"event\":\"create_rule\",\"context\":{\"rule\":\"h1\"}}", kConnected},
        {"{\"event\":\"configure_connection\"}", kConnected},
    };
    // All cases go over the one connection, so each reply also shows the connection survived the
    // case before it.
    for (const Case& c : cases)
        EXPECT_EQ(c.reply, Send(*page, c.message)) << c.message;
    // A page already in the session sends an empty protocol. It is first told to disconnect from
    // the session and then gets the error. These frames are read directly, since Send would
    // swallow the code.
    EXPECT_TRUE(
        page->SendText("{\"event\":\"connect\",\"context\":{\"base\":\"site.test\",\"protocol\":\"\"}}"));
    EXPECT_EQ(CodeText(PageCode::kDisconnect), page->ReadText());
    EXPECT_EQ(ErrorReply("No protocol given"), page->ReadText());
}

// Text nested past a depth bound is not a message, whether it is unbalanced, balanced 5000 deep,
// made of objects, or a well-formed connect with deeply nested css. No session is made, and a
// normal join afterwards shows the connection stayed open.
TEST_F(SessionServerTest, DeeplyNestedTextIsNoMessageAndTheConnectionStays) {
    server.GetConnections().SetLocalConnection("site.test", folder.Path());
    auto page = Page();
    const std::string texts[] = {
        std::string(1001, '['),
        std::string(5000, '[') + std::string(5000, ']'),
        std::string(3000, '{'),
        R"({"event":"connect","context":{"base":"site.test","protocol":"http","css":)" +
            std::string(2000, '[') + std::string(2000, ']') + "}}",
    };
    // Only the first 80 characters are printed on failure, to keep the test log readable.
    for (const std::string& text : texts)
        EXPECT_EQ("", Send(*page, text)) << text.substr(0, 80);
    EXPECT_TRUE(server.GetSessions().empty());
    EXPECT_EQ(kConnected, Join(*page));
}

// Text holding about 20000 values is not a message, whether it is a top-level array or the css
// list of a real connect. Counting has to follow JSON strings, as the last connect shows.
TEST_F(SessionServerTest, TextOfMoreValuesThanAnyPageSendsIsNoMessage) {
    server.GetConnections().SetLocalConnection("site.test", folder.Path());
    auto page = Page();
    std::string names;
    for (int i = 0; i < 20000; ++i)
        names += i ? ",\"a.css\"" : "\"a.css\"";
    const std::string connect = R"({"event":"connect","context":{"base":"site.test","protocol":"http",)";
    EXPECT_EQ("", Send(*page, "[" + names + "]"));
    EXPECT_EQ("", Send(*page, connect + R"("css":{"/":[)" + names + "]}}}"));
    EXPECT_TRUE(server.GetSessions().empty());
    // Commas and brackets inside strings make no values.
    const std::string filler = "\"" + std::string(20000, ',') + std::string(20000, '[') + "\\\"\"";
    EXPECT_EQ(kConnected, Send(*page, connect + R"("note":)" + filler + R"(,"css":{"/":["a.css"]}}})"));
}

// With an empty base, the page never joined a session, so no disconnect code precedes the error.
// Edit is refused, while apply_filter is still answered.
TEST_F(SessionServerTest, PageInNoSessionGetsNoCodeAndCannotEdit) {
    auto page = Page();
    EXPECT_TRUE(page->SendText(ConnectMessage("", "http:")));
    // The first frame is the error itself: no code message went before it.
    EXPECT_EQ(ErrorReply("No base given"), page->ReadText());
    EXPECT_EQ(ErrorReply("Not connected to server properly"),
              Send(*page, EventMessage("edit", "file", "a.css")));
    EXPECT_EQ(kConnected, Send(*page, EventMessage("apply_filter", "filter", "h1")));
    EXPECT_TRUE(server.GetSessions().empty());
}

// A frame of exactly 2^20 bytes (two quotes around 2^20-2 x's) gets some reply. One byte more
// makes the server send a close frame and end the connection.
TEST_F(SessionServerTest, PagesSendAtMostOneMebibyte) {
    auto page = Page();
    const std::string largest = "\"" + std::string((1u << 20) - 2, 'x') + "\"";
    ASSERT_TRUE(page->SendText(largest));
    EXPECT_NE("<none>", page->ReadText(30000));
    // The result of the send is not checked, since the server may close before taking the whole
    // frame.
    page->SendText(largest + " ");  // the server may stop reading once it has seen the header
    CWsTestClient::Frame frame;
    // Opcode 8 is the WebSocket close frame, whose payload begins with a two-byte status code.
    ASSERT_TRUE(page->WaitFor(8, &frame, 30000));
    EXPECT_EQ(std::string("\x03\xf1", 2), frame.payload.substr(0, 2));
    EXPECT_EQ(-1, page->Read(30000).opcode);  // and the connection ends
}

// A close event makes the server send a close frame. Its first 20 bytes are the two-byte status
// and the 18 characters of "Requested shutdown".
TEST_F(SessionServerTest, CloseEventGetsCloseFrame) {
    auto page = Page();
    EXPECT_TRUE(page->SendText(EventMessage("close")));
    CWsTestClient::Frame frame;
    ASSERT_TRUE(page->WaitFor(8, &frame));
    EXPECT_EQ(std::string("\x03\xe8Requested shutdown", 20), frame.payload.substr(0, 20));
}

// ---- normalisation of the connect

TEST_F(SessionServerTest, ConnectNormalisesBaseProtocolAndSheets) {
    server.GetConnections().SetLocalConnection("www.exAmple.com", folder.Path());
    auto page = Page("http://www.example.com");
    // Folder keys come back in jsoncpp's key order ("/", then "/css/", then "/x%20y/"). Empty
    // names and the repeated a.css are dropped, queries are kept, and %20 becomes a space.
    EXPECT_EQ(kConnected,
              Join(*page, "WWW.Ex%41mple.com", "HTTP:",
                   R"({"/css/":["a.css","b.css?x=1","a.css"],"/":["", "main.css"],"/x%20y/":["c.css"]})"));
    auto session = Session("www.exAmple.com");
    ASSERT_TRUE(session);
    EXPECT_EQ("http", session->protocol);
    EXPECT_EQ((std::vector<std::string>{"main.css", "css/a.css", "css/b.css?x=1", "x y/c.css"}),
              Files("www.exAmple.com"));

    // A later connect of the same page rebuilds the list from its own sheets.
    EXPECT_EQ(kConnected, Join(*page, "WWW.Ex%41mple.com", "http", R"({"/css/":["b.css?x=1"]})"));
    EXPECT_EQ((std::vector<std::string>{"css/b.css?x=1"}), Files("www.exAmple.com"));
    EXPECT_EQ(1u, server.GetSessions().size());

    // A list of name lists and members that are no lists add what they can.
    EXPECT_EQ(kConnected, Join(*page, "WWW.Ex%41mple.com", "http", R"([["a.css"], 5, {"k":"b.css"}])"));
    EXPECT_EQ((std::vector<std::string>{"a.css", "b.css"}), Files("www.exAmple.com"));
    EXPECT_EQ(kConnected, Join(*page, "WWW.Ex%41mple.com", "http", R"("css")"));
    EXPECT_TRUE(Files("www.exAmple.com").empty());
}

// One base over http and https makes two sessions. "HTTPS" with no colon is normalised to "https",
// and sessions are listed in the order made.
TEST_F(SessionServerTest, HttpAndHttpsAreTwoSessions) {
    server.GetConnections().SetLocalConnection("site.test", folder.Path());
    auto a = Page("http://site.test");
    auto b = Page("https://site.test");
    EXPECT_EQ(kConnected, Join(*a, "site.test", "http:"));
    EXPECT_EQ(kConnected, Join(*b, "site.test", "HTTPS"));
    ASSERT_EQ(2u, server.GetSessions().size());
    EXPECT_EQ("https", server.GetSessions()[1]->protocol);
}

// ---- what a page may not do

TEST_F(SessionServerTest, PageActsOnlyForItsOrigin) {
    server.GetConnections().SetLocalConnection("site.test", folder.Path());
    struct Case {
        std::string origin, siteBase, protocol;
        bool accepted;
    } cases[] = {
        {"http://site.test", "site.test", "http", true},
        {"HTTP://SITE.TEST", "site.test", "http", true},
        {"http://evil.test", "site.test", "http", false},
        {"https://site.test", "site.test", "http", false},
        {"", "site.test", "http", false},
        {"null", "site.test", "http", false},
        {"null", "file:///home/u/site", "file", true},
        {"null", "file://host/share/site", "smb", true},
        {"http://site.test", "file:///home/u/site", "file", false},
        {"null", "file:///home/u/site", "http", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.accepted, PageInput::OriginMatchesSite(c.origin, c.siteBase, c.protocol))
            << c.origin << " " << c.siteBase << " " << c.protocol;

    // A mismatched origin is refused before any question, even for a site with no record, so no
    // prompt is recorded.
    auto evil = Page("http://evil.test");
    EXPECT_EQ(ErrorReply(PageEvents::kWrongOrigin), Join(*evil, "site.test"));
    auto none = Page("");
    EXPECT_EQ(ErrorReply(PageEvents::kWrongOrigin), Join(*none, "other.test"));
    EXPECT_TRUE(server.GetSessions().empty());
    EXPECT_EQ(0u, prompts.GetQuestions().size());
}

// Each list below is refused as a whole with kBadSheetList, before any session or question: parent
// segments (plain, percent-encoded, or with backslashes), a dot segment, a drive letter, encoded
// control characters, a 2000-character name, and 300 names.
TEST_F(SessionServerTest, HostileSheetListsAreRefusedWholeBeforeAnyQuestion) {
    std::string many = "{\"/css/\":[";
    // Builds "0.css" through "299.css" under one folder.
    for (int i = 0; i < 300; ++i)
        many += (i ? ",\"" : "\"") + std::to_string(i) + ".css\"";
    many += "]}";
    const std::string lists[] = {
        R"({"/css/":["../x.css"]})",
        R"({"/css/../../":["x.css"]})",
        R"({"/":["%2e%2e/%2e%2e/etc/passwd"]})",
        R"({"/a/./":["x.css"]})",
        R"({"/":["c:/x.css"]})",
        R"({"/":["a%01b.css"]})",
        R"({"/":["a%00b.css"]})",
        R"({"/css\\..\\":["x.css"]})",
        "{\"/\":[\"" + std::string(2000, 'a') + ".css\"]}",
        many,
    };
    auto page = Page();
    for (const std::string& css : lists)
        EXPECT_EQ(ErrorReply(PageEvents::kBadSheetList), Join(*page, "site.test", "http", css)) << css;
    // site.test has no record yet, so a question would follow if the list passed; none being asked
    // shows the list is checked first.
    EXPECT_TRUE(server.GetSessions().empty());
    EXPECT_EQ(0u, prompts.GetQuestions().size());

    // Inside the bounds, a page still joins.
    server.GetConnections().SetLocalConnection("site.test", folder.Path());
    EXPECT_EQ(kConnected, Join(*page, "site.test", "http", R"({"/css/":["..a.css", "a..css"]})"));
    EXPECT_EQ((std::vector<std::string>{"css/..a.css", "css/a..css"}), Files("site.test"));
}

// CutToSelectorList trims leading space and stops at '{', ';', a comment, or '<'. Newlines become
// spaces, case is kept, and the result is at most 1024 bytes. SanitizeForPrompt drops control
// characters and keeps format specifiers as plain text.
TEST(SessionServerText, PageTextIsMadeSafe) {
    EXPECT_EQ("h1 .a", PageInput::CutToSelectorList("  h1 .a{color:red}"));
    EXPECT_EQ("h1", PageInput::CutToSelectorList("h1;} body{background:url(x)}"));
    EXPECT_EQ("a", PageInput::CutToSelectorList("a/* comment */ b"));
    EXPECT_EQ("div p", PageInput::CutToSelectorList("div\np"));
    EXPECT_EQ("H1#t.a", PageInput::CutToSelectorList("H1#t.a"));
    EXPECT_EQ("x", PageInput::CutToSelectorList("x<script>"));
    EXPECT_EQ(1024u, PageInput::CutToSelectorList(std::string(5000, 'a')).size());

    EXPECT_EQ("evil.testFake login", PageInput::SanitizeForPrompt("evil.test\n\nFake login\x07"));
    EXPECT_EQ("%s %n", PageInput::SanitizeForPrompt("%s %n"));
    // Cut on a character boundary: "é" is two bytes.
    EXPECT_EQ("a", PageInput::SanitizeForPrompt("a\xc3\xa9", 2));
    // Without a limit argument, 500 characters are cut to 200.
    EXPECT_EQ(200u, PageInput::SanitizeForPrompt(std::string(500, 'x')).size());
}

// A rule is cut to its selector, so "H1#t{} body{x:y}" reaches handlers as "H1#t". A filter passes
// unchanged. Handler events read "<kind> <site> <text>".
TEST_F(SessionServerTest, CreateRuleIsCutAndFilterPassesAsItIs) {
    server.GetConnections().SetLocalConnection("site.test", folder.Path());
    auto page = Page();
    EXPECT_EQ(kConnected, Join(*page));
    EXPECT_EQ(kConnected, Send(*page, EventMessage("create_rule", "rule", "H1#t{} body{x:y}")));
    EXPECT_EQ(kConnected, Send(*page, EventMessage("apply_filter", "filter", "H1 .a")));
    EXPECT_TRUE(handler.WaitFor("rule site.test H1#t"));
    EXPECT_TRUE(handler.WaitFor("filter site.test H1 .a"));
}

// A window that hears the server through SessionNotices, as the windows do, and never gets to
// run: what its pages ask must not pile up.
class HeldWindow : public base::IThreadSafeObjWindow {
public:
    bool PostThreadSafeObj(base::CThreadSafeObj* obj) override {
        ++posts;
        delete obj;
        return true;
    }
    void CallWhenIdle(std::function<void()>) override {}
    std::atomic<int> posts{0};
};

// Receives thread-safe objects and ignores them.
class SilentWindow : public base::CThreadSafeObjHandle {
public:
    void OnThreadSafeObj(int, base::CThreadSafeObj*) override {}
};

// 3000 filters and 3000 rules reach a window that never runs. Only one object is posted, and the
// queue keeps at most its per-session cap of filters and rules, dropping the rest while keeping
// the newest.
TEST_F(SessionServerTest, AFloodOfFiltersAndRulesWaitsBoundedForTheWindow) {
    SilentWindow window;
    HeldWindow calls;
    PageEventQueue queue;
    // The notices object ties the server to the queue and the held window. The queue is read only
    // after the notices object is destroyed.
    auto notices = std::make_unique<SessionNotices>(server, window, calls, &queue);
    server.GetConnections().SetLocalConnection("site.test", folder.Path());
    auto page = Page();
    EXPECT_EQ(kConnected, Join(*page));
    constexpr int kMessages = 3000, kBatch = 100;
    // Sends 100 filter-rule pairs, then reads their 200 replies before the next batch. Both
    // directions keep draining, so neither the page's nor the server's buffers fill.
    for (int i = 0; i < kMessages; i += kBatch) {
        for (int j = i; j < i + kBatch; ++j) {
            ASSERT_TRUE(page->SendText(EventMessage("apply_filter", "filter", "f" + std::to_string(j))));
            ASSERT_TRUE(page->SendText(EventMessage("create_rule", "rule", ".r" + std::to_string(j))));
        }
        for (int j = 0; j < 2 * kBatch; ++j)
            ASSERT_EQ(kConnected, page->ReadText());
    }
    notices.reset();
    EXPECT_EQ(calls.posts, 1) << "one object waits for the window";
    // At least 3000 minus the cap were dropped. For example, with a cap of 100, at least 2900.
    EXPECT_GE(queue.Dropped(), static_cast<size_t>(kMessages - PageEventQueue::kMaxWaitingPerSession));
    const auto waiting = queue.Take();
    // The page's join waits beside them; the cap is on filters and rules.
    const auto asked = std::count_if(waiting.begin(), waiting.end(), [](const auto& e) {
        return e->GetType() != sessionnotice::kClientJoined;
    });
    EXPECT_LE(static_cast<size_t>(asked), PageEventQueue::kMaxWaitingPerSession);
    const auto filter = std::find_if(waiting.begin(), waiting.end(), [](const auto& e) {
        return e->GetType() == sessionnotice::kApplyFilter;
    });
    ASSERT_NE(filter, waiting.end());
    // The last filter sent is "f2999"; finding it waiting shows that older entries are the ones
    // dropped.
    EXPECT_EQ(sessionnotice::SelectorsOf(**filter), "f" + std::to_string(kMessages - 1))
        << "the newest filter waits";
}

// ---- joining sessions

TEST_F(SessionServerTest, ConnectionQuestionsComeOneAtATimeInOrderAndAGonePagesIsWithdrawn) {
    // HoldAll keeps every question unanswered until released, so the test controls when each is
    // answered.
    prompts.HoldAll();
    SessionQuestions& questions = server.GetQuestions();
    std::vector<std::unique_ptr<CWsTestClient>> pages;
    for (int i = 0; i < 8; ++i) {
        const std::string site = "s" + std::to_string(i) + ".test";
        pages.push_back(Page("http://" + site));
        ASSERT_TRUE(pages.back()->SendText(ConnectMessage(site, "http:")));
        // Each site has no record, so each connect asks for a connection type. Waiting for the
        // count to grow fixes the queue order as s0 to s7.
        ASSERT_TRUE(testutil::WaitUntil([&] { return questions.Questions() == size_t(i) + 1; }));
    }
    EXPECT_EQ(prompts.Showing(), 1u) << "the others wait their turn";
    EXPECT_EQ(prompts.GetAnnouncements(), std::vector<std::string>{"s0.test"}) << "only the one on screen";

    // The page on screen and two that wait leave.
    for (int gone : {0, 2, 3})
        pages[gone].reset();
    // Page 0's question was on screen, so it is withdrawn. Pages 2 and 3 only waited; their
    // questions leave the queue without ever being shown, bringing the count to 5.
    ASSERT_TRUE(testutil::WaitUntil([&] { return prompts.CountWithdrawn() == 1; }));
    ASSERT_TRUE(testutil::WaitUntil([&] { return questions.Questions() == 5; }));
    // No choices are queued, so each released question comes back cancelled, as the replies below
    // show.
    for (int i = 0; i < 5; ++i)
        prompts.ReleaseOne();
    ASSERT_TRUE(testutil::WaitUntil([&] { return questions.Questions() == 0; }));
    for (int stayed : {1, 4, 5, 6, 7}) {
        // Code frames can come before the error, so they are read past.
        std::string reply;
        do
            reply = pages[stayed]->ReadText();
        while (reply.find("\"event\":\"code\"") != std::string::npos);
        EXPECT_EQ(ErrorReply(PageEvents::kCancelled), reply) << stayed;
    }

    std::vector<std::string> asked;
    for (const auto& q : prompts.GetQuestions())
        if (q.kind == "connection type")
            asked.push_back(q.site);
    // s2 and s3 never appear: a question that leaves before its turn is never put to the user.
    EXPECT_EQ(asked,
              (std::vector<std::string>{"s0.test", "s1.test", "s4.test", "s5.test", "s6.test", "s7.test"}));
    EXPECT_EQ(prompts.MaxAtOnce(), 1u);
    // Each announced as it came on screen, with its site, and withdrawn once it went.
    EXPECT_EQ(prompts.GetAnnouncements(),
              (std::vector<std::string>{"s0.test", "-", "s1.test", "-", "s4.test", "-", "s5.test", "-",
                                        "s6.test", "-", "s7.test", "-"}));
    EXPECT_TRUE(server.GetSessions().empty());
}

// Questions of every kind that pages cause, from several pages at once: one on screen at a time,
// in order; a page that goes takes its questions with it, and cancelling ends all that wait.
TEST_F(SessionServerTest, EveryQuestionAPageCausesComesOneAtATime) {
    prompts.HoldAll();
    SessionQuestions& questions = server.GetQuestions();
    // The record's password differs from ftpSite's, so the login is refused and a question about
    // it follows.
    server.GetConnections().SetFtpConnection("ftp.test", "/", "127.0.0.1", "user", "wrong", 0, 0, true);
    auto fromFile = Page("null");
    // The base climbs out of /srv/www with "..". It normalises to /srv/www, /srv, /, then
    // /etc/ssl, back to /, and ends as /home/site/, the folder the question names.
    ASSERT_TRUE(fromFile->SendText(ConnectMessage("file:///srv/www/../../etc/ssl/../../home/site", "file:")));
    ASSERT_TRUE(testutil::WaitUntil([&] { return questions.Questions() == 1; }));
    auto ftp = Page("http://ftp.test");
    ASSERT_TRUE(ftp->SendText(ConnectMessage("ftp.test", "http:")));
    ASSERT_TRUE(testutil::WaitUntil([&] { return questions.Questions() == 2; }));
    auto unknown = Page("http://new.test");
    ASSERT_TRUE(unknown->SendText(ConnectMessage("new.test", "http:")));
    ASSERT_TRUE(testutil::WaitUntil([&] { return questions.Questions() == 3; }));
    // Three questions wait: the file folder is on screen, the FTP refusal and new.test's
    // connection type wait behind it.
    EXPECT_EQ(prompts.Showing(), 1u) << "the login and the connection type wait their turn";

    // The FTP page goes while its login waits: none of its questions is shown.
    ftp.reset();
    ASSERT_TRUE(testutil::WaitUntil([&] { return questions.Questions() == 2; }));
    // No folder answer is queued, so the folder question is answered as cancelled and the page
    // gets kCancelled.
    prompts.ReleaseOne();
    EXPECT_EQ(ErrorReply(PageEvents::kCancelled), fromFile->ReadText(testutil::kGenerousWaitMs));
    ASSERT_TRUE(testutil::WaitUntil([&] { return prompts.Showing() == 1; }));

    // Two more wait behind the connection type; cancelling ends all three.
    auto later = Page("null");
    ASSERT_TRUE(later->SendText(ConnectMessage("file:///home/other", "file:")));
    ASSERT_TRUE(testutil::WaitUntil([&] { return questions.Questions() == 2; }));
    // CancelAll answers both waiting questions with kCancelled. Resume lets later questions
    // through again.
    questions.CancelAll();
    for (CWsTestClient* page : {unknown.get(), later.get()}) {
        std::string reply;
        do
            reply = page->ReadText(testutil::kGenerousWaitMs);
        while (reply.find("\"event\":\"code\"") != std::string::npos);
        EXPECT_EQ(ErrorReply(PageEvents::kCancelled), reply);
    }
    EXPECT_EQ(questions.Questions(), 0u);
    questions.Resume();

    std::vector<std::string> asked;
    for (const auto& q : prompts.GetQuestions())
        asked.push_back(q.kind + " " + q.site);
    EXPECT_EQ(asked, (std::vector<std::string>{"file folder /home/site/", "connection type new.test"}))
        << "the folder asked about is the folder used";
    EXPECT_EQ(prompts.MaxAtOnce(), 1u);
}

// While the worker waits on the user, a page's connects replace each other, and the answer holds
// for the connects of the site that waited behind it.
TEST_F(SessionServerTest, ConnectsThatWaitAreBoundedAndNotAskedAgain) {
    // The site has a record, but missing.css is not in its folder. The page is answered at once,
    // and the worker then asks about the missing sheet.
    server.GetConnections().SetLocalConnection("site.test", folder.Path());
    prompts.HoldAll();
    const std::string css = R"({"/":["missing.css"]})";
    auto first = Page();
    EXPECT_EQ(kConnected, Join(*first, "site.test", "http:", css));
    ASSERT_TRUE(prompts.WaitForQuestions(1));
    // The worker shows "Unable to locate any files" for the first connect.
    ASSERT_EQ(prompts.GetQuestions()[0].kind, "box");
    constexpr int kFlood = 200;
    // 200 more connects from the same page are still each answered kConnected. Only the newest
    // from each page waits for the worker.
    for (int i = 0; i < kFlood; ++i)
        ASSERT_TRUE(first->SendText(ConnectMessage("site.test", "http:", css)));
    std::vector<std::unique_ptr<CWsTestClient>> others;
    for (int i = 0; i < 5; ++i) {
        others.push_back(Page());
        EXPECT_EQ(kConnected, Join(*others.back(), "site.test", "http:", css));
    }
    for (int i = 0; i < kFlood; ++i) {
        std::string reply;
        do
            reply = first->ReadText(testutil::kGenerousWaitMs);
        while (reply.find("\"event\":\"code\"") != std::string::npos);
        ASSERT_EQ(kConnected, reply) << i;
    }
    // Six connects wait: one for the first page and one for each of the five others, not one per
    // message.
    EXPECT_EQ(server.GetPendingConnects().Size(), 6u) << "one connect waits for each page";

    prompts.ReleaseOne();
    ASSERT_TRUE(testutil::WaitUntil([&] { return server.IsWorkerIdle(); }));
    // A connect after the answer is asked about again.
    auto after = Page();
    EXPECT_EQ(kConnected, Join(*after, "site.test", "http:", css));
    ASSERT_TRUE(prompts.WaitForQuestions(2));
    prompts.ReleaseOne();
    ASSERT_TRUE(testutil::WaitUntil([&] { return server.IsWorkerIdle(); }));
    EXPECT_EQ(prompts.CountQuestions("box"), 2u);
}

TEST_F(SessionServerTest, NewSiteIsAskedOnceAndPagesShareItsSession) {
    // The queued choice answers the one connection-type question with the temporary folder as a
    // local site.
    prompts.QueueChoice(Prompts::Local(folder.Path()));
    auto first = Page();
    EXPECT_EQ(kConnected, Join(*first));
    const int c1 = LastClient("site.test");
    handler.Name(c1, "c1");
    auto second = Page();
    EXPECT_EQ(kConnected, Join(*second));
    const int c2 = LastClient("site.test");
    handler.Name(c2, "c2");

    // The second page joins the session the first one made, so only one question, with no existing
    // record, is asked.
    ASSERT_EQ(1u, prompts.GetQuestions().size());
    EXPECT_EQ("connection type", prompts.GetQuestions()[0].kind);
    EXPECT_EQ("site.test", prompts.GetQuestions()[0].site);
    EXPECT_FALSE(prompts.GetQuestions()[0].existing);
    ASSERT_EQ(1u, server.GetSessions().size());
    EXPECT_EQ(2u, server.GetSessions()[0]->Clients().size());
    EXPECT_EQ(folder.Path(), server.GetConnectionFolder(server.GetSessions()[0]->id));
    // Two events, the two joins.
    EXPECT_EQ(2u, handler.Events().size());

    // A page leaving is told; the session stays.
    second->Close();
    EXPECT_TRUE(handler.WaitFor("left site.test c2"));
    EXPECT_EQ(1u, server.GetSessions().size());
    // The id leaves the list right after the handlers were told.
    EXPECT_TRUE(testutil::WaitUntil([&] { return !server.FindSessionOfClient(c2); }));
    EXPECT_TRUE(server.FindSessionOfClient(c1));
}

TEST_F(SessionServerTest, CancelledQuestionCreatesNothing) {
    // A cancelled choice leaves no session, no record and no handler event.
    prompts.QueueChoice(Prompts::Cancel());
    auto page = Page();
    EXPECT_EQ(ErrorReply("Cancelled"), Join(*page));
    EXPECT_TRUE(server.GetSessions().empty());
    EXPECT_TRUE(handler.Events().empty());
}

// Any page can claim to be opened from a file: its folder is used only once the user allowed it,
// and the answer is kept.
TEST_F(SessionServerTest, FileFolderIsUsedOnlyOnceTheUserAllowedIt) {
    using Access = CConnectionTypeManager::FolderAccess;
    // The page's origin is "null", as for a page opened from a file.
    const std::string css = R"({"/css/":["a.css"]})";
    auto page = Page("null");
    // Not answered: refused, nothing kept.
    EXPECT_EQ(ErrorReply("Cancelled"), Join(*page, "file:///home/u/site", "file:", css));
    auto questions = prompts.GetQuestions();
    ASSERT_EQ(1u, questions.size());
    EXPECT_EQ("file folder", questions[0].kind);
    EXPECT_EQ("/home/u/site/", questions[0].site);
    EXPECT_EQ(
        "A page opened from a file asks to use the folder\n\n/home/u/site/\n\nAllow pages opened from files "
        "to use this folder?",
        questions[0].text);
    EXPECT_TRUE(server.GetSessions().empty());
    EXPECT_EQ(Access::kUnasked, server.GetConnections().GetFolderAccess("file:///home/u/site"));
    // Without a session, create_rule is still answered, but edit is refused as not connected.
    EXPECT_EQ(kConnected, Send(*page, EventMessage("create_rule", "rule", "h1")));
    EXPECT_EQ(ErrorReply(PageEvents::kNotConnected), Send(*page, EventMessage("edit", "file", "css/a.css")));

    // Refused: kept, and not asked again.
    prompts.QueueFolderAnswer(false);
    EXPECT_EQ(ErrorReply("Cancelled"), Join(*page, "file:///home/u/site", "file:", css));
    EXPECT_EQ(ErrorReply("Cancelled"), Join(*page, "file:///home/u/site", "file:", css));
    EXPECT_EQ(2u, prompts.CountQuestions("file folder"));
    EXPECT_EQ(Access::kRefused, server.GetConnections().GetFolderAccess("file:///home/u/site"));
    EXPECT_TRUE(server.GetSessions().empty());
    EXPECT_TRUE(handler.Events().empty());

    // Allowed: the pages of the folder join without another question.
    prompts.QueueFolderAnswer(true);
    EXPECT_EQ(kConnected, Join(*page, "file:///home/u/allowed", "file:", css));
    auto other = Page("null");
    EXPECT_EQ(kConnected, Join(*other, "file:///home/u/allowed", "file", css));
    EXPECT_EQ(3u, prompts.CountQuestions("file folder"));
    EXPECT_EQ(Access::kAllowed, server.GetConnections().GetFolderAccess("file:///home/u/allowed"));
    ASSERT_TRUE(Session("file:///home/u/allowed"));
    EXPECT_EQ("file", Session("file:///home/u/allowed")->protocol);
    EXPECT_EQ(2u, Session("file:///home/u/allowed")->Clients().size());

    // Network folders are asked about the same way; a folder that cannot be shown as it is is
    // refused without a question.
    EXPECT_EQ(ErrorReply("Cancelled"), Join(*page, "file://host/share/site", "smb", css));
    EXPECT_EQ("//host/share/site", prompts.GetQuestions().back().site);
    // A folder name with an encoded control character is refused without a question, keeping the
    // count at 4.
    EXPECT_EQ(ErrorReply("Cancelled"), Join(*page, "file:///home/u/a%0ab", "file", css));
    EXPECT_EQ(4u, prompts.CountQuestions("file folder"));
    // Only the allowed folder's session exists.
    EXPECT_EQ(1u, server.GetSessions().size());
}

// One page joins two folder sessions; closing it reports it left from each.
TEST_F(SessionServerTest, ClosedPageLeavesEverySessionItJoined) {
    prompts.QueueFolderAnswer(true);
    prompts.QueueFolderAnswer(true);
    auto page = Page("null");
    EXPECT_EQ(kConnected, Join(*page, "file:///a", "file"));
    const int id = LastClient("file:///a");
    EXPECT_EQ(kConnected, Join(*page, "file:///b", "file"));
    handler.Name(id, "c1");
    page->Close();
    EXPECT_TRUE(handler.WaitFor("left file:///a c1"));
    EXPECT_TRUE(handler.WaitFor("left file:///b c1"));
}

// Pages cannot make sessions without end: past the cap a connect makes no session, watcher or
// thread, and the user's own local session is still made.
TEST_F(SessionServerTest, SessionsAreCapped) {
    std::vector<std::unique_ptr<CWsTestClient>> pages;
    // Fills the cap with registered sites, one page each.
    for (size_t i = 0; i < CGlimmoraServer::kMaxSessions; ++i) {
        const std::string site = "s" + std::to_string(i) + ".test";
        server.GetConnections().SetLocalConnection(site, folder.Path());
        pages.push_back(Page("http://" + site));
        ASSERT_EQ(kConnected, Join(*pages.back(), site));
    }
    ASSERT_EQ(CGlimmoraServer::kMaxSessions, server.GetSessions().size());
    prompts.QueueChoice(Prompts::Local(folder.Path()));
    auto late = Page("http://late.test");
    // Threads are counted before the refused connect, which must not start one.
    const size_t threads = ThreadCount();
    // late.test has no record and a choice is queued, yet no question is asked: the cap is checked
    // first. The queued choice stays for the later join.
    EXPECT_EQ(ErrorReply("Cancelled"), Join(*late, "late.test"));
    EXPECT_LE(ThreadCount(), threads);
    EXPECT_EQ(CGlimmoraServer::kMaxSessions, server.GetSessions().size());
    EXPECT_EQ(0u, prompts.GetQuestions().size());
    // A site that has its session still joins it.
    EXPECT_EQ(kConnected, Join(*pages[0], "s0.test"));
    testutil::WriteFile(folder / "local.css", "h1{}");
    // The local session for files opened on this computer is made even at the cap.
    EXPECT_EQ(1, server.OpenLocalFile((folder / "local.css").c_str()));

    // A session that ends makes room.
    ASSERT_TRUE(server.RemoveSession(Session("s1.test")->id));
    EXPECT_EQ(kConnected, Join(*late, "late.test"));
    EXPECT_TRUE(Session("late.test"));
}

TEST_F(SessionServerTest, TwoPagesOfOneNewSiteAtOnceGiveOneQuestionAndOneSession) {
    // HoldNext keeps only the first question open, so the second connect arrives while it waits.
    prompts.HoldNext();
    prompts.QueueChoice(Prompts::Local(folder.Path()));
    auto first = Page();
    auto second = Page();
    ASSERT_TRUE(first->SendText(ConnectMessage("site.test", "http")));
    ASSERT_TRUE(prompts.WaitForQuestions(1));
    ASSERT_TRUE(second->SendText(ConnectMessage("site.test", "http")));

    // While the question waits, nothing else waits for it: another site joins, the windows'
    // queries answer.
    server.GetConnections().SetLocalConnection("other.test", folder.Path());
    auto other = Page("http://other.test");
    EXPECT_EQ(kConnected, Join(*other, "other.test"));
    EXPECT_EQ("other.test", server.GetServerName(Session("other.test")->id));

    // The second connect waits in the server for the first one's question to be answered.
    ASSERT_TRUE(testutil::WaitUntil([&] {
        const std::vector<pid_t> readers = server.ConnectReaders("site.test");
        return readers.size() == 2 && testutil::SleepsInWait(readers[1], &server, sizeof(server));
    }));
    // One answer serves both pages: one question, one session with two clients, plus other.test's
    // session.
    prompts.Release();
    EXPECT_EQ(kConnected, first->ReadText());
    EXPECT_EQ(kConnected, second->ReadText());
    EXPECT_EQ(1u, prompts.CountQuestions("connection type"));
    ASSERT_TRUE(Session("site.test"));
    EXPECT_EQ(2u, Session("site.test")->Clients().size());
    EXPECT_EQ(2u, server.GetSessions().size());
}

TEST_F(SessionServerTest, TwoNewSitesAtOnceAreAskedApart) {
    // Two different new sites each get their own question and session.
    prompts.QueueChoice(Prompts::Local(folder.Path()));
    prompts.QueueChoice(Prompts::Local(folder.Path()));
    auto a = Page("http://a.test");
    auto b = Page("http://b.test");
    ASSERT_TRUE(a->SendText(ConnectMessage("a.test", "http")));
    ASSERT_TRUE(b->SendText(ConnectMessage("b.test", "http")));
    EXPECT_EQ(kConnected, a->ReadText());
    EXPECT_EQ(kConnected, b->ReadText());
    EXPECT_EQ(2u, prompts.CountQuestions("connection type"));
    EXPECT_EQ(2u, server.GetSessions().size());
}

TEST_F(SessionServerTest, QuestionShowsPageTextSafely) {
    prompts.QueueChoice(Prompts::Cancel());
    // The page's base "a%09b%25s.test" decodes to "a\tb%s.test". The question keeps that as the
    // record's key but shows it without the tab, with %s as plain text.
    auto page = Page("http://a\tb%s.test");
    EXPECT_EQ(ErrorReply("Cancelled"), Join(*page, "a%09b%25s.test"));
    auto questions = prompts.GetQuestions();
    ASSERT_EQ(1u, questions.size());
    EXPECT_EQ("a\tb%s.test", questions[0].site);  // the record's key as the page gave it
    EXPECT_EQ("ab%s.test", questions[0].text);    // what the user is shown
}

TEST_F(SessionServerTest, ConfigureConnectionAsksWithoutLocksAndReconnectsThePages) {
    server.GetConnections().SetLocalConnection("site.test", folder.Path());
    auto a = Page();
    auto b = Page();
    EXPECT_EQ(kConnected, Join(*a));
    EXPECT_EQ(kConnected, Join(*b));

    // A cancelled reconfigure still answers the page and sends no reconnect codes.
    prompts.QueueChoice(Prompts::Cancel());
    EXPECT_EQ(kConnected, Send(*a, EventMessage("configure_connection")));
    EXPECT_TRUE(codes.empty());

    // A new choice tells every page of the site to reconnect. The asking page gets the code and
    // then its reply; the other page gets only the code.
    prompts.QueueChoice(Prompts::Local(folder / "other/"));
    EXPECT_TRUE(a->SendText(EventMessage("configure_connection")));
    EXPECT_EQ(CodeText(PageCode::kReconnect), a->ReadText());
    EXPECT_EQ(kConnected, a->ReadText());
    EXPECT_EQ(CodeText(PageCode::kReconnect), b->ReadText());
    auto questions = prompts.GetQuestions();
    ASSERT_EQ(2u, questions.size());
    // The reconfigure question is given the record as it was, and the record then holds the new
    // folder.
    ASSERT_TRUE(questions[1].existing);
    EXPECT_EQ(folder.Path(), questions[1].existing->base_dir);
    EXPECT_EQ(folder / "other/", server.GetConnections().FindConnection("site.test")->base_dir);
}

// ---- remote sites: connecting and logging in

TEST_F(SessionServerTest, RemoteSiteLogsInWithItsRecord) {
    // The password matches ftpSite's, so login succeeds without a question.
    server.GetConnections().SetFtpConnection("site.test", "/www", "127.0.0.1", "user", "secret", 2121, 0,
                                             true);
    auto page = Page();
    EXPECT_EQ(kConnected, Join(*page));
    ASSERT_TRUE(Session("site.test"));
    // The session is held in use while its link is read. The shared_ptr copy keeps the link alive
    // for the check.
    base::CScopedUse use(Session("site.test").get());
    std::shared_ptr<IFtpBase> link = CGlimmoraServer::ServerInfo::Use(*Session("site.test"))->link;
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->IsLoggedIn());
    EXPECT_EQ(0u, prompts.GetQuestions().size());
}

TEST_F(SessionServerTest, WrongPasswordThenRightOneKeepsWhatWasTyped) {
    // Port 0 in the record is shown as 21 in every message below.
    server.GetConnections().SetFtpConnection("site.test", "/", "127.0.0.1", "user", "wrong", 0, 0, true);
    // The script: retry after the refusal, type a wrong password, retry again, then type a right
    // login that is not to be remembered.
    prompts.QueueBoxAnswer(Prompts::kYes);  // try again
    prompts.QueueLogin(Prompts::FtpLogin{"user", "bad", true});
    prompts.QueueBoxAnswer(Prompts::kYes);
    prompts.QueueLogin(Prompts::FtpLogin{"user2", "secret", false});
    auto page = Page();
    EXPECT_EQ(kConnected, Join(*page));

    // Each refusal is told at once, naming the server, before the account is asked for.
    auto questions = prompts.GetQuestions();
    ASSERT_EQ(4u, questions.size());
    // Both refusals show the same box, naming the server, with Yes labelled Try Again and No
    // labelled Cancel.
    for (size_t i : {0u, 2u}) {
        EXPECT_EQ("box", questions[i].kind);
        EXPECT_EQ("Failed to login to 127.0.0.1:21\n\nThe server refused the user name or the password.",
                  questions[i].text);
        EXPECT_EQ("Glimmora - FTP Connection Error", questions[i].caption);
        EXPECT_EQ(StyleBits(SessionBoxStyle::kFtpErrorYesNo), questions[i].style);
        EXPECT_EQ((std::map<int, std::string>{{Prompts::kYes, "Try Again"}, {Prompts::kNo, "Cancel"}}),
                  questions[i].buttons);
    }
    EXPECT_EQ("ftp login", questions[1].kind);
    EXPECT_EQ("127.0.0.1:21", questions[1].site);
    EXPECT_EQ("ftp login", questions[3].kind);
    // The record keeps the login that worked and its remember choice of false.
    auto record = server.GetConnections().FindConnection("site.test");
    EXPECT_EQ("user2", record->ftp_username);
    EXPECT_EQ("secret", record->ftp_password);
    EXPECT_FALSE(record->remember);
}

TEST_F(SessionServerTest, WrongPasswordThenCancelGoesStraightToTheConnectionDialog) {
    server.GetConnections().SetFtpConnection("site.test", "/", "127.0.0.1", "user", "wrong", 0, 0, true);
    prompts.QueueBoxAnswer(Prompts::kYes);
    prompts.QueueLogin(Prompts::FtpLogin{"user", "bad", true});
    // Answering No to the second refusal goes straight to the connection dialog. The dialog shows
    // the record with the password last typed, though it failed.
    prompts.QueueBoxAnswer(Prompts::kNo);
    prompts.QueueChoice(Prompts::Cancel());
    auto page = Page();
    EXPECT_EQ(ErrorReply("Cancelled"), Join(*page));

    auto questions = prompts.GetQuestions();
    ASSERT_EQ(4u, questions.size());
    EXPECT_EQ("box", questions[0].kind);
    EXPECT_EQ("ftp login", questions[1].kind);
    EXPECT_EQ("box", questions[2].kind);
    EXPECT_EQ("connection type", questions[3].kind);
    ASSERT_TRUE(questions[3].existing);
    EXPECT_EQ("bad", questions[3].existing->ftp_password);  // typed, although it failed
    EXPECT_TRUE(server.GetSessions().empty());
}

TEST_F(SessionServerTest, RefusedServerIsReportedThenTheDialogFixesIt) {
    server.GetConnections().SetFtpConnection("site.test", "/", "127.0.0.1", "user", "secret", 0, 0, true);
    // The remote server refuses the connection itself, not the login.
    ftpSite.accepts = false;
    prompts.QueueChoice(Prompts::Local(folder.Path()));
    auto page = Page();
    EXPECT_EQ(kConnected, Join(*page));

    auto questions = prompts.GetQuestions();
    ASSERT_EQ(2u, questions.size());
    EXPECT_EQ("Failed to connect to 127.0.0.1:21", questions[0].text);
    EXPECT_EQ(StyleBits(SessionBoxStyle::kFtpErrorOk), questions[0].style);
    // The refusal box has only an OK button, labelled Try Again.
    EXPECT_EQ((std::map<int, std::string>{{Prompts::kOk, "Try Again"}}), questions[0].buttons);
    EXPECT_EQ("connection type", questions[1].kind);
    ASSERT_TRUE(questions[1].existing);
    EXPECT_EQ("127.0.0.1", questions[1].existing->ftp_server);
    // Choosing a local folder in the dialog makes the session, and it has no remote link.
    ASSERT_TRUE(Session("site.test"));
    EXPECT_FALSE(CGlimmoraServer::ServerInfo::Use(*Session("site.test"))->link);
}

TEST_F(SessionServerTest, CancelledLoginIsReportedAsFailedLogin) {
    server.GetConnections().SetFtpConnection("site.test", "/", "127.0.0.1", "user", "wrong", 0, 0, true);
    prompts.QueueBoxAnswer(Prompts::kYes);
    // An empty login answer is treated as a failed login: a box without the refusal sentence, then
    // the connection dialog.
    prompts.QueueLogin(std::nullopt);
    prompts.QueueChoice(Prompts::Cancel());
    auto page = Page();
    EXPECT_EQ(ErrorReply("Cancelled"), Join(*page));
    auto questions = prompts.GetQuestions();
    ASSERT_EQ(4u, questions.size());
    EXPECT_EQ("ftp login", questions[1].kind);
    EXPECT_EQ("Failed to login to 127.0.0.1:21", questions[2].text);
    EXPECT_EQ("connection type", questions[3].kind);
}

// ---- ending sessions

TEST_F(SessionServerTest, RemoveSessionTellsHandlersInOrderAndClosesPages) {
    RecordingHandler second;
    server.AddHandler(&second);
    // Tries a send to each page that left, when the session is removed.
    struct OrderHandler : RecordingHandler {
        CGlimmoraServer* server = nullptr;
        std::vector<int> left;
        std::vector<bool> sendsAtRemoval;
        void OnClientLeft(const SessionRef&, int id) override { left.push_back(id); }
        void OnSessionRemoved(const SessionRef&) override {
            // One text frame is built once and offered to each page that left.
            comm::CDataBuffer frame;
            comm::CWebSocketServer::WriteTextFrame(frame, "late");
            for (int id : left)
                sendsAtRemoval.push_back(server->GetWebSocketServer().SendBuffer(id, frame));
        }
    } order;
    // The handler needs the server to reach its WebSocket sender.
    order.server = &server;
    server.AddHandler(&order);
    server.GetConnections().SetLocalConnection("site.test", folder.Path());
    auto a = Page();
    EXPECT_EQ(kConnected, Join(*a));
    handler.Name(LastClient("site.test"), "c1");
    auto b = Page();
    EXPECT_EQ(kConnected, Join(*b));
    handler.Name(LastClient("site.test"), "c2");
    second.Name(LastClient("site.test"), "c2");
    // Both recorders start empty, so only the removal's events are compared.
    handler.Clear();
    second.Clear();

    const SessionId session = Session("site.test")->id;
    EXPECT_TRUE(server.RemoveSession(session));
    // order is a local variable, so it is detached right after the removal it watched.
    server.RemoveHandler(&order);
    // The pages' close frames went out before the session was removed: nothing can follow them.
    EXPECT_EQ((std::vector<bool>{false, false}), order.sendsAtRemoval);
    // Each page's leaving is reported before the session's removal, in join order.
    EXPECT_EQ((std::vector<std::string>{"left site.test c1", "left site.test c2", "removed site.test"}),
              handler.Events());
    EXPECT_EQ(3u, second.Events().size());
    // Each page gets a disconnect code, then a close frame with the same status and reason as a
    // close event.
    for (auto* page : {a.get(), b.get()}) {
        EXPECT_EQ(CodeText(PageCode::kDisconnect), page->ReadText());
        CWsTestClient::Frame frame;
        ASSERT_TRUE(page->WaitFor(8, &frame));
        EXPECT_EQ(std::string("\x03\xe8Requested shutdown", 20), frame.payload.substr(0, 20));
    }
    server.RemoveHandler(&second);

    // A removed session is unknown to every operation.
    std::vector<std::string> files{"kept"};
    EXPECT_FALSE(server.RemoveSession(session));
    EXPECT_EQ(0, server.GetSessionFiles(session, files));
    EXPECT_EQ(std::vector<std::string>{"kept"}, files);
    EXPECT_EQ("", server.GetLocalFilePath(session, "a.css"));
    EXPECT_FALSE(server.OpenFileInEditor(session, "a.css"));
    EXPECT_EQ("", server.GetServerName(session));
    EXPECT_EQ("", server.GetConnectionFolder(session));
    EXPECT_EQ("", server.GetSessionFolder(session));
    EXPECT_FALSE(server.IsLocalSession(session));
    EXPECT_FALSE(server.EnableTargeting(session, true));
    EXPECT_FALSE(server.RemoveSession(0));
}

TEST_F(SessionServerTest, RetiredSessionIsDeletedOnlyAfterItsLastUse) {
    server.GetConnections().SetLocalConnection("site.test", folder.Path());
    auto page = Page();
    EXPECT_EQ(kConnected, Join(*page));
    // Holds the session past its removal. The raw pointer is kept to locate the reaper's wait.
    CGlimmoraServer::SessionRef ref = Session("site.test");
    std::weak_ptr<ServerInfo> weak = ref;
    ServerInfo* pointer = ref.get();

    // A user that looked the session up before it was removed, and uses it after.
    EXPECT_TRUE(server.RemoveSession(ref->id));
    // Locking stands for a use begun before removal. While it is held, reaping must wait.
    ref->Lock();
    std::atomic<bool> reaped{false};
    std::atomic<pid_t> reaperId{0};
    std::thread reaper([&] {
        reaperId = ::gettid();
        server.ReapRetiredSessions();
        reaped = true;
    });
    // The reaper waits on the session itself (or, wrongly, has ended).
    ASSERT_TRUE(testutil::WaitUntil([&] {
        return reaped || (reaperId != 0 && testutil::SleepsInWait(reaperId, pointer, sizeof(ServerInfo)));
    }));
    EXPECT_FALSE(reaped);  // cannot end while the use is open
    // While the use is open, the watcher is still there.
    EXPECT_TRUE(CGlimmoraServer::ServerInfo::Use(*ref)->watcher);
    // Ending the use lets the reaper finish. It releases the watcher, yet the object lives as long
    // as ref holds it.
    ref->Unlock();
    reaper.join();
    EXPECT_TRUE(reaped);
    // Links released; the memory stays while referenced.
    EXPECT_FALSE(CGlimmoraServer::ServerInfo::Use(*ref)->watcher);
    EXPECT_FALSE(weak.expired());
    ref.reset();
    EXPECT_TRUE(weak.expired());
}

TEST_F(SessionServerTest, WorkerReapsRetiredSessionsOnItsOwn) {
    // The interval takes effect on the restart below. The restart also changes the port, so it is
    // read again.
    server.SetReapInterval(50);
    ASSERT_TRUE(server.Start());
    port = server.GetListenPort();
    server.GetConnections().SetLocalConnection("site.test", folder.Path());
    auto page = Page();
    EXPECT_EQ(kConnected, Join(*page));
    std::weak_ptr<ServerInfo> weak = Session("site.test");
    EXPECT_TRUE(server.RemoveSession(weak.lock()->id));
    // The worker reaps on its own within the interval, so once the test drops its lock() temporary
    // the last reference goes and weak expires.
    EXPECT_TRUE(testutil::WaitUntil([&] { return weak.expired(); }));
}

TEST_F(SessionServerTest, CloseAllSessionsAndStopWithConnectedPages) {
    server.GetConnections().SetLocalConnection("site.test", folder.Path());
    server.GetConnections().SetLocalConnection("other.test", folder.Path());
    auto a = Page();
    EXPECT_EQ(kConnected, Join(*a));
    handler.Name(LastClient("site.test"), "c1");
    auto b = Page("http://other.test");
    EXPECT_EQ(kConnected, Join(*b, "other.test"));
    handler.Name(LastClient("other.test"), "c2");
    // Opening a local file adds the computer's local session alongside the two sites.
    testutil::WriteFile(folder / "local.css", "h1{}");
    EXPECT_EQ(1, server.OpenLocalFile((folder / "local.css").c_str()));
    handler.Clear();

    // Each session reports its leaving pages and then its removal, in session order, with the
    // local session last. Every page then gets a close frame.
    server.CloseAllSessions();
    EXPECT_EQ((std::vector<std::string>{"left site.test c1", "removed site.test", "left other.test c2",
                                        "removed other.test", "removed Computer"}),
              handler.Events());
    EXPECT_TRUE(server.GetSessions().empty());
    for (auto* page : {a.get(), b.get()})
        EXPECT_TRUE(page->WaitFor(8));
    server.Stop();
    EXPECT_TRUE(handler.WaitFor("stopped"));
    // A second Stop with nothing running has no effect and must not hang.
    server.Stop();  // nothing runs: nothing happens
}

TEST_F(SessionServerTest, StartRestartsAndReportsAListenerThatCannotStart) {
    // Start on a running server stops it and starts again on a new port, reporting both.
    EXPECT_TRUE(server.Start());
    const int second = server.GetListenPort();
    EXPECT_EQ((std::vector<std::string>{"stopped", "started"}), handler.Events());
    CWsTestClient probe;
    EXPECT_TRUE(probe.Connect(second, "http://site.test"));

    // Another listener holds the port.
    struct Blocker : comm::IProcessServer {
        void OnStop() override {}
        bool OnConnect(int, const wchar_t*) override { return true; }
        void OnDisconnect(int) override {}
        bool Process(int, comm::CDataStreamReader&, comm::CDataBuffer&) override { return false; }
        bool OnIdle(int, int) override { return true; }
    } blocker;
    comm::CCommServerSocketBase other(&blocker);
    ASSERT_TRUE(other.Start(0));
    // Pointing the server at the port held by the other listener makes Start fail and report "not
    // started".
    server.SetPort(other.GetPort());
    handler.Clear();
    EXPECT_FALSE(server.Start());
    EXPECT_TRUE(handler.WaitFor("not started"));
    other.Stop();
}

TEST_F(SessionServerTest, StopEndsAQuestionThatWaits) {
    prompts.HoldNext();
    prompts.QueueChoice(Prompts::Local(folder.Path()));
    auto page = Page();
    ASSERT_TRUE(page->SendText(ConnectMessage("site.test", "http")));
    ASSERT_TRUE(prompts.WaitForQuestions(1));
    // Stop runs on another thread while a question is held. It must return within 20 seconds and
    // leave no session.
    auto stopped = std::async(std::launch::async, [&] { server.Stop(); });
    ASSERT_EQ(std::future_status::ready, stopped.wait_for(std::chrono::seconds(20)));
    EXPECT_TRUE(server.GetSessions().empty());
}

// ---- queries and local files

TEST_F(SessionServerTest, LocalFilesJoinTheLocalSession) {
    testutil::WriteFile(folder / "main.css", "h1{}");
    mkdir((folder / "sub").c_str(), 0755);
    // A missing file and a folder are both refused, and no session is made.
    EXPECT_EQ(0, server.OpenLocalFile((folder / "missing.css").c_str()));
    EXPECT_EQ(0, server.OpenLocalFile((folder / "sub").c_str()));
    EXPECT_TRUE(server.GetSessions().empty());

    // Saves the working folder to put it back after the relative opens.
    char previous[4096];
    ASSERT_TRUE(getcwd(previous, sizeof previous));
    ASSERT_EQ(0, chdir(folder.Path().c_str()));
    const int relative = server.OpenLocalFile("main.css");
    const int dotted = server.OpenLocalFile("./main.css");
    // The working folder is restored before any result is checked.
    ASSERT_EQ(0, chdir(previous));
    EXPECT_EQ(1, relative);
    EXPECT_EQ(1, dotted);
    // The same file opened by relative, dotted and full path is one file in one join.
    EXPECT_EQ(1, server.OpenLocalFile((folder / "main.css").c_str()));

    auto session = Session("Computer");
    ASSERT_TRUE(session);
    EXPECT_EQ("local", session->protocol);
    // The list holds the full path, once.
    EXPECT_EQ(std::vector<std::string>{folder / "main.css"}, Files("Computer"));
    EXPECT_EQ((std::vector<std::string>{"joined Computer local"}), handler.Events());
    EXPECT_EQ(folder / "main.css", server.GetLocalFilePath(session->id, (folder / "main.css").c_str()));
    EXPECT_EQ("Computer", server.GetServerName(session->id));
    // The local session has no connection folder.
    EXPECT_EQ("", server.GetConnectionFolder(session->id));
    EXPECT_TRUE(server.OpenFileInEditor(session->id, (folder / "main.css").c_str()));
    EXPECT_EQ(std::vector<std::string>{folder / "main.css"}, opened);

    handler.Clear();
    // Removing it reports the local client leaving, then the removal.
    EXPECT_TRUE(server.RemoveSession(session->id));
    EXPECT_EQ((std::vector<std::string>{"left Computer local", "removed Computer"}), handler.Events());
}

TEST_F(SessionServerTest, SessionFilesResolveThroughTheFolderMap) {
    server.GetConnections().SetLocalConnection("site.test", folder.Path());
    mkdir((folder / "css").c_str(), 0755);
    testutil::WriteFile(folder / "css/MAIN.CSS", "h1{}");
    testutil::WriteFile(folder / "css/main.less", "h1{}");
    auto page = Page();
    // The sheet name's case is kept, as MAIN.CSS.
    EXPECT_EQ(kConnected, Join(*page, "site.test", "http", R"({"/css/":["MAIN.CSS"]})"));
    auto session = Session("site.test");
    // Maps the site folder /css/ to the local css folder directly on the session.
    CGlimmoraServer::ServerInfo::Use(*session)->MapFile("/css/", folder / "css/");
    // The lookup finds the file with or without the leading separator. An unmapped folder gives
    // "", and a path containing ".." gives "" even when it would lead back to the same file.
    EXPECT_EQ(folder / "css/MAIN.CSS", server.GetLocalFilePath(session->id, "/css/MAIN.CSS"));
    EXPECT_EQ(folder / "css/MAIN.CSS", server.GetLocalFilePath(session->id, "css/MAIN.CSS"));
    EXPECT_EQ("", server.GetLocalFilePath(session->id, "img/MAIN.CSS"));
    EXPECT_EQ("", server.GetLocalFilePath(session->id, "css/../css/MAIN.CSS"));

    // Only a sheet in the page's list that exists on disk is opened. main.less is not in the list,
    // and gone.css does not exist.
    EXPECT_EQ(kConnected, Send(*page, EventMessage("edit", "file", "/css/MAIN.CSS")));
    EXPECT_EQ(ErrorReply(PageEvents::kCannotEdit),
              Send(*page, EventMessage("edit", "file", "/css/main.less")));
    EXPECT_EQ(ErrorReply(PageEvents::kCannotEdit),
              Send(*page, EventMessage("edit", "file", "/css/gone.css")));
    EXPECT_EQ(std::vector<std::string>{folder / "css/MAIN.CSS"}, opened);
}

TEST_F(SessionServerTest, APageStartsEditorsAtAHumanRate) {
    // Captures log lines to count the report of dropped edits.
    testutil::ScopedLogCapture log;
    server.GetConnections().SetLocalConnection("site.test", folder.Path());
    testutil::WriteFile(folder / "main.css", "h1{}");
    auto flooder = Page();
    auto other = Page();
    EXPECT_EQ(kConnected, Join(*flooder, "site.test", "http", R"({"/":["main.css"]})"));
    EXPECT_EQ(kConnected, Join(*other, "site.test", "http", R"({"/":["main.css"]})"));
    // The worker finds the sheet in the site's folder.
    ASSERT_TRUE(testutil::WaitUntil([&] {
        return server.IsWorkerIdle() &&
               server.GetLocalFilePath(Session("site.test")->id, "main.css") == folder / "main.css";
    }));

    constexpr int kEdits = 300;
    const auto start = std::chrono::steady_clock::now();
    // 300 edits sent at once, far faster than a person.
    for (int i = 0; i < kEdits; ++i)
        ASSERT_TRUE(flooder->SendText(EventMessage("edit", "file", "main.css")));
    for (int i = 0; i < kEdits; ++i) {
        std::string reply;
        do
            reply = flooder->ReadText(testutil::kGenerousWaitMs);
        while (reply.find("\"event\":\"code\"") != std::string::npos);
        ASSERT_EQ(kConnected, reply) << i;
    }
    const auto spent = std::chrono::steady_clock::now() - start;
    size_t started = 0;
    {
        std::lock_guard<std::mutex> lock(openedMutex);
        started = opened.size();
    }
    EXPECT_GE(started, static_cast<size_t>(PageEvents::kEditBurst));
    // At most the burst, plus one, plus one per interval that passed. spent / kEditInterval counts
    // whole intervals of elapsed time.
    EXPECT_LE(started, PageEvents::kEditBurst + 1 + static_cast<size_t>(spent / PageEvents::kEditInterval))
        << "a burst beyond the rate starts nothing";
    // Another page has its own allowance.
    EXPECT_EQ(kConnected, Send(*other, EventMessage("edit", "file", "main.css")));
    {
        std::lock_guard<std::mutex> lock(openedMutex);
        EXPECT_EQ(opened.size(), started + 1);
    }
    size_t lines = 0;
    for (const std::string& line : log.Sink().Lines())
        lines += line.find("edits asked by page") != std::string::npos;
    // Only the first dropped edit is logged as a line; the rest are only counted.
    EXPECT_EQ(lines, 1u) << "the dropped edits are logged once, then counted";
}

TEST(SessionFolderMap, KeysLoseLeadingSeparatorsAndKeepTheFirstFolder) {
    // A session made directly, without server or links, to test its folder map.
    CGlimmoraServer::ServerInfo info("http", "site.test", nullptr, nullptr);
    CGlimmoraServer::ServerInfo::Use session(info);
    session->MapFile("/css/", "/srv/site/css/");
    // "css/" is the same key as "/css/" once leading separators are dropped, so the first folder
    // is kept.
    session->MapFile("css/", "/elsewhere/");
    // The empty key maps the site's root.
    session->MapFile("", "/srv/site/");
    std::string local;
    // Any number of leading separators are dropped before the lookup.
    ASSERT_TRUE(session->FindLocalPath("//css/", local));
    EXPECT_EQ("/srv/site/css/", local);
    ASSERT_TRUE(session->FindLocalPath("", local));
    EXPECT_EQ("/srv/site/", local);
    std::string relative;
    // The reverse lookup collapses the doubled separator and returns the site folder "css/". A
    // local folder that is not mapped gives false.
    ASSERT_TRUE(session->FindRelativePath("/srv/site//css/", relative));
    EXPECT_EQ("css/", relative);
    EXPECT_FALSE(session->FindRelativePath("/srv/other/", relative));
}

// ---- many pages coming and going

TEST_F(SessionServerTest, StressConnectsDisconnectsAndRemovals) {
    // Three registered sites, so pages join without questions.
    const char* sites[] = {"a.test", "b.test", "c.test"};
    for (const char* site : sites)
        server.GetConnections().SetLocalConnection(site, folder.Path());
    std::atomic<bool> done{false};
    std::atomic<int> joined{0};
    std::vector<std::thread> pages;
    // Six threads each open 25 pages to a random site.
    for (int t = 0; t < 6; ++t) {
        pages.emplace_back([&, t] {
            // Seeded with the thread number, so each thread's choices repeat from run to run.
            std::mt19937 random(t);
            for (int i = 0; i < 25; ++i) {
                const std::string site = sites[random() % 3];
                CWsTestClient page;
                // A page that fails to connect is skipped.
                if (!page.Connect(port, "http://" + site))
                    continue;
                page.SendText(ConnectMessage(site, "http", R"({"/css/":["a.css","b.css"]})"));
                // Half the pages wait for their reply and send a filter. The rest leave with their
                // connect still being handled.
                if (random() % 2) {
                    if (page.ReadText().find("connected") != std::string::npos)
                        ++joined;
                    page.SendText(EventMessage("apply_filter", "filter", "h1"));
                }
                // A quarter send a close event before going.
                if (random() % 4 == 0)
                    page.SendText(EventMessage("close"));
            }
        });
    }
    // Queries and removes sessions at random while pages come and go, reaping after each pass.
    std::thread remover([&] {
        while (!done) {
            for (const auto& session : server.GetSessions()) {
                std::vector<std::string> files;
                server.GetSessionFiles(session->id, files);
                server.GetServerName(session->id);
                if (std::rand() % 3 == 0)
                    server.RemoveSession(session->id);
            }
            server.ReapRetiredSessions();
            std::this_thread::yield();
        }
    });
    for (auto& page : pages)
        page.join();
    done = true;
    remover.join();
    // At least one page must have joined, or the run tested nothing.
    EXPECT_GT(joined, 0);
    // Connects that pages sent before leaving may still be handled: stop them first.
    server.Stop();
    // Only after Stop can no late connect make a session, so the sessions are closed and reaped
    // and the list is checked empty.
    server.CloseAllSessions();
    server.ReapRetiredSessions();
    EXPECT_TRUE(server.GetSessions().empty());
}

}  // namespace
