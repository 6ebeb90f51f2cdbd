// Joining the session of a remote site against a real FTP server (vsftpd on loopback), with the
// server's own links and scripted questions.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "core/remote/Ftp.h"
#include "core/remote/FtpBase.h"
#include "server/GlimmoraServer.h"
#include "tests/support/FtpLinks.h"
#include "tests/support/LoopbackPeers.h"
#include "tests/support/RemoteAccountTest.h"
#include "tests/support/ScriptedSessionPrompts.h"
#include "tests/support/SshdServer.h"
#include "tests/support/VsftpdServer.h"
#include "tests/support/WsTestClient.h"

namespace {

using Prompts = CScriptedSessionPrompts;

// The site base is pasted into the JSON unescaped, so callers pass plain host names; the css
// object is left empty.
std::string Connect(const std::string& siteBase) {
    return "{\"event\":\"connect\",\"context\":{\"base\":\"" + siteBase +
           "\",\"protocol\":\"http:\",\"css\":{}}}";
}

class SessionJoinFtpTest : public peers::RemoteAccountTest {
protected:
    void SetUp() override {
        RemoteAccountTest::SetUp();
        // When the base fixture is not Ready, setup stops here, leaving m_ftp null and the server
        // unstarted.
        if (!Ready())
            return;
        m_ftp = m_account->Ftp(peers::VsftpdServer::kPlain);
        ASSERT_TRUE(m_ftp);
        // Port 0 lets Start pick a free port, which Join reads back through GetListenPort.
        m_server.SetPort(0);
        ASSERT_TRUE(m_server.Start());
    }
    void TearDown() override {
        // Sessions are closed and reaped before Stop.
        m_server.CloseAllSessions();
        m_server.ReapRetiredSessions();
        m_server.Stop();
    }

    std::string Join() {
        CWsTestClient page;
        EXPECT_TRUE(page.Connect(m_server.GetListenPort(), "http://site.test"));
        EXPECT_TRUE(page.SendText(Connect("site.test")));
        return page.ReadText(30000);
    }
    // The link is read under a Use of the session; false when no session for site.test exists.
    bool LoggedIn() {
        for (const auto& session : m_server.GetSessions()) {
            CGlimmoraServer::ServerInfo::Use use(*session);
            if (session->base == "site.test")
                return use->link && use->link->IsLoggedIn();
        }
        return false;
    }

    peers::VsftpdServer* m_ftp = nullptr;
    Prompts m_prompts;
    // Members are built in declaration order, so m_prompts exists before the server is given its
    // address.
    CGlimmoraServer m_server{&m_prompts};
};

TEST_F(SessionJoinFtpTest, StoredAccountLogsInAtOnce) {
    m_server.GetConnections().SetFtpConnection("site.test", "/", "127.0.0.1", m_user->Name(),
                                               m_user->Password(), m_ftp->Port(),
                                               ConnectionRecord::kProtocolFtp, true);
    // A stored account with the right password joins without a single question.
    EXPECT_EQ("{\"connected\":true}\n", Join());
    EXPECT_TRUE(LoggedIn());
    EXPECT_TRUE(m_prompts.GetQuestions().empty());
}

TEST_F(SessionJoinFtpTest, WrongPasswordIsToldAtOnceThenAskedForAndTheTypedOneKept) {
    // The stored password is wrong, so the first login is refused.
    m_server.GetConnections().SetFtpConnection("site.test", "/", "127.0.0.1", m_user->Name(), "not-it",
                                               m_ftp->Port(), ConnectionRecord::kProtocolFtp, true);
    // The refusal comes after PAM's delay, which a busy machine stretches past the links' 3 s.
    m_server.SetLinkFactory([](int) { return peers::MakeFtpLink(peers::VsftpdServer::kPlain, ""); });
    // Yes on the failure box leads to the login dialog, and the queued login supplies the right
    // password.
    m_prompts.QueueBoxAnswer(Prompts::kYes);  // "Try Again"
    m_prompts.QueueLogin(Prompts::FtpLogin{m_user->Name(), m_user->Password(), true});
    EXPECT_EQ("{\"connected\":true}\n", Join());
    EXPECT_TRUE(LoggedIn());
    const auto questions = m_prompts.GetQuestions();
    ASSERT_EQ(2u, questions.size());
    // The server and its own words, before the account is asked for.
    EXPECT_EQ("Failed to login to 127.0.0.1:" + std::to_string(m_ftp->Port()) +
                  "\n\nThe server refused the user name or the password.\n\n530 Login incorrect.",
              questions[0].text);
    EXPECT_EQ("Try Again", questions[0].buttons.at(Prompts::kYes));
    EXPECT_EQ("ftp login", questions[1].kind);
    EXPECT_EQ("127.0.0.1:" + std::to_string(m_ftp->Port()), questions[1].site);
    // The password typed into the dialog replaces "not-it" in the stored connection record.
    EXPECT_EQ(m_user->Password(), m_server.GetConnections().FindConnection("site.test")->ftp_password);
}

TEST_F(SessionJoinFtpTest, ServerThatIsDownOrSilentIsReportedWithItsReasonAndCanBeCancelled) {
    // A port nobody listens on, and one that accepts and never answers.
    const int closedPort = peers::FreePort();
    const int silentFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(0, ::bind(silentFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
    ASSERT_EQ(0, ::listen(silentFd, 4));
    ASSERT_EQ(0, ::getsockname(silentFd, reinterpret_cast<sockaddr*>(&address), &length));
    const int silentPort = ntohs(address.sin_port);
    // The factory ignores its argument and gives each session a plain CFtp with the timeouts set
    // here; the silent port's case ends through the read timeout its reason names.
    m_server.SetLinkFactory([](int) {
        auto link = std::make_unique<CFtp>();
        link->SetTimeouts(1000, 5000);
        return link;
    });
    const struct {
        int port;
        std::string reason;
    } cases[] = {{closedPort, "connect: Connection refused"},
                 {silentPort, "the server sent no greeting: read: timed out"}};
    for (const auto& c : cases) {
        m_server.GetConnections().SetFtpConnection("site.test", "/", "127.0.0.1", m_user->Name(),
                                                   m_user->Password(), c.port, ConnectionRecord::kProtocolFtp,
                                                   true);
        // Questions pile up across the cases, so each case counts only the ones after before: the
        // failure box and the connection-type dialog, which the queued Cancel answers.
        const size_t before = m_prompts.GetQuestions().size();
        m_prompts.QueueChoice(Prompts::Cancel());
        EXPECT_EQ("{\"error\":\"1\",\"error_msg\":\"Cancelled\"}\n", Join());
        auto questions = m_prompts.GetQuestions();
        ASSERT_EQ(before + 2, questions.size());
        EXPECT_EQ("Failed to connect to 127.0.0.1:" + std::to_string(c.port) + "\n\n" + c.reason,
                  questions[before].text);
        EXPECT_EQ("Try Again", questions[before].buttons.at(Prompts::kOk));
        EXPECT_EQ("connection type", questions[before + 1].kind);
    }
    ::close(silentFd);
    // Neither failed join left a session behind.
    EXPECT_TRUE(m_server.GetSessions().empty());
}

// The throw-away CA's certificate and a self-signed one are both unknown to this system.
TEST_F(SessionJoinFtpTest, UntrustedCertificateIsAskedAboutRememberedAndRefusedOnceItChanges) {
    peers::VsftpdServer* ftps = m_account->Ftp(peers::VsftpdServer::kExplicitTls);
    ASSERT_TRUE(ftps);
    const std::string certFile = m_folder.Path() + "certs/explicit.crt";
    const std::string fingerprint = peers::TestCa::Fingerprint(certFile);
    ASSERT_FALSE(fingerprint.empty());
    m_server.GetConnections().SetFtpConnection("site.test", "/", "127.0.0.1", m_user->Name(),
                                               m_user->Password(), ftps->Port(),
                                               ConnectionRecord::kProtocolFtpsExplicit, true);
    const std::string server = "127.0.0.1:" + std::to_string(ftps->Port());
    // The file of accepted certificates, kept under the account's app data folder.
    const std::string known = m_appData + "ftps_known_certificates.dat";
    const std::string cancelled = "{\"error\":\"1\",\"error_msg\":\"Cancelled\"}\n";
    // Lists the kinds of the questions asked from index from onward, so each step checks only its
    // own new questions.
    auto kinds = [&](size_t from) {
        std::vector<std::string> seen;
        const auto questions = m_prompts.GetQuestions();
        for (size_t i = from; i < questions.size(); ++i)
            seen.push_back(questions[i].kind);
        return seen;
    };

    // Refused: the certificate is shown, the refusal says why, and no account is asked for.
    m_prompts.QueueChoice(Prompts::Cancel());
    EXPECT_EQ(cancelled, Join());
    EXPECT_EQ((std::vector<std::string>{"untrusted certificate", "box", "connection type"}), kinds(0));
    auto questions = m_prompts.GetQuestions();
    EXPECT_EQ("127.0.0.1", questions[0].site);
    EXPECT_EQ("CN=explicit", questions[0].text);
    EXPECT_EQ(fingerprint, questions[0].fingerprint);
    EXPECT_EQ("unable to get local issuer certificate", questions[0].reason);
    EXPECT_EQ("Failed to connect to " + server +
                  "\n\ncertificate refused: unable to get local issuer certificate (not accepted)",
              questions[1].text);
    // A refused certificate writes nothing to the known-certificates file.
    EXPECT_FALSE(testutil::Exists(known));

    // Accepted: logged in, and the TLS data connections take it without asking again.
    m_prompts.QueueCertificateAnswer(true);
    EXPECT_EQ("{\"connected\":true}\n", Join());
    // The first round asked three questions, so index 3 onward holds only this round's certificate
    // question.
    EXPECT_EQ((std::vector<std::string>{"untrusted certificate"}), kinds(3));
    // Listing through the session's own link shows that the TLS data connection also takes the
    // accepted certificate.
    PutRemote("listed.css", "a{}");
    {
        auto session = m_server.GetSessions().at(0);
        CGlimmoraServer::ServerInfo::Use use(*session);
        FtpFileTimeMap files;
        ASSERT_TRUE(use->link->List("/", files));
        EXPECT_EQ(1u, files.count("listed.css"));
    }
    // Each remembered entry is one line: host, port and fingerprint.
    EXPECT_EQ("127.0.0.1 " + std::to_string(ftps->Port()) + " " + fingerprint + "\n",
              testutil::ReadFile(known));

    // Remembered: a new session logs in without a question.
    m_server.CloseAllSessions();
    m_server.ReapRetiredSessions();
    EXPECT_EQ("{\"connected\":true}\n", Join());
    // Still four questions in all, so this join asked nothing.
    EXPECT_EQ(4u, m_prompts.GetQuestions().size());

    // Changed (the server now shows a self-signed one): refused with a clear error, never as a
    // wrong password, and the file keeps the accepted one.
    m_server.CloseAllSessions();
    m_server.ReapRetiredSessions();
    // The port is kept so the server restarts where the stored record points, now with a
    // self-signed certificate written over the old file.
    const int port = ftps->Port();
    ftps->Stop();
    ASSERT_TRUE(peers::TestCa::MakeSelfSignedCertificate("selfsigned", "IP:127.0.0.1", certFile,
                                                         m_folder.Path() + "certs/explicit.key"));
    ASSERT_TRUE(ftps->Start(port));
    const std::string changed = peers::TestCa::Fingerprint(certFile);
    m_prompts.QueueChoice(Prompts::Cancel());
    EXPECT_EQ(cancelled, Join());
    // This round's questions start at index 4: the changed certificate, the failure box and the
    // connection-type dialog.
    EXPECT_EQ((std::vector<std::string>{"certificate changed", "box", "connection type"}), kinds(4));
    questions = m_prompts.GetQuestions();
    EXPECT_EQ("CN=selfsigned", questions[4].text);
    EXPECT_EQ(changed, questions[4].fingerprint);
    EXPECT_EQ("Failed to connect to " + server + "\n\ncertificate refused: the certificate of " + server +
                  " differs from the one accepted for it (now SHA-256 " + changed + ")",
              questions[5].text);
    // The file still holds the first fingerprint, not the changed one.
    EXPECT_EQ("127.0.0.1 " + std::to_string(port) + " " + fingerprint + "\n", testutil::ReadFile(known));
}

TEST_F(SessionJoinFtpTest, SftpSiteAsksAboutItsHostKeyAndLogsIn) {
    peers::SshdServer* sshd = m_account->Sftp();
    ASSERT_TRUE(sshd);
    m_server.GetConnections().SetFtpConnection("site.test", "/", "127.0.0.1", m_user->Name(),
                                               m_user->Password(), sshd->Port(),
                                               ConnectionRecord::kProtocolSftp, true);
    // Two answers are queued, yet exactly one question may be asked.
    m_prompts.QueueHostKeyAnswer(true);
    m_prompts.QueueHostKeyAnswer(true);
    EXPECT_EQ("{\"connected\":true}\n", Join());
    EXPECT_TRUE(LoggedIn());
    ASSERT_EQ(1u, m_prompts.GetQuestions().size());
    EXPECT_EQ("unknown host key", m_prompts.GetQuestions()[0].kind);
}

}  // namespace
