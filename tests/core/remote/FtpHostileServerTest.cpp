// The FTP link against a scripted server that stalls it: endless preliminary replies, downloads
// that drip or send more than announced. Every wait of the link is bounded.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/remote/Ftp.h"
#include "tests/core/remote/ScriptedFtpServer.h"
#include "tests/support/LoopbackPeers.h"
#include "tests/support/Waits.h"

using testutil::CountFiles;
using testutil::WaitUntil;

using peers::ScriptedFtpServer;

namespace {

class FtpHostileServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_temp = m_folder.Path() + "tmp/";
        ::mkdir(m_temp.c_str(), 0700);
        ::setenv("TEMP", m_temp.c_str(), 1);
        m_link.SetTimeouts(1000, 2000);
        m_link.SetMinimumRate(1024, 500);
    }

    testutil::TempFolder m_folder;
    std::string m_temp;
    CFtp m_link;
};

TEST_F(FtpHostileServerTest, EndlessPreliminaryGreetingFailsTheConnect) {
    for (auto greeting :
         {ScriptedFtpServer::Greeting::kEndlessContinuation, ScriptedFtpServer::Greeting::kEndlessReplies}) {
        SCOPED_TRACE(static_cast<int>(greeting));
        ScriptedFtpServer::Script script;
        script.greeting = greeting;
        ScriptedFtpServer server(script);
        EXPECT_FALSE(m_link.Connect("127.0.0.1", server.Port()));
        EXPECT_FALSE(m_link.IsLoggedIn());
        EXPECT_TRUE(WaitUntil([&] { return server.ClientLeftEarly(); }));
    }
}

// A download that drips, or that goes on past the size announced, stops early and leaves the
// local file as it was.
TEST_F(FtpHostileServerTest, DownloadThatDripsOrOverrunsItsSizeStops) {
    for (auto download : {ScriptedFtpServer::Download::kDrip, ScriptedFtpServer::Download::kOversize}) {
        SCOPED_TRACE(static_cast<int>(download));
        ScriptedFtpServer::Script script;
        script.download = download;
        ScriptedFtpServer server(script);
        server.PutFile("/a.css", std::string(100000, 'a'));
        ASSERT_TRUE(m_link.Connect("127.0.0.1", server.Port()));
        ASSERT_TRUE(m_link.Login("user", "password"));
        const std::string target = m_folder.Path() + "a.css";
        ASSERT_TRUE(testutil::WriteFile(target, "the cached copy"));
        EXPECT_FALSE(m_link.Download(target.c_str(), "/a.css"));
        EXPECT_EQ(testutil::ReadFile(target), "the cached copy");
        EXPECT_EQ(CountFiles(m_temp), 0u);
        EXPECT_TRUE(WaitUntil([&] { return server.ClientLeftEarly(); }));
        m_link.Disconnect();
    }
}

// An upload whose server stops reading fails within its bounds; what the server keeps under the
// temporary name is removed over a connection of its own, the remote file stays as it was, and
// the link is logged out with the upload's own reason.
TEST_F(FtpHostileServerTest, UploadWhoseServerStopsReadingLeavesNoTemporaryFile) {
    ScriptedFtpServer::Script script;
    script.upload = ScriptedFtpServer::Upload::kStall;
    ScriptedFtpServer server(script);
    server.PutFile("/a.css", "the old text");
    ASSERT_TRUE(m_link.Connect("127.0.0.1", server.Port()));
    ASSERT_TRUE(m_link.Login("user", "password"));
    const std::string local = m_folder.Path() + "a.css";
    ASSERT_TRUE(testutil::WriteFile(local, std::string(100000, 'n')));
    EXPECT_FALSE(m_link.Upload(local.c_str(), "/a.css"));
    EXPECT_TRUE(server.ClientLeftEarly());
    std::vector<std::string> names;
    for (const auto& file : server.Files())
        names.push_back(file.first);
    EXPECT_EQ(names, std::vector<std::string>{"/a.css"});
    EXPECT_EQ(server.Files()["/a.css"], "the old text");
    EXPECT_FALSE(m_link.IsLoggedIn());
    EXPECT_NE(m_link.GetLastFailureReason().find("timed out"), std::string::npos)
        << m_link.GetLastFailureReason();
}

}  // namespace
