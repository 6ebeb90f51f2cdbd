// The HTTP client against a scripted server on loopback: what a real server will not do on
// demand (bodies cut off, stalls, lies about lengths) and the exact bytes of requests.
#include "core/comm/HttpSocketClient.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/support/HttpTestServers.h"
#include "tests/support/UnansweringHosts.h"
#include "tests/support/Waits.h"

using comm::CHttpSocketClient;
using namespace testsupport;

using Client = CHttpSocketClient;
using TextResult = CHttpSocketClient::CHttpResultText;
using BinaryResult = CHttpSocketClient::CHttpResultBinary;
using TextRequest = CHttpSocketClient::CHttpResquestText;
using BinaryRequest = CHttpSocketClient::CHttpResquestBinary;

namespace {

// Short limits so that stalls and breaks end quickly.
Client::Timeouts Quick() {
    Client::Timeouts t;
    t.headerLineMs = 500;
    t.lengthBodyMs = 300;
    t.chunkedBodyMs = 300;
    t.untilCloseMs = 300;
    t.maxResumes = 3;
    return t;
}

std::string HeaderValue(const std::string& request, const std::string& name) {
    const size_t at = request.find("\r\n" + name + ": ");
    if (at == std::string::npos)
        return "";
    const size_t start = at + name.size() + 4;
    return request.substr(start, request.find("\r\n", start) - start);
}

std::string RequestText(const std::string& url, const Client::CHttpResquestBase& request) {
    comm::CDataBuffer buffer;
    if (!Client::BuildRequest(url, request, buffer))
        return "<none>";
    return std::string(buffer.data, buffer.length);
}

// Whether thread id waits on a socket.
bool SleepsInPoll(pid_t id) {
    long call = 0;
    uintptr_t argument = 0;
    return id != 0 && testutil::SleepingCall(id, call, argument) && (call == SYS_poll || call == SYS_ppoll);
}

const char kLastModified[] = "Tue, 15 Dec 2026 08:00:00 GMT";

}  // namespace

TEST(ParseUrl, SplitsAsTheClientNeeds) {
    struct Case {
        const char* url;
        int wanted;
        const char* expected;
    };
    const int all =
        Client::kScheme | Client::kHost | Client::kPath | Client::kFragment | Client::kPunctuation;
    const Case cases[] = {
        {"http://host/dir/file.txt?x=1#top", Client::kHost, "host"},
        {"http://host/dir/file.txt?x=1#top", Client::kPath, "dir/file.txt?x=1"},
        {"http://host/dir/file.txt?x=1#top", all, "http://host/dir/file.txt?x=1#top"},
        {"http://host/dir/file.txt?x=1#top", Client::kFragment, "top"},
        {"http://host/", Client::kPath, ""},
        {"http://host", Client::kPath, "/"},
        {"http://host:8080/a", Client::kHost, "host:8080"},
        {"URL:http://host/a", Client::kScheme | Client::kHost, "httphost"},
        {"ht\ttp://host/a\tb", Client::kScheme | Client::kHost | Client::kPath, "httphosta\tb"},
        {"http://host/a b c", Client::kPath, "a"},
        {"/abs/path", Client::kHost | Client::kPath, "abs/path"},
        {"rel/path?q", Client::kPath | Client::kPunctuation, "rel/path?q"},
        {"", Client::kPath, "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(Client::ParseUrl(c.url, c.wanted), c.expected);
    }
}

TEST(BuildRequest, ExactBytes) {
    TextRequest text;
    text.userAgent = "Agent/1";
    EXPECT_EQ(RequestText("http://host/dir/file.txt?x=1#top", text),
              "GET /dir/file.txt?x=1 HTTP/1.1\r\nHost: host\r\nConnection: Keep-Alive\r\n"
              "Accept: text/html,application/xhtml+xml,application/xml\r\nUser-Agent: Agent/1\r\n\r\n");
    BinaryRequest binary;
    EXPECT_EQ(RequestText("http://host:81", binary),
              std::string("GET / HTTP/1.1\r\nHost: host:81\r\nConnection: Keep-Alive\r\nAccept: */*\r\n") +
                  "User-Agent: " + Client::DefaultUserAgent() + "\r\n\r\n");
    // Range goes only with the date it depends on.
    binary.userAgent = "A";
    binary.rangeStart = 3584;
    binary.rangeEnd = 10000;
    EXPECT_EQ(HeaderValue(RequestText("http://h/p", binary), "Range"), "");
    binary.ifUnmodifiedSince = kLastModified;
    const std::string resumed = RequestText("http://h/p", binary);
    EXPECT_NE(resumed.find("User-Agent: A\r\nRange: bytes=3584-10000\r\nIf-Unmodified-Since: " +
                           std::string(kLastModified) + "\r\n\r\n"),
              std::string::npos);
    // No host, or a line break that would end a header early: no request.
    EXPECT_EQ(RequestText("/only/path", text), "<none>");
    EXPECT_EQ(RequestText("http://h/a\r\nX-Injected: 1", text), "<none>");
}

TEST(HttpClient, ResumesABrokenBodyWithRange) {
    const std::string body = PatternBytes(10000);
    // The second answer: 206 with the rest, or the whole body again with 200.
    for (bool answerWithWhole : {false, true}) {
        SCOPED_TRACE(answerWithWhole ? "200 to the Range request" : "206");
        ScriptedHttpServer server([&](int index, const std::string& request, int fd) {
            if (index == 0) {
                SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 10000\r\nLast-Modified: " +
                                std::string(kLastModified) + "\r\n\r\n" + body.substr(0, 4096));
                return;
            }
            const std::string range = HeaderValue(request, "Range");
            if (answerWithWhole || range.empty()) {
                SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n" + body);
            } else {
                SendAll(fd,
                        "HTTP/1.1 206 Partial Content\r\nContent-Length: 6416\r\nContent-Range: bytes "
                        "3584-9999/10000\r\n\r\n" +
                            body.substr(3584));
            }
        });
        testutil::TempFolder folder;
        BinaryResult file(folder.Path(), "package.zip");
        BinaryRequest request;
        Client client(Quick());
        ASSERT_TRUE(client.Request(server.Url("/p/package.zip").c_str(), file, request));
        EXPECT_EQ(file.outcome, 0);
        EXPECT_EQ(testutil::ReadFile(folder.Path() + "package.zip"), body);
        EXPECT_FALSE(testutil::Exists(folder.Path() + "package.zip.download"));
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(HeaderValue(requests[0], "Range"), "");
        EXPECT_EQ(HeaderValue(requests[1], "Range"), "bytes=3584-10000");
        EXPECT_EQ(HeaderValue(requests[1], "If-Unmodified-Since"), kLastModified);

        TextResult text;
        TextRequest textRequest;
        ASSERT_TRUE(client.Request(server.Url("/p/package.zip").c_str(), text, textRequest));
        EXPECT_EQ(text.body, body);
    }
}

TEST(HttpClient, ShortBreakRestartsWithoutRange) {
    const std::string body = PatternBytes(2000);
    ScriptedHttpServer server([&](int index, const std::string&, int fd) {
        const std::string header =
            "HTTP/1.1 200 OK\r\nContent-Length: 2000\r\nLast-Modified: " + std::string(kLastModified) +
            "\r\n\r\n";
        SendAll(fd, header + (index == 0 ? body.substr(0, 300) : body));
    });
    TextResult text;
    TextRequest request;
    ASSERT_TRUE(Client(Quick()).Request(server.Url("/f").c_str(), text, request));
    EXPECT_EQ(text.body, body);
    ASSERT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(HeaderValue(server.Requests()[1], "Range"), "");
}

TEST(HttpClient, BodyThatNeverCompletesFailsAfterBoundedResumes) {
    // Every connection brings the same first 1000 of 5000 bytes, or only a header and then a stall.
    for (bool stall : {false, true}) {
        SCOPED_TRACE(stall ? "stall" : "cut");
        ScriptedHttpServer server([&](int, const std::string&, int fd) {
            SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nLast-Modified: " +
                            std::string(kLastModified) + "\r\n\r\n" + (stall ? "" : PatternBytes(1000)));
            if (stall)
                server.Stopping().Wait(2000);
        });
        for (bool binary : {false, true}) {
            testutil::TempFolder folder;
            BinaryResult file(folder.Path(), "x.bin");
            TextResult text;
            BinaryRequest request;
            Client::CHttpResultBase& result = binary ? static_cast<Client::CHttpResultBase&>(file) : text;
            EXPECT_FALSE(Client(Quick()).Request(server.Url("/x.bin").c_str(), result, request));
            EXPECT_EQ(result.outcome, Client::kOutcomeProtocol);
            EXPECT_FALSE(testutil::Exists(folder.Path() + "x.bin"));
        }
        // One first try and three resumes for each of the two requests.
        EXPECT_EQ(server.Connections(), 8);
    }
}

TEST(HttpClient, RefusesAResumeThatDoesNotFit) {
    // A 206 that starts elsewhere than asked, and a 412 after the file changed.
    const std::string body = PatternBytes(4000);
    for (const std::string& second :
         {std::string("HTTP/1.1 206 Partial\r\nContent-Length: 3488\r\n"
                      "Content-Range: bytes 0-3487/4000\r\n\r\n") +
              body.substr(0, 3488),
          std::string("HTTP/1.1 412 Precondition Failed\r\nContent-Length: 0\r\n\r\n")}) {
        ScriptedHttpServer server([&](int index, const std::string&, int fd) {
            if (index == 0)
                SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 4000\r\nLast-Modified: " +
                                std::string(kLastModified) + "\r\n\r\n" + body.substr(0, 1024));
            else
                SendAll(fd, second);
        });
        TextResult text;
        BinaryRequest request;
        EXPECT_FALSE(Client(Quick()).Request(server.Url("/x").c_str(), text, request));
        EXPECT_EQ(text.outcome, Client::kOutcomeProtocol);
    }
}

TEST(HttpClient, ChunkedBodies) {
    struct Case {
        const char* name;
        std::string body;  // after the header
        bool ok;
        std::string expected;
    };
    const Case cases[] = {
        {"several chunks", "5\r\nHello\r\n1;ext=1\r\n,\r\n6\r\n World\r\n0\r\n\r\n", true, "Hello, World"},
        {"no last chunk", "5\r\nHello\r\n", false, ""},
        {"cut inside a chunk", "a\r\nHello", false, ""},
        {"size line that is not hex", "zz\r\nHello\r\n0\r\n\r\n", false, ""},
        {"data longer than its size", "2\r\nHello\r\n0\r\n\r\n", false, ""},
        {"size beyond any buffer", "FFFFFFFFFF\r\nHello\r\n", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHttpServer server([&](int, const std::string&, int fd) {
            SendAll(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + c.body);
        });
        TextResult text;
        TextRequest request;
        EXPECT_EQ(Client(Quick()).Request(server.Url("/c").c_str(), text, request), c.ok);
        if (c.ok) {
            EXPECT_EQ(text.body, c.expected);
        } else {
            EXPECT_EQ(text.outcome, Client::kOutcomeProtocol);
        }
        // The binary result never renames a broken body into place.
        testutil::TempFolder folder;
        BinaryResult file(folder.Path(), "c.txt");
        EXPECT_EQ(Client(Quick()).Request(server.Url("/c").c_str(), file, request), c.ok);
        EXPECT_EQ(testutil::Exists(folder.Path() + "c.txt"), c.ok);
    }
}

TEST(HttpClient, ResponseHeadersAndLengths) {
    struct Case {
        const char* name;
        std::string response;
        bool ok;
        int outcome;
        std::string body;
    };
    const Case cases[] = {
        {"decimal length", "HTTP/1.1 200 OK\r\nContent-Length: 010\r\n\r\n0123456789", true, 0, "0123456789"},
        {"hexadecimal length", "HTTP/1.1 200 OK\r\nContent-Length: 0x10\r\n\r\n0123456789abcdef", false, 6,
         ""},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\nabc", false, 6, ""},
        {"empty length", "HTTP/1.1 200 OK\r\nContent-Length:\r\n\r\nabc", false, 6, ""},
        {"zero length", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", true, 0, ""},
        {"no reason phrase", "HTTP/1.1 200\r\nContent-Length: 2\r\n\r\nab", false, 6, ""},
        {"not HTTP", "HTTX/1.1 200 OK\r\n\r\n", false, 6, ""},
        {"header cut off", "HTTP/1.1 200 OK\r\nContent-Length: 2", false, 6, ""},
        {"until the end", "HTTP/1.0 200 OK\r\nServer: x\r\n\r\nall of it", true, 0, "all of it"},
        {"other coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nxx", false, 3, ""},
        {"404 text", "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone", true, 0, "gone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHttpServer server([&](int, const std::string&, int fd) { SendAll(fd, c.response); });
        TextResult text;
        TextRequest request;
        EXPECT_EQ(Client(Quick()).Request(server.Url("/h").c_str(), text, request), c.ok);
        EXPECT_EQ(text.outcome, c.outcome);
        EXPECT_EQ(text.body, c.body);
    }
}

TEST(HttpClient, HeaderMapAndStatus) {
    ScriptedHttpServer server([&](int, const std::string&, int fd) {
        SendAll(fd,
                "HTTP/1.1 404 Not Found Here\r\nCONTENT-LENGTH: 3\r\nLast-Modified: first\r\n"
                "last-modified: second\r\nNo colon line\r\n  X-Spaced  :  value  \r\n\r\nabc");
    });
    TextResult text;
    TextRequest request;
    ASSERT_TRUE(Client(Quick()).Request(server.Url("/m").c_str(), text, request));
    EXPECT_EQ(text.status, 404);
    EXPECT_EQ(text.reason, "Not Found Here");
    std::string value;
    ASSERT_TRUE(text.GetHeader("content-length", value));
    EXPECT_EQ(value, "3");
    ASSERT_TRUE(text.GetHeader("last-modified", value));
    EXPECT_EQ(value, "first");
    ASSERT_TRUE(text.GetHeader("x-spaced", value));
    EXPECT_EQ(value, "value");
    EXPECT_FALSE(text.GetHeader("no colon line", value));

    // A binary result keeps nothing of an answer that is not 200 or 206.
    testutil::TempFolder folder;
    BinaryResult file(folder.Path(), "m.bin");
    EXPECT_FALSE(Client(Quick()).Request(server.Url("/m").c_str(), file, request));
    EXPECT_EQ(file.outcome, Client::kOutcomeRefused);
    EXPECT_FALSE(testutil::Exists(folder.Path() + "m.bin.download"));
    EXPECT_FALSE(testutil::Exists(folder.Path() + "m.bin"));
}

TEST(HttpClient, BinaryResultReplacesOnlyWhenComplete) {
    testutil::TempFolder folder;
    testutil::WriteFile(folder.Path() + "f.bin", "old");
    testutil::WriteFile(folder.Path() + "f.bin.download", "stale partial");
    ScriptedHttpServer server([&](int, const std::string&, int fd) {
        SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nnew");
    });
    BinaryResult file(folder.Path(), "f.bin");
    BinaryRequest request;
    ASSERT_TRUE(Client(Quick()).Request(server.Url("/f.bin").c_str(), file, request));
    EXPECT_EQ(testutil::ReadFile(folder.Path() + "f.bin"), "new");
    EXPECT_FALSE(testutil::Exists(folder.Path() + "f.bin.download"));

    // An empty body opens no file, so a binary result has nothing to finish.
    ScriptedHttpServer empty([&](int, const std::string&, int fd) {
        SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    });
    BinaryResult none(folder.Path(), "e.bin");
    EXPECT_FALSE(Client(Quick()).Request(empty.Url("/e.bin").c_str(), none, request));
    EXPECT_FALSE(testutil::Exists(folder.Path() + "e.bin"));
}

TEST(HttpClient, CancelStopsTheBody) {
    base::CEvent cancel;
    ScriptedHttpServer server([&](int, const std::string&, int fd) {
        SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + PatternBytes(2048));
        cancel.Set();
        server.Stopping().Wait(2000);
    });
    testutil::TempFolder folder;
    BinaryResult file(folder.Path(), "big.bin");
    BinaryRequest request;
    request.cancelEvent = &cancel;
    Client::Timeouts slow = Quick();
    slow.lengthBodyMs = 1000;
    EXPECT_FALSE(Client(slow).Request(server.Url("/big.bin").c_str(), file, request));
    EXPECT_EQ(file.outcome, Client::kOutcomeRefused);
    EXPECT_FALSE(testutil::Exists(folder.Path() + "big.bin"));
    EXPECT_EQ(server.Connections(), 1);
}

TEST(HttpClient, ConnectAndBuildFailures) {
    TextResult text;
    TextRequest request;
    Client client(Quick());
    EXPECT_FALSE(
        client.Request(("http://127.0.0.1:" + std::to_string(FreePort()) + "/x").c_str(), text, request));
    EXPECT_EQ(text.outcome, Client::kOutcomeConnect);
    EXPECT_FALSE(client.Request("/no/host", text, request));
    EXPECT_EQ(text.outcome, Client::kOutcomeNoHost);
    EXPECT_FALSE(client.Request("ftp://127.0.0.1/x", text, request));
    EXPECT_EQ(text.outcome, Client::kOutcomeNoHost);
}

TEST(HttpClient, AHostThatNeverAnswersEndsAtTheConnectTimeOutOrTheCancel) {
    using testutil::UnansweringHost;
    // A connect that never completes ends at its own time-out.
    {
        UnansweringHost host(UnansweringHost::kFullAcceptQueue);
        ASSERT_NE(host.port, 0);
        TextResult text;
        TextRequest request;
        request.connectTimeoutMs = 200;
        Client client(Quick());
        EXPECT_FALSE(client.Request(host.Url().c_str(), text, request));
        EXPECT_EQ(text.outcome, Client::kOutcomeConnect);
        EXPECT_NE(client.GetLastFailureReason().find("timed out"), std::string::npos)
            << client.GetLastFailureReason();
    }
    // With limits far beyond the wait below, only the cancel can end the connect, the TLS
    // handshake or the wait for the response.
    struct Case {
        UnansweringHost::Kind kind;
        const char* scheme;
    };
    for (const Case& c : {Case{UnansweringHost::kFullAcceptQueue, "http"},
                          Case{UnansweringHost::kSilent, "http"}, Case{UnansweringHost::kSilent, "https"}}) {
        SCOPED_TRACE(std::string(c.scheme) +
                     (c.kind == UnansweringHost::kSilent ? " silent" : " full queue"));
        UnansweringHost host(c.kind);
        ASSERT_NE(host.port, 0);
        base::CEvent cancel;
        TextResult text;
        TextRequest request;
        request.connectTimeoutMs = request.receiveTimeoutMs = 600000;
        request.cancelEvent = &cancel;
        std::atomic<bool> ended{false};
        std::atomic<pid_t> asker{0};
        bool ok = true;
        std::string reason;
        std::thread asking([&] {
            asker = static_cast<pid_t>(syscall(SYS_gettid));
            Client client;
            ok = client.Request(host.Url(c.scheme).c_str(), text, request);
            reason = client.GetLastFailureReason();
            ended = true;
        });
        EXPECT_TRUE(testutil::WaitUntil([&] { return SleepsInPoll(asker); }));
        EXPECT_FALSE(ended);
        cancel.Set();
        EXPECT_TRUE(testutil::WaitUntil([&] { return ended.load(); }, 60000));
        asking.join();
        EXPECT_FALSE(ok);
        EXPECT_EQ(text.outcome, Client::kOutcomeRefused);
        EXPECT_EQ(reason, "cancelled");
    }
}
