// The HTTP client against Debian's nginx on loopback, over http and https (a throw-away CA),
// and resuming through a relay that cuts the first connection mid-body.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "core/comm/HttpSocketClient.h"
#include "tests/support/HttpTestServers.h"
#include "tests/support/RecordingLogSink.h"
#include "tests/support/Waits.h"

using comm::CHttpSocketClient;
using namespace testsupport;

using Client = CHttpSocketClient;

namespace {

class HttpPeers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new testutil::TempFolder();
        ASSERT_TRUE(MakeTestCertificates(folder->Path(), certificates))
            << testutil::ReadFile(folder->Path() + "openssl.log");
        testutil::WriteFile(folder->Path() + "www/hello.txt", "Hello from nginx\n");
        testutil::WriteFile(folder->Path() + "www/files/pkg.zip", PatternBytes(100000, 7));
        nginx = new NginxServer(folder->Path() + "www", certificates);
    }
    static void TearDownTestSuite() {
        delete nginx;
        delete folder;
    }
    void SetUp() override { ASSERT_TRUE(nginx && nginx->Running()) << (nginx ? nginx->ErrorText() : ""); }

    static testutil::TempFolder* folder;
    static TestCertificates certificates;
    static NginxServer* nginx;
};

testutil::TempFolder* HttpPeers::folder = nullptr;
TestCertificates HttpPeers::certificates;
NginxServer* HttpPeers::nginx = nullptr;

}  // namespace

TEST_F(HttpPeers, FetchesOverHttpAndHttps) {
    const std::string urls[] = {nginx->HttpUrl(""), nginx->HttpsUrl(""), nginx->HttpsUrl("", "localhost")};
    for (const std::string& base : urls) {
        SCOPED_TRACE(base);
        Client client;
        Client::CHttpResquestText textRequest;
        textRequest.caFile = certificates.caFile;
        Client::CHttpResultText text;
        ASSERT_TRUE(client.Request((base + "/hello.txt").c_str(), text, textRequest)) << text.outcome;
        EXPECT_EQ(text.status, 200);
        EXPECT_EQ(text.body, "Hello from nginx\n");

        testutil::TempFolder downloads;
        Client::CHttpResquestBinary binaryRequest;
        binaryRequest.caFile = certificates.caFile;
        Client::CHttpResultBinary file(downloads.Path(), "pkg.zip");
        ASSERT_TRUE(client.Request((base + "/files/pkg.zip").c_str(), file, binaryRequest)) << file.outcome;
        EXPECT_EQ(testutil::ReadFile(downloads.Path() + "pkg.zip"), PatternBytes(100000, 7));

        Client::CHttpResultText missing;
        ASSERT_TRUE(client.Request((base + "/nothing.txt").c_str(), missing, textRequest));
        EXPECT_EQ(missing.status, 404);
        Client::CHttpResultBinary missingFile(downloads.Path(), "nothing.zip");
        EXPECT_FALSE(client.Request((base + "/nothing.zip").c_str(), missingFile, binaryRequest));
        EXPECT_EQ(missingFile.outcome, Client::kOutcomeRefused);
        EXPECT_FALSE(testutil::Exists(downloads.Path() + "nothing.zip.download"));
    }
}

TEST_F(HttpPeers, HttpsRefusesWhatItCannotVerify) {
    Client client;
    Client::CHttpResquestText request;
    Client::CHttpResultText text;
    // The test CA is not among the system's roots.
    EXPECT_FALSE(client.Request(nginx->HttpsUrl("/hello.txt").c_str(), text, request));
    EXPECT_EQ(text.outcome, Client::kOutcomeConnect);
    // A certificate that names another host.
    request.caFile = certificates.caFile;
    EXPECT_FALSE(client.Request(nginx->HttpsUrl("/hello.txt", "127.0.0.2").c_str(), text, request));
    EXPECT_EQ(text.outcome, Client::kOutcomeConnect);
    // A CA file that cannot be read trusts nothing.
    request.caFile = folder->Path() + "no-such-ca.crt";
    EXPECT_FALSE(client.Request(nginx->HttpsUrl("/hello.txt").c_str(), text, request));
    EXPECT_EQ(text.outcome, Client::kOutcomeConnect);
}

TEST_F(HttpPeers, FailuresKeepAndLogTheirReason) {
    const std::string port = std::to_string(nginx->HttpsPort());
    struct Case {
        std::string url, caFile, reason;
    } cases[] = {
        {nginx->HttpsUrl("/hello.txt"), "", "certificate refused: unable to get local issuer certificate"},
        {nginx->HttpsUrl("/hello.txt", "127.0.0.2"), certificates.caFile,
         "certificate refused: IP address mismatch"},
        {nginx->HttpsUrl("/hello.txt"), folder->Path() + "no-such-ca.crt", "cannot load the trusted roots"},
        {nginx->HttpsUrl("/missing.zip"), certificates.caFile, "status 404 Not Found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + " " + c.reason);
        testutil::ScopedLogCapture log;
        Client client;
        Client::CHttpResquestBinary request;
        request.caFile = c.caFile;
        Client::CHttpResultBinary result(folder->Path(), "failed.zip");
        EXPECT_FALSE(client.Request(c.url.c_str(), result, request));
        EXPECT_NE(client.GetLastFailureReason().find(c.reason), std::string::npos)
            << client.GetLastFailureReason();
        EXPECT_TRUE(log.Sink().Has({"http: GET " + c.url, c.reason}));
    }
    // A user name, a password or a query in the URL never reaches the log.
    testutil::ScopedLogCapture log;
    Client client;
    Client::CHttpResquestText request;
    Client::CHttpResultText text;
    const std::string url =
        "http://someone:Pa55word@127.0.0.1:" + std::to_string(nginx->HttpPort()) + "/hello.txt?token=T0ken";
    EXPECT_FALSE(client.Request(url.c_str(), text, request));
    ASSERT_FALSE(log.Sink().Lines().empty());
    for (const std::string& line : log.Sink().Lines()) {
        EXPECT_EQ(line.find("Pa55word"), std::string::npos) << line;
        EXPECT_EQ(line.find("T0ken"), std::string::npos) << line;
    }
}

TEST_F(HttpPeers, ResumesABrokenDownloadWithRange) {
    for (bool https : {false, true}) {
        SCOPED_TRACE(https ? "https" : "http");
        const size_t before = nginx->AccessLog().size();
        CuttingRelay relay(https ? nginx->HttpsPort() : nginx->HttpPort(), 30000);
        const std::string url = (https ? "https" : "http") + std::string("://127.0.0.1:") +
                                std::to_string(relay.Port()) + "/files/pkg.zip";
        testutil::TempFolder downloads;
        Client::CHttpResquestBinary request;
        request.caFile = certificates.caFile;
        Client::CHttpResultBinary file(downloads.Path(), "pkg.zip");
        ASSERT_TRUE(Client().Request(url.c_str(), file, request)) << file.outcome;
        EXPECT_EQ(testutil::ReadFile(downloads.Path() + "pkg.zip"), PatternBytes(100000, 7));
        EXPECT_EQ(relay.Connections(), 2);

        // nginx answered the resumed request with the part asked for. It logs the cut request
        // when it notices the break, so the two lines may come in either order.
        std::vector<std::string> log;
        testutil::WaitUntil([&] { return (log = nginx->AccessLog()).size() >= before + 2; });
        ASSERT_EQ(log.size(), before + 2);
        int whole = 0, parts = 0;
        for (size_t i = before; i < log.size(); ++i) {
            if (log[i].rfind("GET /files/pkg.zip HTTP/1.1 200", 0) == 0)
                ++whole;
            if (log[i].rfind("GET /files/pkg.zip HTTP/1.1 206 bytes=", 0) == 0 &&
                log[i].find("-100000") != std::string::npos)
                ++parts;
        }
        EXPECT_EQ(whole, 1);
        EXPECT_EQ(parts, 1);
    }
}
