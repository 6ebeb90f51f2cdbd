// A saved style sheet of a remote site whose FTP server (a real vsftpd on loopback) refuses
// renames: it is written over the remote file in place, the user is told so, and the page is
// still told to reload it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#include "core/remote/Ftp.h"
#include "server/GlimmoraServer.h"
#include "server/PageMessages.h"
#include "server/RemoteCache.h"
#include "tests/support/LoopbackPeers.h"
#include "tests/support/RemoteAccount.h"
#include "tests/support/ScriptedSessionPrompts.h"
#include "tests/support/VsftpdServer.h"
#include "tests/support/Waits.h"
#include "tests/support/WsTestClient.h"

using testutil::WaitUntil;

namespace {

// For ("site.test", "/css/", "main.css") context.css becomes {"/css/":["main.css"]}, naming the
// folder and the sheet the page uses; PageMessages::Write gives the frame text.
std::string ConnectMessage(const std::string& siteBase, const std::string& folder, const std::string& file) {
    Json::Value message;
    message["event"] = "connect";
    message["context"]["base"] = siteBase;
    message["context"]["protocol"] = "http";
    message["context"]["css"][folder].append(file);
    return PageMessages::Write(message);
}

TEST(UploadNotice, ServerThatRefusesRenamesIsReportedAndTheFileStillSent) {
    // Making a local account for the FTP server needs root; otherwise the test is skipped.
    if (!peers::IsRoot())
        GTEST_SKIP() << "the FTP server tests need root for a local account";
    testutil::TempFolder folder;
    const std::string data = folder.Path() + "data/", temp = folder.Path() + "tmp/";
    ::mkdir(data.c_str(), 0755);
    ::mkdir(temp.c_str(), 0700);
    ::setenv("APPDATA", data.c_str(), 1);
    ::setenv("TEMP", temp.c_str(), 1);
    peers::RemoteAccount account(folder.Path());
    ASSERT_TRUE(account.IsValid());
    peers::TestUser& user = account.User();
    const std::string& home = account.Home();
    ASSERT_TRUE(account.Put("www/css/main.css", "a{color:red}"));
    // A server of its own: it refuses renames.
    peers::VsftpdServer ftp(folder.Path(), peers::VsftpdServer::kPlain);
    // vsftpd refuses the rename commands, so an upload cannot be renamed over the old remote file.
    ftp.AddConfig("cmds_denied=RNFR,RNTO\n");
    ASSERT_TRUE(ftp.Start()) << ftp.Log();

    CScriptedSessionPrompts prompts;
    CGlimmoraServer server{&prompts};
    server.SetPort(0);
    server.SetWatcherDelay(100);
    // The int argument is not used; each link is a CFtp with the timeouts set here.
    server.SetLinkFactory([](int) {
        auto link = std::make_unique<CFtp>();
        link->SetTimeouts(3000, 10000);
        return std::unique_ptr<IFtpBase>(std::move(link));
    });
    ASSERT_TRUE(server.Start());
    server.GetConnections().SetFtpConnection("site.test", "/www/", "127.0.0.1", user.Name(), user.Password(),
                                             ftp.Port(), ConnectionRecord::kProtocolFtp, false);
    {
        CWsTestClient page;
        ASSERT_TRUE(page.Connect(server.GetListenPort(), "http://site.test"));
        ASSERT_TRUE(page.SendText(ConnectMessage("site.test", "/css/", "main.css")));
        // The two frames may arrive in either order, so only the one connected reply among them is
        // checked.
        std::multiset<std::string> frames = {page.ReadText(), page.ReadText()};
        EXPECT_EQ(1u, frames.count("{\"connected\":true}\n"));
        // The session's watcher must be watching the one downloaded copy before the save, or the
        // change could go unseen.
        ASSERT_TRUE(WaitUntil([&] {
            for (const auto& session : server.GetSessions()) {
                CGlimmoraServer::ServerInfo::Use use(*session);
                if (session->base == "site.test" && use->watcher && use->watcher->GetFileCount() == 1)
                    return true;
            }
            return false;
        }));
        // The copy sits under data, the application's cache folder, the folder MakeFolderName
        // gives for the site, then the sheet's path below the site.
        const std::string copy = data + "Orvane Soft/Glimmora/ftp/cache/" +
                                 CRemoteCache::MakeFolderName("site.test") + "/css/main.css";
        ASSERT_EQ("a{color:red}", testutil::ReadFile(copy));

        // Saved as an editor does, through a file renamed over the copy, with a later time.
        struct stat before {};
        ::stat(copy.c_str(), &before);
        ASSERT_TRUE(testutil::WriteFile(copy + ".saving", "a{color:green}"));
        struct timespec times[2]{};
        // Access and modification times are set 7 seconds past the copy's old time, so the watcher
        // sees a later file.
        times[0].tv_sec = times[1].tv_sec = before.st_mtim.tv_sec + 7;
        ::utimensat(AT_FDCWD, (copy + ".saving").c_str(), times, 0);
        // Renaming a new file over the copy replaces it as a whole, as an editor's save does.
        ASSERT_EQ(0, ::rename((copy + ".saving").c_str(), copy.c_str()));

        EXPECT_EQ("{\"context\":{\"file\":\"main.css\",\"path\":\"/css/\"},\"event\":\"file_modified\"}",
                  page.ReadText());
        // The remote file holds the new text although rename was refused, so it was written over
        // in place.
        EXPECT_EQ("a{color:green}", testutil::ReadFile(home + "/www/css/main.css"));
        // Only "box" questions are kept: exactly one, naming the host and the remote path of the
        // file.
        std::vector<std::string> boxes;
        for (const auto& question : prompts.GetQuestions())
            if (question.kind == "box")
                boxes.push_back(question.text);
        EXPECT_EQ((std::vector<std::string>{
                      "The FTP server refused to rename the uploaded file over the old one, "
                      "so the file was uploaded directly: 127.0.0.1\n\nFile: /www/css/main.css"}),
                  boxes);
    }
    // No fixture here, so the server is shut down in the test, after the page above has closed at
    // the end of its block.
    server.CloseAllSessions();
    server.ReapRetiredSessions();
    server.Stop();
}

}  // namespace
