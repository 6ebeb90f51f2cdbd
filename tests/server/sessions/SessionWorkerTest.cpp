// The session worker and file changes end to end: pages (real WebSocket clients) of a local
// site, of a page opened from a file and of remote sites on real vsftpd servers (plain FTP,
// explicit and implicit TLS). Files are found or downloaded into the cache, a change of a watched
// copy is uploaded and announced with "file_modified", a server that is down is reported without
// losing anything, files missing on the server are listed, and traversal paths touch nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "core/base/StringHelpers.h"
#include "core/remote/Ftp.h"
#include "core/remote/FtpSSH.h"
#include "core/remote/FtpSSL.h"
#include "server/GlimmoraServer.h"
#include "server/GlimmoraServerHandler.h"
#include "server/PageMessages.h"
#include "server/RemoteCache.h"
#include "server/sessions/SessionCodes.h"
#include "tests/support/FtpLinks.h"
#include "tests/support/LoopbackPeers.h"
#include "tests/support/RecordingServerHandler.h"
#include "tests/support/RemoteAccount.h"
#include "tests/support/ScriptedSessionPrompts.h"
#include "tests/support/SshdServer.h"
#include "tests/support/VsftpdServer.h"
#include "tests/support/Waits.h"
#include "tests/support/WsTestClient.h"

using testutil::WaitUntil;

using peers::VsftpdServer;
using Prompts = CScriptedSessionPrompts;
using ServerInfo = CGlimmoraServer::ServerInfo;

namespace {

const std::string kConnected = "{\"connected\":true}\n";
// The bound of every wait for the worker, the watcher or a peer: generous, since the machine may
// be busy and the sanitizer build slow; a wait ends as soon as its condition holds.
constexpr int kWaitMs = 30000;

std::string ConnectMessage(const std::string& siteBase, const std::string& protocol, const std::string& css) {
    Json::Value message;
    message["event"] = "connect";
    message["context"]["base"] = siteBase;
    message["context"]["protocol"] = protocol;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value sheets;
    std::string errors;
    EXPECT_TRUE(reader->parse(css.data(), css.data() + css.size(), &sheets, &errors)) << css;
    message["context"]["css"] = sheets;
    return PageMessages::Write(message);
}

std::string CodeText(PageCode code) {
    return "{\"context\":{\"code\":" + std::to_string(static_cast<int>(code)) + "},\"event\":\"code\"}";
}

std::string FileModifiedText(const std::string& file, const std::string& path) {
    return "{\"context\":{\"file\":\"" + file + "\",\"path\":\"" + path + "\"},\"event\":\"file_modified\"}";
}

using FileHandler = testutil::RecordingServerHandler;

// The file changes the handlers heard, each as "<full path> <relative path>".
std::vector<std::string> Changes(FileHandler& handler) {
    std::vector<std::string> changes;
    for (const FileHandler::Change& change : handler.Copy(handler.modified))
        changes.push_back(change.fullPath + " " + change.relativePath);
    return changes;
}

// The pages are told of a change before the windows: waits for the windows' news.
std::vector<std::string> Changes(FileHandler& handler, size_t atLeast) {
    WaitUntil([&] { return Changes(handler).size() >= atLeast; });
    return Changes(handler);
}

// Replaces a file at once, as an editor saving through a temporary file does, with a write time
// that surely differs from before.
void Rewrite(const std::string& path, const std::string& content) {
    struct stat before {};
    ::stat(path.c_str(), &before);
    const std::string temp = path + ".saving";
    ASSERT_TRUE(testutil::WriteFile(temp, content));
    struct timespec times[2]{};
    times[0].tv_sec = times[1].tv_sec = before.st_mtim.tv_sec + 7;
    ::utimensat(AT_FDCWD, temp.c_str(), times, 0);
    ASSERT_EQ(0, ::rename(temp.c_str(), path.c_str()));
}

class SessionWorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_data = m_folder.Path() + "data/";
        const std::string temp = m_folder.Path() + "tmp/";
        ::mkdir(m_data.c_str(), 0755);
        ::mkdir(temp.c_str(), 0700);
        ::setenv("APPDATA", m_data.c_str(), 1);
        ::setenv("TEMP", temp.c_str(), 1);
        server.SetPort(0);
        server.SetWatcherDelay(100);
        server.SetLinkFactory([this](int protocol) { return MakeLink(protocol); });
        server.AddHandler(&handler);
        ASSERT_TRUE(server.Start());
    }
    void TearDown() override {
        server.CloseAllSessions();
        server.ReapRetiredSessions();
        server.Stop();
        server.RemoveHandler(&handler);
    }

    std::unique_ptr<IFtpBase> MakeLink(int protocol) {
        if (protocol == ConnectionRecord::kProtocolSftp) {
            auto ssh = std::make_unique<CFtpSSH>();
            ssh->SetPromptService(&prompts);
            ssh->SetTimeout(10000);
            return ssh;
        }
        VsftpdServer::Mode mode;
        switch (protocol) {
            case ConnectionRecord::kProtocolFtp:
                mode = VsftpdServer::kPlain;
                break;
            case ConnectionRecord::kProtocolFtpsImplicit:
                mode = VsftpdServer::kImplicitTls;
                break;
            case ConnectionRecord::kProtocolFtpsExplicit:
                mode = VsftpdServer::kExplicitTls;
                break;
            default:
                return nullptr;
        }
        auto link = peers::MakeFtpLink(mode, m_ca ? m_ca->CaFile() : "");
        if (m_minRate > 0)
            link->SetMinimumRate(m_minRate, 500);
        return link;
    }

    std::unique_ptr<CWsTestClient> Page(const std::string& origin) {
        auto page = std::make_unique<CWsTestClient>();
        EXPECT_TRUE(page->Connect(server.GetListenPort(), origin));
        return page;
    }

    std::string Join(CWsTestClient& page, const std::string& siteBase, const std::string& protocol,
                     const std::string& css) {
        EXPECT_TRUE(page.SendText(ConnectMessage(siteBase, protocol, css)));
        return page.ReadText(kWaitMs);
    }

    // Joins and reads the reply, the worker's code and the other frames that the join brings
    // to the page (notices of the files it downloads), which may come in any order.
    void JoinChecked(CWsTestClient& page, const std::string& siteBase, const std::string& protocol,
                     const std::string& css, PageCode code = PageCode::kCheckingFiles,
                     const std::vector<std::string>& alsoSent = {}) {
        EXPECT_TRUE(page.SendText(ConnectMessage(siteBase, protocol, css)));
        std::multiset<std::string> expected(alsoSent.begin(), alsoSent.end());
        expected.insert(kConnected);
        expected.insert(CodeText(code));
        std::multiset<std::string> frames;
        while (frames.size() < expected.size())
            frames.insert(page.ReadText(kWaitMs));
        EXPECT_EQ(expected, frames);
    }

    CGlimmoraServer::SessionRef Session(const std::string& siteBase) {
        for (const auto& session : server.GetSessions())
            if (session->base == siteBase)
                return session;
        return nullptr;
    }

    // Waits until the session's watcher watches count files.
    bool WaitWatched(const std::string& siteBase, size_t count) {
        return WaitUntil([&] {
            auto session = Session(siteBase);
            if (!session)
                return false;
            CGlimmoraServer::ServerInfo::Use use(*session);
            return use->watcher && use->watcher->GetFileCount() == count;
        });
    }

    std::vector<std::string> BoxTexts() {
        std::vector<std::string> texts;
        for (const auto& question : prompts.GetQuestions())
            if (question.kind == "box")
                texts.push_back(question.text);
        return texts;
    }

    testutil::TempFolder m_folder;
    std::string m_data;
    peers::TestCa* m_ca = nullptr;  // the CA of a TLS site's server
    int m_minRate = 0;              // the links' minimum transfer rate, when set
    FileHandler handler;
    Prompts prompts;
    CGlimmoraServer server{&prompts};
};

TEST_F(SessionWorkerTest, LocalFolderSiteFindsWatchesAndAnnounces) {
    const std::string site = m_folder.Path() + "Site/";
    ::mkdir(site.c_str(), 0755);
    ::mkdir((site + "Css").c_str(), 0755);
    ASSERT_TRUE(testutil::WriteFile(site + "Css/Main.css", "h1{}"));
    ASSERT_TRUE(testutil::WriteFile(site + "top.css", "body{}"));
    server.GetConnections().SetLocalConnection("site.test", site);

    auto page = Page("http://site.test");
    JoinChecked(*page, "site.test", "http:", R"({"/Css/":["Main.css"],"/":["top.css"]})");
    ASSERT_TRUE(WaitWatched("site.test", 2));
    EXPECT_TRUE(prompts.GetQuestions().empty());

    Rewrite(site + "Css/Main.css", "h1{color:red}");
    EXPECT_EQ(FileModifiedText("Main.css", "/Css/"), page->ReadText(kWaitMs));
    Rewrite(site + "top.css", "body{color:red}");
    EXPECT_EQ(FileModifiedText("top.css", "/"), page->ReadText(kWaitMs));
    EXPECT_EQ((std::vector<std::string>{site + "Css/Main.css /Css/Main.css", site + "top.css /top.css"}),
              Changes(handler, 2));

    // The site moves to another folder: its files are found and reported there.
    const std::string moved = m_folder.Path() + "Moved/";
    ::mkdir(moved.c_str(), 0755);
    ::mkdir((moved + "Css").c_str(), 0755);
    ASSERT_TRUE(testutil::WriteFile(moved + "Css/Main.css", "h1{}"));
    server.GetConnections().SetLocalConnection("site.test", moved);
    JoinChecked(*page, "site.test", "http:", R"({"/Css/":["Main.css"]})");
    ASSERT_TRUE(WaitWatched("site.test", 3));
    Rewrite(moved + "Css/Main.css", "h1{color:blue}");
    EXPECT_EQ(FileModifiedText("Main.css", "/Css/"), page->ReadText(kWaitMs));
    EXPECT_EQ(moved + "Css/Main.css /Css/Main.css", Changes(handler, 3).back());
}

TEST_F(SessionWorkerTest, FilePageWatchesItsFolderWhateverTheCaseOfItsKey) {
    const std::string site = m_folder.Path() + "My Site/";
    ::mkdir(site.c_str(), 0755);
    ASSERT_TRUE(testutil::WriteFile(site + "Style.css", "a{}"));
    // Pages report their folder as a URL; the session key is lower case. The user is asked
    // about the folder as it is on disk.
    prompts.QueueFolderAnswer(true);
    auto page = Page("null");
    EXPECT_EQ(kConnected,
              Join(*page, "file://" + m_folder.Path() + "my%20site", "file:", R"({"/":["Style.css"]})"));
    ASSERT_EQ(1u, prompts.CountQuestions("file folder"));
    EXPECT_EQ(site, prompts.GetQuestions().back().site);
    ASSERT_TRUE(WaitWatched(base::ToLowerCopy("file://" + m_folder.Path() + "my site"), 1));
    Rewrite(site + "Style.css", "a{color:red}");
    EXPECT_EQ(FileModifiedText("Style.css", "/"), page->ReadText(kWaitMs));
    EXPECT_EQ((std::vector<std::string>{site + "Style.css /Style.css"}), Changes(handler, 1));
}

TEST_F(SessionWorkerTest, FileOpenedOnThisComputerIsReportedToTheHandlersOnly) {
    const std::string file = m_folder.Path() + "Local Sheet.css";
    ASSERT_TRUE(testutil::WriteFile(file, "a{}"));
    ASSERT_EQ(1, server.OpenLocalFile(file.c_str()));
    ASSERT_TRUE(WaitWatched("Computer", 1));
    Rewrite(file, "a{color:red}");
    ASSERT_TRUE(WaitUntil([&] { return !Changes(handler).empty(); }));
    EXPECT_EQ((std::vector<std::string>{file + " " + file}), Changes(handler));
}

TEST_F(SessionWorkerTest, PendingConnectsQueuedTogetherAreAllHandled) {
    const std::string site = m_folder.Path() + "site/";
    ::mkdir(site.c_str(), 0755);
    ASSERT_TRUE(testutil::WriteFile(site + "a.css", "a{}"));
    ASSERT_TRUE(testutil::WriteFile(site + "b.css", "b{}"));
    server.GetConnections().SetLocalConnection("site.test", site);
    auto first = Page("http://site.test");
    auto second = Page("http://site.test");
    JoinChecked(*first, "site.test", "http", R"({"/":["a.css"]})");
    JoinChecked(*second, "site.test", "http", R"({"/":["a.css"]})");

    // Two records wait before the worker wakes once: the pass signals itself for the second.
    const auto clients = Session("site.test")->Clients();
    ASSERT_EQ(2u, clients.size());
    PendingConnect one(clients[0]), two(clients[1]);
    one.AddFile("a.css");
    two.AddFile("b.css");
    server.GetPendingConnects().Push(std::move(one));
    server.GetPendingConnects().Push(std::move(two));
    server.SignalEvent(PassEvent(WorkerPass::kRemoteConnect));
    EXPECT_EQ(CodeText(PageCode::kCheckingFiles), first->ReadText(kWaitMs));
    EXPECT_EQ(CodeText(PageCode::kCheckingFiles), second->ReadText(kWaitMs));
    ASSERT_TRUE(WaitWatched("site.test", 2));
}

TEST_F(SessionWorkerTest, TraversalPathsTouchNothing) {
    const std::string site = m_folder.Path() + "site/";
    ::mkdir(site.c_str(), 0755);
    ASSERT_TRUE(testutil::WriteFile(site + "a.css", "a{}"));
    const std::string sentinel = m_folder.Path() + "sentinel.css";
    ASSERT_TRUE(testutil::WriteFile(sentinel, "keep"));
    server.GetConnections().SetLocalConnection("site.test", site);

    auto page = Page("http://site.test");
    EXPECT_NE(kConnected, Join(*page, "site.test", "http", R"({"/":["../sentinel.css"]})"));
    EXPECT_NE(kConnected, Join(*page, "site.test", "http", R"({"/%2e%2e/":["sentinel.css"]})"));
    JoinChecked(*page, "site.test", "http", R"({"/":["a.css"]})");
    ASSERT_TRUE(WaitWatched("site.test", 1));

    // A record that got past the page's checks still reaches nothing outside the site.
    PendingConnect hostile(Session("site.test")->Clients().front());
    hostile.AddFile("../sentinel.css");
    hostile.AddFile("a.css/../../sentinel.css");
    server.GetPendingConnects().Push(std::move(hostile));
    server.SignalEvent(PassEvent(WorkerPass::kRemoteConnect));
    EXPECT_EQ(CodeText(PageCode::kCheckingFiles), page->ReadText(kWaitMs));
    ASSERT_TRUE(WaitUntil([&] { return BoxTexts().size() == 1; }));
    EXPECT_EQ(0u, BoxTexts()[0].find("Unable to locate any files on the server."));
    EXPECT_EQ(1u, CGlimmoraServer::ServerInfo::Use(*Session("site.test"))->watcher->GetFileCount());
    Rewrite(sentinel, "still kept");
    EXPECT_EQ("<none>", page->ReadText(600));
    EXPECT_EQ("still kept", testutil::ReadFile(sentinel));
    EXPECT_TRUE(Changes(handler).empty());
}

// ---- remote sites on real servers

class RemoteSiteTest : public SessionWorkerTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        if (!peers::IsRoot())
            GTEST_SKIP() << "the server tests need root for a local account";
        SessionWorkerTest::SetUp();
        m_account = std::make_unique<peers::RemoteAccount>(m_folder.Path());
        ASSERT_TRUE(m_account->IsValid());
        m_home = m_account->Home();
        m_user = &m_account->User();
        int port = 0;
        if (GetParam() == ConnectionRecord::kProtocolSftp) {
            m_sshd = m_account->Sftp();
            ASSERT_TRUE(m_sshd);
            ASSERT_TRUE(testutil::WriteFile(m_data + "shh_known_hosts.dat", m_sshd->KnownHostsLine(), 0600));
            port = m_sshd->Port();
            m_remoteRoot = m_home + "/www/";  // SFTP sees the whole file system
        } else {
            VsftpdServer::Mode mode = VsftpdServer::kPlain;
            if (GetParam() != ConnectionRecord::kProtocolFtp) {
                m_ca = &m_account->Ca();
                mode = GetParam() == ConnectionRecord::kProtocolFtpsImplicit ? VsftpdServer::kImplicitTls
                                                                             : VsftpdServer::kExplicitTls;
            }
            m_ftp = m_account->Ftp(mode);
            ASSERT_TRUE(m_ftp);
            port = m_ftp->Port();
            m_remoteRoot = "/www/";  // the FTP account is locked into its home
        }
        server.GetConnections().SetFtpConnection("site.test", m_remoteRoot, "127.0.0.1", m_user->Name(),
                                                 m_user->Password(), port, GetParam(), false);
        m_cache =
            m_data + "Orvane Soft/Glimmora/ftp/cache/" + CRemoteCache::MakeFolderName("site.test") + "/";
    }

    void StopServer() {
        if (m_ftp)
            m_ftp->Stop();
        if (m_sshd)
            m_sshd->Stop();
    }

    void PutRemote(const std::string& relative, const std::string& content) {
        ASSERT_TRUE(m_account->Put(relative, content));
    }

    // The remote file's write time in nanoseconds; -1 when it is missing.
    int64_t RemoteTime(const std::string& relative) { return m_account->WriteTime(relative); }

    std::unique_ptr<peers::RemoteAccount> m_account;
    std::string m_home, m_cache, m_remoteRoot;
    peers::TestUser* m_user = nullptr;
    VsftpdServer* m_ftp = nullptr;
    peers::SshdServer* m_sshd = nullptr;
};

TEST_P(RemoteSiteTest, DownloadsUploadsAndAnnouncesAndLosesNothingWhenTheServerIsDown) {
    PutRemote("www/Css/Main.css", "h1{color:red}");
    PutRemote("www/top.css", "body{}");
    const std::string sheets = R"({"/Css/":["Main.css"],"/":["top.css"]})";

    auto page = Page("http://site.test");
    JoinChecked(*page, "site.test", "http", sheets);
    ASSERT_TRUE(WaitWatched("site.test", 2));
    EXPECT_EQ("h1{color:red}", testutil::ReadFile(m_cache + "Css/Main.css"));
    EXPECT_EQ("body{}", testutil::ReadFile(m_cache + "top.css"));

    // Saved here: uploaded first, then the page is told.
    Rewrite(m_cache + "Css/Main.css", "h1{color:green}");
    EXPECT_EQ(FileModifiedText("Main.css", "/Css/"), page->ReadText(kWaitMs));
    EXPECT_EQ("h1{color:green}", testutil::ReadFile(m_home + "/www/Css/Main.css"));
    EXPECT_EQ((std::vector<std::string>{m_cache + "Css/Main.css /Css/Main.css"}), Changes(handler, 1));

    // Changed on the server: the next connect brings it in, and that download is not sent back.
    // Every page of the session hears of it, the joining one perhaps before its code.
    PutRemote("www/top.css", "body{margin:0}");
    const int64_t changedOnServer = RemoteTime("www/top.css");
    auto second = Page("http://site.test");
    JoinChecked(*second, "site.test", "http", sheets, PageCode::kCheckingFiles,
                {FileModifiedText("top.css", "/")});
    EXPECT_EQ(FileModifiedText("top.css", "/"), page->ReadText(kWaitMs));
    EXPECT_EQ("body{margin:0}", testutil::ReadFile(m_cache + "top.css"));
    // The notice follows any upload, so none happened.
    EXPECT_EQ(changedOnServer, RemoteTime("www/top.css"));
    EXPECT_TRUE(prompts.GetQuestions().empty());

    // The server goes down: the user hears which file did not go where and why, and that the
    // edit is safe here; the page is still told, the windows hear that the change was not sent
    // (the sheet stays modified), and the edit stays in the cache, also through the next connect.
    StopServer();
    Rewrite(m_cache + "Css/Main.css", "h1{color:blue}");
    EXPECT_EQ(FileModifiedText("Main.css", "/Css/"), page->ReadText(kWaitMs));
    ASSERT_EQ(1u, BoxTexts().size());
    const std::string shownServer = "127.0.0.1:" + std::to_string(m_ftp ? m_ftp->Port() : m_sshd->Port());
    const std::string refused = "\n\nconnect: Connection refused";
    EXPECT_EQ("Unable to upload " + m_remoteRoot + "Css/Main.css: the FTP server " + shownServer +
                  " cannot be reached" + refused +
                  "\n\nThe change is kept on this computer and is uploaded when the sheet is saved again.",
              BoxTexts()[0]);
    ASSERT_TRUE(WaitUntil([&] { return handler.Count(handler.unsent) == 1; }));
    EXPECT_EQ(m_cache + "Css/Main.css", handler.Copy(handler.unsent)[0].fullPath);
    EXPECT_EQ("/Css/Main.css", handler.Copy(handler.unsent)[0].relativePath);

    EXPECT_EQ(kConnected, Join(*page, "site.test", "http", sheets));
    ASSERT_TRUE(WaitUntil([&] { return BoxTexts().size() == 3; }));
    // A connect that comes while the answer is given waits behind it and is not asked about:
    // the next one comes once the worker is done.
    ASSERT_TRUE(WaitUntil([&] { return server.IsWorkerIdle(); }));
    EXPECT_EQ("Unable to re-connect to the FTP server: " + shownServer + refused, BoxTexts()[1]);
    EXPECT_EQ("Failed to connect to " + shownServer + refused, BoxTexts()[2]);
    const auto questions = prompts.GetQuestions();
    EXPECT_EQ("Re-Configure", questions.back().buttons.at(ISessionPromptService::kYes));
    EXPECT_EQ(StyleBits(SessionBoxStyle::kYesNoWarning), questions.back().style);
    EXPECT_EQ("h1{color:blue}", testutil::ReadFile(m_cache + "Css/Main.css"));
    EXPECT_EQ("body{margin:0}", testutil::ReadFile(m_cache + "top.css"));

    // "Re-Configure": the connection-type dialog shows the record, and a confirmed change makes
    // the page connect again.
    prompts.QueueBoxAnswer(ISessionPromptService::kOk);
    prompts.QueueBoxAnswer(ISessionPromptService::kYes);
    prompts.QueueChoice(Prompts::Local(m_folder.Path()));
    JoinChecked(*page, "site.test", "http", sheets, PageCode::kReconnect);
    const auto asked = prompts.GetQuestions().back();
    EXPECT_EQ("connection type", asked.kind);
    ASSERT_TRUE(asked.existing);
    EXPECT_EQ(ConnectionRecord::kFtp, asked.existing->type);
    EXPECT_EQ(ConnectionRecord::kLocal, server.GetConnections().FindConnection("site.test")->type);
}

TEST_P(RemoteSiteTest, FilesMissingOnTheServerAreListedAndTheOthersWatched) {
    PutRemote("www/css/a.css", "a{}");
    PutRemote("www/css/b.css", "b{}");
    auto page = Page("http://site.test");
    JoinChecked(*page, "site.test", "http", R"({"/css/":["a.css","gone.css","b.css"],"/":["x.css"]})");
    ASSERT_TRUE(WaitUntil([&] { return BoxTexts().size() == 1; }));
    EXPECT_EQ("Unable to locate some files on the server.\n\nServer: site.test\nPath: " + m_remoteRoot +
                  "\n\nFiles:\n" + m_remoteRoot + "x.css\n" + m_remoteRoot +
                  "css/gone.css\n\n\nAre you sure that this is the correct configuration.",
              BoxTexts()[0]);
    EXPECT_EQ("Yes", prompts.GetQuestions()[0].buttons.at(ISessionPromptService::kNo));
    // "Yes" (keep the configuration) watches what was found.
    ASSERT_TRUE(WaitWatched("site.test", 2));

    // The file also goes from the server: its copy goes at the next connect, and none is left.
    ::unlink((m_home + "/www/css/b.css").c_str());
    prompts.QueueBoxAnswer(ISessionPromptService::kNo);
    JoinChecked(*page, "site.test", "http", R"({"/css/":["b.css"]})");
    ASSERT_TRUE(WaitUntil([&] { return BoxTexts().size() == 2; }));
    EXPECT_EQ(0u, BoxTexts()[1].find("Unable to locate any files on the server."));
    EXPECT_FALSE(testutil::Exists(m_cache + "css/b.css"));
    EXPECT_TRUE(testutil::Exists(m_cache + "css/a.css"));

    if (!m_ftp)
        return;  // the SFTP link's floor is the same box's; sshd cannot be slowed
    // A download that falls below the minimum rate (the server sends 100 kB/s, the links want
    // twice that) is told with its reason, not as a file missing on the server; the small file
    // is watched.
    PutRemote("www/css/big.css", std::string(400 * 1024, 'x'));
    server.CloseAllSessions();
    server.ReapRetiredSessions();
    const int ftpPort = m_ftp->Port();
    m_ftp->Stop();
    m_ftp->AddConfig("local_max_rate=100000\n");
    ASSERT_TRUE(m_ftp->Start(ftpPort));
    m_minRate = 200000;
    auto third = Page("http://site.test");
    JoinChecked(*third, "site.test", "http", R"({"/css/":["a.css","big.css"]})");
    ASSERT_TRUE(WaitUntil([&] { return BoxTexts().size() == 3; }));
    EXPECT_EQ("Unable to download files from the FTP server: 127.0.0.1:" + std::to_string(ftpPort) + "\n\n" +
                  m_remoteRoot + "css/big.css\nthe transfer fell below " + std::to_string(m_minRate) +
                  " bytes per second\n",
              BoxTexts()[2]);
    ASSERT_TRUE(WaitWatched("site.test", 1));
    EXPECT_EQ(3u, BoxTexts().size());
}

INSTANTIATE_TEST_SUITE_P(
    Links, RemoteSiteTest,
    ::testing::Values(ConnectionRecord::kProtocolFtp, ConnectionRecord::kProtocolFtpsExplicit,
                      ConnectionRecord::kProtocolFtpsImplicit, ConnectionRecord::kProtocolSftp),
    [](const ::testing::TestParamInfo<int>& info) {
        return info.param == ConnectionRecord::kProtocolFtp            ? std::string("Ftp")
               : info.param == ConnectionRecord::kProtocolFtpsExplicit ? std::string("ExplicitTls")
               : info.param == ConnectionRecord::kProtocolFtpsImplicit ? std::string("ImplicitTls")
                                                                       : std::string("Sftp");
    });

// The named numbers keep the values that pages, the worker and the prompt service expect.
TEST(SessionCodesTest, NamesKeepTheirValues) {
    EXPECT_EQ(1, static_cast<int>(PageCode::kCheckingFiles));
    EXPECT_EQ(3, static_cast<int>(PageCode::kReconnect));
    EXPECT_EQ(4, static_cast<int>(PageCode::kDisconnect));
    EXPECT_EQ(0, PassEvent(WorkerPass::kRemoteConnect));
    EXPECT_EQ(1, PassEvent(WorkerPass::kFileConnect));
    EXPECT_EQ(2, PassEvent(WorkerPass::kSmbConnect));
    EXPECT_EQ(3, kWorkerPassCount);
    EXPECT_EQ(0x20010030u, StyleBits(SessionBoxStyle::kOkWarning));
    EXPECT_EQ(0x20010034u, StyleBits(SessionBoxStyle::kYesNoWarning));
    EXPECT_EQ(0x60010030u, StyleBits(SessionBoxStyle::kFtpErrorOk));
    EXPECT_EQ(0x60010034u, StyleBits(SessionBoxStyle::kFtpErrorYesNo));
}

// Each record protocol maps to the type that its link class reports.
TEST(SessionCodesTest, LinkTypeOfProtocolMatchesTheLinkClasses) {
    CFtp ftp;
    CFtpImplictSSL implicitTls;
    CFtpExplictSSL explicitTls;
    CFtpSSH sftp;
    EXPECT_EQ(ftp.GetType(), LinkTypeOfProtocol(ConnectionRecord::kProtocolFtp));
    EXPECT_EQ(implicitTls.GetType(), LinkTypeOfProtocol(ConnectionRecord::kProtocolFtpsImplicit));
    EXPECT_EQ(explicitTls.GetType(), LinkTypeOfProtocol(ConnectionRecord::kProtocolFtpsExplicit));
    EXPECT_EQ(sftp.GetType(), LinkTypeOfProtocol(ConnectionRecord::kProtocolSftp));
}

}  // namespace
