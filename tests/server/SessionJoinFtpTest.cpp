// Joining the session of a remote site against a real FTP server (vsftpd on loopback), with the
// server's own links and scripted questions.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include "core/remote/FtpBase.h"
#include "server/GlimmoraServer.h"
#include "tests/support/LoopbackPeers.h"
#include "tests/support/RemoteAccountTest.h"
#include "tests/support/ScriptedSessionPrompts.h"
#include "tests/support/SshdServer.h"
#include "tests/support/VsftpdServer.h"
#include "tests/support/WsTestClient.h"

namespace {

using Prompts = CScriptedSessionPrompts;

std::string Connect(const std::string& siteBase) {
    return "{\"event\":\"connect\",\"context\":{\"base\":\"" + siteBase +
           "\",\"protocol\":\"http:\",\"css\":{}}}";
}

class SessionJoinFtpTest : public peers::RemoteAccountTest {
protected:
    void SetUp() override {
        RemoteAccountTest::SetUp();
        if (!Ready())
            return;
        m_ftp = m_account->Ftp(peers::VsftpdServer::kPlain);
        ASSERT_TRUE(m_ftp);
        m_server.SetPort(0);
        ASSERT_TRUE(m_server.Start());
    }
    void TearDown() override {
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
    CGlimmoraServer m_server{&m_prompts};
};

TEST_F(SessionJoinFtpTest, StoredAccountLogsInAtOnce) {
    m_server.GetConnections().SetFtpConnection("site.test", "/", "127.0.0.1", m_user->Name(),
                                               m_user->Password(), m_ftp->Port(),
                                               ConnectionRecord::kProtocolFtp, true);
    EXPECT_EQ("{\"connected\":true}\n", Join());
    EXPECT_TRUE(LoggedIn());
    EXPECT_TRUE(m_prompts.GetQuestions().empty());
}

TEST_F(SessionJoinFtpTest, WrongPasswordIsAskedForAndTheTypedOneKept) {
    m_server.GetConnections().SetFtpConnection("site.test", "/", "127.0.0.1", m_user->Name(), "not-it",
                                               m_ftp->Port(), ConnectionRecord::kProtocolFtp, true);
    m_prompts.QueueLogin(Prompts::FtpLogin{m_user->Name(), m_user->Password(), true});
    EXPECT_EQ("{\"connected\":true}\n", Join());
    EXPECT_TRUE(LoggedIn());
    ASSERT_EQ(1u, m_prompts.GetQuestions().size());
    EXPECT_EQ("ftp login", m_prompts.GetQuestions()[0].kind);
    EXPECT_EQ(m_user->Password(), m_server.GetConnections().FindConnection("site.test")->ftp_password);
}

TEST_F(SessionJoinFtpTest, ServerThatIsDownIsReportedAndCanBeCancelled) {
    m_server.GetConnections().SetFtpConnection("site.test", "/", "127.0.0.1", m_user->Name(),
                                               m_user->Password(), peers::FreePort(),
                                               ConnectionRecord::kProtocolFtp, true);
    m_prompts.QueueChoice(Prompts::Cancel());
    EXPECT_EQ("{\"error\":\"1\",\"error_msg\":\"Cancelled\"}\n", Join());
    auto questions = m_prompts.GetQuestions();
    ASSERT_EQ(2u, questions.size());
    EXPECT_EQ("Failed to connect to site.test", questions[0].text);
    EXPECT_EQ("connection type", questions[1].kind);
    EXPECT_TRUE(m_server.GetSessions().empty());
}

TEST_F(SessionJoinFtpTest, SftpSiteAsksAboutItsHostKeyAndLogsIn) {
    peers::SshdServer* sshd = m_account->Sftp();
    ASSERT_TRUE(sshd);
    m_server.GetConnections().SetFtpConnection("site.test", "/", "127.0.0.1", m_user->Name(),
                                               m_user->Password(), sshd->Port(),
                                               ConnectionRecord::kProtocolSftp, true);
    m_prompts.QueueHostKeyAnswer(true);
    m_prompts.QueueHostKeyAnswer(true);
    EXPECT_EQ("{\"connected\":true}\n", Join());
    EXPECT_TRUE(LoggedIn());
    ASSERT_EQ(1u, m_prompts.GetQuestions().size());
    EXPECT_EQ("unknown host key", m_prompts.GetQuestions()[0].kind);
}

}  // namespace
