/*
 * Drives CHTTPResourceServer over real loopback sockets. Each fixture test starts it on a
 * system-chosen port with a fixed host name and a WebSocket port read from an atomic. It sends raw
 * request bytes through LoopbackClient and parses whatever arrives before the server closes into a
 * Response. The cases check which paths map to which embedded resource and headers, the
 * header-only 404, the silence on malformed or second pipelined requests, the connect block and
 * bookmarklet text, and that idle or slow peers at the connection cap cannot starve a new client.
 */
#include "server/HttpResourceServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <string>
#include <vector>

#include "resources/EmbeddedResources.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/SlowPeers.h"
#include "tests/support/Waits.h"

namespace {

using testutil::LoopbackClient;

// Parsed view of one reply. When no blank line ends the head, status, headers and body stay empty,
// so tests can still inspect raw and closed.
struct Response {
    bool closed = false;
    std::string raw;
    std::string status;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    std::string Header(const std::string& name) const {
        for (const auto& header : headers) {
            if (header.first == name)
                return header.second;
        }
        return "<none>";
    }
};

Response Parse(std::string raw, bool closed) {
    Response response;
    response.raw = raw;
    response.closed = closed;
    // Splits at the first CRLFCRLF and puts everything after it in body. head keeps the final CRLF
    // so that every header line, the last included, ends in CRLF for the loop below.
    const size_t end = raw.find("\r\n\r\n");
    if (end == std::string::npos)
        return response;
    response.body = raw.substr(end + 4);
    std::string head = raw.substr(0, end + 2);
    size_t at = head.find("\r\n");
    response.status = head.substr(0, at);
    // Each line is split at its first ": ". For a head "HTTP/1.1 200 OK\r\nA: b\r\n", at is 15,
    // status is "HTTP/1.1 200 OK", and the loop starts at 17 and yields the single pair (A, b).
    for (size_t start = at + 2; start < head.size();) {
        const size_t next = head.find("\r\n", start);
        const std::string line = head.substr(start, next - start);
        const size_t colon = line.find(": ");
        response.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
        start = next + 2;
    }
    return response;
}

// "Thu Jan 01 00:00:00 1970 GMT": letters, digits and separators where the form has them.
bool LooksLikeDate(const std::string& text) {
    const std::string form = "Aaa Aaa 00 00:00:00 0000 GMT";
    if (text.size() != form.size())
        return false;
    for (size_t i = 0; i < form.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Defaults to an exact match, which the placeholder letters override, so spaces, colons
        // and "GMT" must appear verbatim.
        bool ok = text[i] == form[i];
        if (form[i] == '0')
            ok = std::isdigit(c) != 0;
        else if (form[i] == 'A')
            ok = std::isupper(c) != 0;
        else if (form[i] == 'a')
            ok = std::islower(c) != 0;
        if (!ok)
            return false;
    }
    return true;
}

class HttpResourceServerTest : public ::testing::Test {
protected:
    // Port 0 lets the system choose a free port. GetPort must then report the bound port, which
    // every request connects to.
    void SetUp() override {
        server.SetHostName("glimmora-host");
        ASSERT_TRUE(server.Start(0));
        ASSERT_GT(server.GetPort(), 0);
    }
    void TearDown() override { server.Stop(); }

    // Opens a fresh connection per call, sends the bytes in one send, and reads until the server
    // closes or ten seconds pass. EXPECT rather than ASSERT lets Parse still run on partial data.
    Response Request(const std::string& bytes) {
        LoopbackClient client(server.GetPort());
        EXPECT_TRUE(client.IsConnected());
        EXPECT_TRUE(client.Send(bytes));
        bool closed = false;
        std::string raw = client.ReadUntilClosed(closed);
        return Parse(raw, closed);
    }

    // The server reads this through the lambda below at request time, so tests can change it after
    // Start. It is declared before server, so it is initialized before the server is constructed.
    std::atomic<int> wsPort{2525};
    CHTTPResourceServer server{[this] { return wsPort.load(); }};
};

TEST_F(HttpResourceServerTest, ServesEachResourceWithItsHeaders) {
    const std::string script = resources::LoadResource("JS", resources::kPageScript);
    const std::string movie = resources::LoadResource("SWF", resources::kFlashMovie);
    const std::string sheet = resources::LoadResource("CSS", resources::kBookmarkletSheet);
    const std::string font = resources::LoadResource("TTF", resources::kFont);
    ASSERT_FALSE(script.empty());
    ASSERT_EQ(movie.substr(0, 3), "CWS");
    // The movie is checked by its "CWS" signature and the font by its first four bytes, so a
    // missing or wrong resource fails before any request is sent.
    ASSERT_EQ(font.substr(0, 4), std::string("\0\1\0\0", 4));

    struct Case {
        const char* request;
        const char* type;
        const char* disposition;
        std::string bodyStart;
    } cases[] = {
        {"GET /glimmora.js HTTP/1.1\r\nHost: x\r\n\r\n", "application/x-javascript", "<none>", script},
        {"GET /GLIMMORA.JS?X=1 HTTP/1.0\r\n\r\n", "application/x-javascript", "<none>", script},
        {"get /a/b/WebSocketMainInsecure.swf?v=2 http/1.1\r\n\r\n", "application/x-shockwave-flash",
         "inline; filename=WebSocketMainInsecure.swf", movie},
        {"GET /bookmarklet HTTP/1.1\r\n\r\n", "text/html; charset=utf-8", "<none>", "<!DOCTYPE html>"},
        {"GET /bookmarklet.css HTTP/1.1\r\n\r\n", "text/css; charset=utf-8", "<none>", sheet},
        {"GET /fonts/Raleway-Thin.ttf HTTP/1.1\r\n\r\n", "application/octet-stream",
         "inline; filename=raleway-thin.ttf", font},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const Response response = Request(c.request);
        EXPECT_TRUE(response.closed);
        EXPECT_EQ(response.status, "HTTP/1.1 200 OK");
        EXPECT_EQ(response.Header("Content-Type"), c.type);
        EXPECT_EQ(response.Header("Content-Disposition"), c.disposition);
        // Content-Length must equal the number of body bytes that actually arrived before the
        // close.
        EXPECT_EQ(response.Header("Content-Length"), std::to_string(response.body.size()));
        EXPECT_EQ(response.body.compare(0, c.bodyStart.size(), c.bodyStart), 0);
        // The script and bookmarklet bodies carry generated text, so only the static movie, font
        // and stylesheet must match the resource byte for byte.
        if (c.bodyStart == movie || c.bodyStart == font || c.bodyStart == sheet) {
            EXPECT_EQ(response.body, c.bodyStart);
        }
    }
}

TEST_F(HttpResourceServerTest, UnknownPathGetsTheBare404) {
    // A trailing slash, the root, an extra segment and an unmapped file all miss, so matching is
    // on the whole path.
    for (const char* path : {"/bookmarklet/", "/", "/glimmora.js/x", "/index.html"}) {
        SCOPED_TRACE(path);
        const Response response = Request(std::string("GET ") + path + " HTTP/1.1\r\n\r\n");
        EXPECT_TRUE(response.closed);
        EXPECT_EQ(response.status, "HTTP/1.1 404 Not Found");
        std::vector<std::string> names;
        for (const auto& header : response.headers)
            names.push_back(header.first);
        // Names must come in exactly this order with no Content-Type, so the 404 carries only
        // these fixed headers and an empty body.
        EXPECT_EQ(names, (std::vector<std::string>{"Accept-Ranges", "Cache-Control", "Connection",
                                                   "Content-Length", "Date", "Expires", "Last-Modified"}));
        EXPECT_EQ(response.Header("Content-Length"), "0");
        EXPECT_EQ(response.Header("Connection"), "keep-alive");
        EXPECT_EQ(response.Header("Cache-Control"), "no-cache");
        EXPECT_EQ(response.Header("Accept-Ranges"), "bytes");
        EXPECT_TRUE(LooksLikeDate(response.Header("Date"))) << response.Header("Date");
        // Expires is checked to be identical to Date, not merely date-shaped.
        EXPECT_EQ(response.Header("Expires"), response.Header("Date"));
        EXPECT_EQ(response.body, "");
    }
}

TEST_F(HttpResourceServerTest, MalformedRequestsCloseWithoutAnswer) {
    // A wrong method, a missing version, a wrong protocol and an empty request line each make the
    // server close without writing a byte.
    for (const char* request :
         {"HEAD /glimmora.js HTTP/1.1\r\n\r\n", "GET /glimmora.js\r\n\r\n",
          "POST /bookmarklet HTTP/1.1\r\n\r\n", "GET /glimmora.js FTP/1.0\r\n\r\n", "\r\n\r\n"}) {
        SCOPED_TRACE(request);
        const Response response = Request(request);
        EXPECT_TRUE(response.closed);
        EXPECT_EQ(response.raw, "");
    }
}

TEST_F(HttpResourceServerTest, SecondRequestOnTheConnectionIsNeverAnswered) {
    // Two requests are sent at once. Because the body must equal a single stylesheet, any second
    // response would make the comparison fail.
    const Response response =
        Request("GET /bookmarklet.css HTTP/1.1\r\n\r\nGET /bookmarklet.css HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(response.closed);
    EXPECT_EQ(response.status, "HTTP/1.1 200 OK");
    EXPECT_EQ(response.body, resources::LoadResource("CSS", resources::kBookmarkletSheet));
}

TEST_F(HttpResourceServerTest, ConnectBlockNamesHostAndPortsOfTheRequestTime) {
    const std::string script = resources::LoadResource("JS", resources::kPageScript);
    // Setting wsPort after Start shows the port is read per request: 3131 and then 4242 each
    // appear in the following body.
    wsPort = 3131;
    const std::string http = std::to_string(server.GetPort());
    // The script body is the resource followed by this block. host comes from SetHostName, while
    // httpPort and the swf URL both use the server's own listening port.
    const std::string expected =
        "if(!window.WebSocket){\n"
        "if(window.console && window.console.error){\n"
        "window.console.error(\"(Glimmora) WebSocket not supported by this browser, unable to communicate "
        "with "
        "Glimmora\")}\n"
        "}else{\n"
        "glimmora.connect({\n"
        "host: \"glimmora-host\",\n"
        "wsPort: 3131,\n"
        "httpPort: " +
        http +
        ",\n"
        "swfWebSocketPath: 'http://glimmora-host:" +
        http +
        "/WebSocketMainInsecure.swf'\n"
        "});}\n";
    EXPECT_EQ(Request("GET /glimmora.js HTTP/1.1\r\n\r\n").body, script + expected);
    wsPort = 4242;
    EXPECT_NE(Request("GET /glimmora.js HTTP/1.1\r\n\r\n").body.find("wsPort: 4242,\n"), std::string::npos);
}

TEST_F(HttpResourceServerTest, HostNameIsEscapedInTheConnectBlock) {
    // Quotes, the backslash and the newline get backslash escapes, and < and > become \x3c and
    // \x3e, so the literal closing script tag never appears in either place the host is written.
    server.SetHostName("a\"b'c\\d</script>\n");
    const std::string block = server.BuildScriptConnectBlock();
    EXPECT_NE(block.find("host: \"a\\\"b\\'c\\\\d\\x3c/script\\x3e\\n\",\n"), std::string::npos);
    EXPECT_NE(block.find("'http://a\\\"b\\'c\\\\d\\x3c/script\\x3e\\n:"), std::string::npos);
    EXPECT_EQ(block.find("</script>"), std::string::npos);
}

TEST_F(HttpResourceServerTest, BookmarkletPageCarriesTheCodeForThisPort) {
    const std::string port = std::to_string(server.GetPort());
    // The bookmarklet loads the script from localhost at the server's port, not from the
    // configured host name.
    const std::string code =
        "/*Glimmora Bookmarklet*/(function(){if(window.glimmora){window.glimmora.reconnect();}else "
        "if(!window."
        "glimmora){var script=document.createElement('script');script.setAttribute('src','http://localhost:" +
        port +
        "/glimmora.js');var head=document.getElementsByTagName('head');head[0].appendChild(script);}})();";
    EXPECT_EQ(server.BuildBookmarkletCode(), code);
    // Path case and query strings are ignored here too. The page must embed the code in a
    // javascript: href, with its placeholder replaced.
    const Response response = Request("GET /Bookmarklet?from=menu HTTP/1.1\r\n\r\n");
    EXPECT_NE(response.body.find("href=\"javascript:" + code + "\""), std::string::npos);
    EXPECT_EQ(response.body.find("{%SCRIPTLET_CODE%}"), std::string::npos);
    EXPECT_NE(response.body.find("Glimmora - Browser Bookmarklet"), std::string::npos);
    EXPECT_NE(response.body.find("Glimmora&nbsp;<br/>Bookmarklet"), std::string::npos);
}

TEST(HttpResourceServerFormat, DatesAreEnglishUtc) {
    // FormatDate takes seconds since the epoch and renders them in UTC with English names, in the
    // form LooksLikeDate accepts.
    EXPECT_EQ(CHTTPResourceServer::FormatDate(0), "Thu Jan 01 00:00:00 1970 GMT");
    EXPECT_EQ(CHTTPResourceServer::FormatDate(1781524800), "Mon Jun 15 12:00:00 2026 GMT");
}

// Idle peers end by the idle rule and a request must arrive within its bound, so peers beyond the
// connection cap that idle or trickle cannot keep a fresh client from being served.
TEST_F(HttpResourceServerTest, SlowAndIdlePeersCannotHoldEverySlot) {
    // Stops the server first, then applies a cap of four connections, 300 ms idle times and a 500
    // ms request bound before starting again.
    server.Stop();
    server.GetServer()->SetMaxConnections(4);
    server.GetServer()->SetIdleTimes(300, 300);
    server.SetRequestTimeout(500);
    ASSERT_TRUE(server.Start(0));
    const auto served = [&] {
        LoopbackClient client(server.GetPort());
        if (!client.Send("GET /bookmarklet.css HTTP/1.1\r\n\r\n"))
            return false;
        bool closed = false;
        const std::string raw = client.ReadUntilClosed(closed);
        return Parse(raw, closed).status == "HTTP/1.1 200 OK";
    };
    // Runs twice: first with six peers that send nothing, then with six that open with a request
    // line and an unfinished header.
    for (const char* start : {"", "GET /bookmarklet.css HTTP/1.1\r\nX-Pad: "}) {
        SCOPED_TRACE(*start ? "trickling" : "idle");
        testutil::SlowPeers slow(server.GetPort(), 6, start);
        ASSERT_EQ(slow.Count(), 6);
        // WaitUntil retries served, so a client only needs to succeed once the idle rule or the
        // request bound has freed a slot.
        EXPECT_TRUE(testutil::WaitUntil(served));
        EXPECT_TRUE(slow.Present());
        slow.Release();
        // Releasing the slow peers must leave the server still able to serve a client.
        EXPECT_TRUE(testutil::WaitUntil(served));
    }
}

// With the idle rule far off, peers that connect and say nothing fill every slot: a new client
// still gets an answer at once, in the slot of the oldest of them.
TEST_F(HttpResourceServerTest, SilentPeersAtTheCapGiveWayToANewClient) {
    server.Stop();
    // Idle times of 600000 ms keep the idle rule from freeing any slot during the test.
    server.GetServer()->SetIdleTimes(600000, 600000);
    ASSERT_TRUE(server.Start(0));
    const int cap = comm::CCommServerBase::kDefaultMaxConnections;
    testutil::SlowPeers silent(server.GetPort(), cap, "");
    ASSERT_EQ(silent.Count(), cap);
    // Waits until the server itself counts cap connections, so the fresh clients really arrive at
    // a full server.
    ASSERT_TRUE(testutil::WaitUntil([&] { return server.GetServer()->GetConnectionCount() == cap; }));
    // Three clients connect in turn, and each must get a 200 while the silent peers stay
    // connected.
    for (int client = 0; client < 3; ++client) {
        LoopbackClient fresh(server.GetPort());
        ASSERT_TRUE(fresh.Send("GET /bookmarklet.css HTTP/1.1\r\n\r\n"));
        bool closed = false;
        const std::string raw = fresh.ReadUntilClosed(closed);
        EXPECT_EQ(Parse(raw, closed).status, "HTTP/1.1 200 OK");
    }
}

}  // namespace
