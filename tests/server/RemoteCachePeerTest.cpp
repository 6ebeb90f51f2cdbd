// The remote cache against real vsftpd servers on loopback (plain FTP, explicit and implicit
// TLS): downloads into the cache with the case of the names kept, an edit uploaded back, a file
// gone from the server, and a server that went down.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <memory>

#include "core/remote/Ftp.h"
#include "core/remote/FtpSSL.h"
#include "server/RemoteCache.h"
#include "tests/support/FtpLinks.h"
#include "tests/support/LoopbackPeers.h"
#include "tests/support/RemoteAccountTest.h"
#include "tests/support/VsftpdServer.h"

using peers::VsftpdServer;

namespace {

class RemoteCachePeerTest : public peers::RemoteAccountTest,
                            public ::testing::WithParamInterface<VsftpdServer::Mode> {
protected:
    void SetUp() override {
        RemoteAccountTest::SetUp();
        if (!Ready())
            return;
        m_cacheFolder = m_folder.Path() + "cache/";
        ::mkdir(m_cacheFolder.c_str(), 0755);
        m_server = m_account->Ftp(GetParam());
        ASSERT_TRUE(m_server);

        m_link = peers::MakeFtpLink(GetParam(),
                                    GetParam() == VsftpdServer::kPlain ? "" : m_account->Ca().CaFile());
        ASSERT_TRUE(m_link->Connect("127.0.0.1", m_server->Port()));
        ASSERT_TRUE(m_link->Login(m_user->Name().c_str(), m_user->Password().c_str()));
        m_cache = std::make_unique<CRemoteCache>(m_cacheFolder);
    }

    std::string m_cacheFolder;
    VsftpdServer* m_server = nullptr;
    std::unique_ptr<CFtp> m_link;
    std::unique_ptr<CRemoteCache> m_cache;
};

TEST_P(RemoteCachePeerTest, DownloadsEditsUploadsAndSurvivesTheServerGoingDown) {
    PutRemote("www/Styles/Main.css", "h1{color:red}");
    PutRemote("www/root.css", "body{}");
    PutRemote("www/Styles/old.css", "p{}");
    const std::vector<std::string> files = {"Styles/Main.css", "root.css", "Styles/old.css",
                                            "Styles/none.css"};

    CRemoteCache::Report report;
    ASSERT_EQ(CRemoteCache::RefreshResult::kDone, m_cache->Refresh(*m_link, "/www/", files, &report));
    EXPECT_EQ((std::vector<std::string>{"Styles/Main.css", "root.css", "Styles/old.css"}), report.downloaded);
    EXPECT_EQ("h1{color:red}", testutil::ReadFile(m_cacheFolder + "Styles/Main.css"));
    EXPECT_EQ("body{}", testutil::ReadFile(m_cacheFolder + "root.css"));
    EXPECT_FALSE(testutil::Exists(m_cacheFolder + "Styles/none.css"));

    // An edit of the cached copy goes back to the server.
    const std::string copy = m_cacheFolder + "Styles/Main.css";
    ASSERT_TRUE(testutil::WriteFile(copy, "h1{color:green}"));
    EXPECT_FALSE(m_cache->IsOwnWrite(copy));
    ASSERT_EQ(CRemoteCache::UploadResult::kUploaded, m_cache->Upload(*m_link, copy, "/www/Styles/Main.css"));
    EXPECT_EQ("h1{color:green}", testutil::ReadFile(m_home + "/www/Styles/Main.css"));
    EXPECT_TRUE(m_cache->IsOwnWrite(copy));

    // A file removed from the server loses its copy; the rest is as on the server.
    ::unlink((m_home + "/www/Styles/old.css").c_str());
    report = CRemoteCache::Report();
    ASSERT_EQ(CRemoteCache::RefreshResult::kDone, m_cache->Refresh(*m_link, "/www/", files, &report));
    EXPECT_EQ((std::vector<std::string>{"Styles/old.css"}), report.removed);
    EXPECT_EQ((std::vector<std::string>{"Styles/Main.css", "root.css"}), report.unchanged);
    EXPECT_FALSE(testutil::Exists(m_cacheFolder + "Styles/old.css"));

    // The server goes away: nothing in the cache changes, and an edit stays to be sent.
    ASSERT_TRUE(testutil::WriteFile(copy, "h1{color:blue}"));
    m_server->Stop();
    EXPECT_NE(CRemoteCache::RefreshResult::kDone, m_cache->Refresh(*m_link, "/www/", files));
    EXPECT_EQ("h1{color:blue}", testutil::ReadFile(copy));
    EXPECT_EQ("body{}", testutil::ReadFile(m_cacheFolder + "root.css"));
    EXPECT_EQ(CRemoteCache::UploadResult::kReconnectFailed,
              m_cache->Upload(*m_link, copy, "/www/Styles/Main.css"));
    EXPECT_FALSE(m_cache->IsOwnWrite(copy));
}

INSTANTIATE_TEST_SUITE_P(Modes, RemoteCachePeerTest,
                         ::testing::Values(VsftpdServer::kPlain, VsftpdServer::kExplicitTls,
                                           VsftpdServer::kImplicitTls),
                         [](const ::testing::TestParamInfo<VsftpdServer::Mode>& info) {
                             return info.param == VsftpdServer::kPlain         ? std::string("Ftp")
                                    : info.param == VsftpdServer::kExplicitTls ? std::string("ExplicitTls")
                                                                               : std::string("ImplicitTls");
                         });

}  // namespace
