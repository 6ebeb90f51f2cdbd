// The FTP, explicit-TLS and implicit-TLS links against real vsftpd servers on loopback.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <stdexcept>

#include "core/remote/Ftp.h"
#include "core/remote/FtpSSH.h"
#include "core/remote/FtpSSL.h"
#include "tests/support/FtpLinks.h"
#include "tests/support/LoopbackPeers.h"
#include "tests/support/RecordingLogSink.h"
#include "tests/support/RemoteAccountTest.h"
#include "tests/support/VsftpdServer.h"

using peers::VsftpdServer;

namespace {

// Builds a time from calendar fields read as UTC with hours zero: tm_year counts from 1900 and
// tm_mon is zero-based, hence the offsets.
int64_t Utc(int year, int month, int day) {
    struct tm parts {};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    return static_cast<int64_t>(timegm(&parts));
}

// Produces size reproducible bytes, each (i*7919 + i/251) & 0xff. For example, i = 1 gives 7919 &
// 0xff = 239 and i = 2 gives 15838 & 0xff = 222. A transfer can therefore be checked byte for byte
// against a fresh call.
std::string Bytes(size_t size) {
    std::string data;
    data.reserve(size);
    for (size_t i = 0; i < size; ++i)
        data += static_cast<char>((i * 7919 + i / 251) & 0xff);
    return data;
}

// Lists the entry names of folder, leaving out "." and "..", in readdir order. A folder that
// cannot be opened yields an empty list, so an empty result does not tell a missing folder from an
// empty one.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.push_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

class FtpLinkTest : public peers::RemoteAccountTest {
protected:
    // A null server throws, so the test fails instead of dereferencing it.
    VsftpdServer& Server(VsftpdServer::Mode mode) {
        // The implicit server's certificate names only "localhost", so that the name check shows;
        // the plain server names another address in its passive replies: the link must not follow it.
        VsftpdServer* server = m_account->Ftp(
            mode, mode == VsftpdServer::kImplicitTls ? "DNS:localhost" : "IP:127.0.0.1,DNS:localhost",
            mode == VsftpdServer::kPlain ? "127.0.0.2" : "127.0.0.1");
        if (!server)
            throw std::runtime_error("no FTP server");
        return *server;
    }

    // A CA file is handed over only for TLS modes with trustCa set; a plain link, or an untrusted
    // one, gets an empty string.
    std::unique_ptr<CFtp> MakeLink(VsftpdServer::Mode mode, bool trustCa = true) {
        return peers::MakeFtpLink(mode,
                                  trustCa && mode != VsftpdServer::kPlain ? m_account->Ca().CaFile() : "");
    }

    // The implicit-TLS host must be "localhost" to match the only name its certificate carries;
    // the other modes connect by address.
    static std::string HostFor(VsftpdServer::Mode mode) {
        return mode == VsftpdServer::kImplicitTls ? "localhost" : "127.0.0.1";
    }

    // A server of the mode and a link logged in to it.
    std::unique_ptr<CFtp> LoggedIn(VsftpdServer::Mode mode) {
        // Uses EXPECT rather than ASSERT because this function returns a value. On a failed login
        // it still returns the link, and the caller's later checks then fail.
        int port = Server(mode).Port();
        auto link = MakeLink(mode);
        EXPECT_TRUE(link->Connect(HostFor(mode).c_str(), port));
        EXPECT_TRUE(link->Login(m_user->Name().c_str(), m_user->Password().c_str()));
        EXPECT_TRUE(link->IsLoggedIn());
        return link;
    }
};

class FtpLinkKinds : public FtpLinkTest, public ::testing::WithParamInterface<VsftpdServer::Mode> {};

// Keeps the last done/total pair and how many times the link reported progress.
struct Progress {
    int64_t lastDone = 0, lastTotal = 0;
    int calls = 0;
    static void Callback(int64_t done, int64_t total, void* context) {
        auto* self = static_cast<Progress*>(context);
        self->lastDone = done;
        self->lastTotal = total;
        ++self->calls;
    }
};

// One pass through listing, download, upload, a refused retrieve, reconnect and disconnect, run
// for each mode.
TEST_P(FtpLinkKinds, LogsInListsDownloadsAndUploads) {
    const VsftpdServer::Mode mode = GetParam();
    PutRemote("hello.txt", "hello\n");
    // Sets hello.txt's access and modification times to a fixed UTC midnight, which the listing
    // must report back exactly.
    struct utimbuf old {
        static_cast<time_t>(Utc(2020, 3, 4)), static_cast<time_t>(Utc(2020, 3, 4))
    };
    ::utime((m_home + "/hello.txt").c_str(), &old);
    const std::string sheet = Bytes(70000) + "\r\n\0end";
    PutRemote("Style Sheet \xc3\xa9.CSS", sheet);
    ::mkdir((m_home + "/css").c_str(), 0755);
    m_user->Own(m_home + "/css");
    PutRemote("css/site.css", "a{}");

    auto link = LoggedIn(mode);
    // Type numbers by mode: 1 plain, 2 implicit TLS, 3 explicit TLS.
    EXPECT_EQ(link->GetType(), mode == VsftpdServer::kPlain ? 1 : mode == VsftpdServer::kImplicitTls ? 2 : 3);
    EXPECT_EQ(link->GetPort(), Server(mode).Port());

    FtpFileTimeMap files;
    ASSERT_TRUE(link->List("/", files));
    ASSERT_EQ(files.count("hello.txt"), 1u);
    EXPECT_EQ(files["hello.txt"], Utc(2020, 3, 4));
    EXPECT_EQ(files.count("style sheet \xc3\xa9.css"), 1u);  // ASCII letters lower-cased only
    EXPECT_EQ(files.count("css"), 1u);
    const int64_t now = static_cast<int64_t>(time(nullptr));
    // The sheet was just written, so its listed time must be within two minutes of now.
    EXPECT_LE(std::llabs(files["style sheet \xc3\xa9.css"] - now), 120);

    FtpFileTimeMap sub;
    ASSERT_TRUE(link->List("/css", sub));
    EXPECT_EQ(sub.size(), 1u);
    EXPECT_EQ(sub.count("site.css"), 1u);

    Progress progress;
    link->SetProgressCallback(&Progress::Callback, &progress);
    const std::string target = m_local + "sheet.css";
    ASSERT_TRUE(testutil::WriteFile(target, "old content"));
    // The target already holds other content, so the byte comparison below shows it was replaced.
    ASSERT_TRUE(link->Download(target.c_str(), "/Style Sheet \xc3\xa9.CSS"));
    EXPECT_EQ(testutil::ReadFile(target), sheet);
    // More than one progress call, with the last one equal to the full size, shows progress is
    // reported along the way and ends complete.
    EXPECT_GT(progress.calls, 1);
    EXPECT_EQ(progress.lastDone, static_cast<int64_t>(sheet.size()));
    EXPECT_EQ(progress.lastTotal, static_cast<int64_t>(sheet.size()));

    const std::string upload = Bytes(50000) + "\n\r\n\0";
    ASSERT_TRUE(testutil::WriteFile(m_local + "up.css", upload));
    ASSERT_TRUE(link->Upload((m_local + "up.css").c_str(), "/css/up loaded \xc3\xbc.css"));
    EXPECT_EQ(testutil::ReadFile(m_home + "/css/up loaded \xc3\xbc.css"), upload);
    // A local file that does not exist makes the upload fail.
    EXPECT_FALSE(link->Upload((m_local + "missing.css").c_str(), "/css/missing.css"));

    // A refused retrieve fails and leaves the local file alone.
    EXPECT_FALSE(link->Download(target.c_str(), "/no such file.css"));
    EXPECT_EQ(testutil::ReadFile(target), sheet);
    // The refused retrieve also logs the link out, which is why Reconnect follows.
    EXPECT_FALSE(link->IsLoggedIn());

    // With both arguments null, Reconnect logs in again; the List after it succeeds only if it
    // did.
    ASSERT_TRUE(link->Reconnect(nullptr, nullptr));
    files.clear();
    ASSERT_TRUE(link->List("/css", files));
    EXPECT_EQ(files.count("up loaded \xc3\xbc.css"), 1u);

    ASSERT_TRUE(link->Disconnect());
    EXPECT_FALSE(link->IsLoggedIn());
    EXPECT_FALSE(link->List("/", files));
    // An empty temporary folder shows the downloads left no temporary files behind.
    EXPECT_TRUE(FilesIn(m_temp).empty());
}

// The server dies part-way through a transfer: the local file stays as it was, no temporary
// file is left, the link is logged out and reconnects.
TEST_P(FtpLinkKinds, TransferCutByTheServerLeavesTheTargetIntact) {
    const VsftpdServer::Mode mode = GetParam();
    // At 48 MiB the transfer is still running when the first progress call drops the server's
    // sessions.
    PutRemote("big.css", Bytes(48 * 1024 * 1024));
    auto link = LoggedIn(mode);
    struct Cut {
        VsftpdServer* server;
        bool done = false;
        // Drops the sessions on the first call only; done keeps later calls from dropping them
        // again.
        static void Callback(int64_t, int64_t, void* context) {
            auto* self = static_cast<Cut*>(context);
            if (!self->done)
                self->server->DropSessions();
            self->done = true;
        }
    } cut{&Server(mode)};
    link->SetProgressCallback(&Cut::Callback, &cut);
    const std::string target = m_local + "big.css";
    ASSERT_TRUE(testutil::WriteFile(target, "the cached copy"));
    EXPECT_FALSE(link->Download(target.c_str(), "/big.css"));
    EXPECT_TRUE(cut.done);
    EXPECT_EQ(testutil::ReadFile(target), "the cached copy");
    EXPECT_TRUE(FilesIn(m_temp).empty());
    EXPECT_FALSE(link->IsLoggedIn());

    // The callback is removed so the reconnect and list are not cut as well.
    link->SetProgressCallback(nullptr, nullptr);
    ASSERT_TRUE(link->Reconnect(nullptr, nullptr));
    FtpFileTimeMap files;
    EXPECT_TRUE(link->List("/", files));
    EXPECT_EQ(files.count("big.css"), 1u);
}

// Returns the permission bits (07777 mask), or 0 when stat fails.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The server dies part-way through an upload over an existing file: the file stays as it was,
// whole, and the link, logged out, has removed what the upload left under its temporary name;
// the next upload replaces the file with its mode kept.
TEST_P(FtpLinkKinds, UploadCutShortLeavesTheRemoteFileWhole) {
    const VsftpdServer::Mode mode = GetParam();
    // old is 1 MiB. fresh is a 3 MiB run of the same sequence shifted by one byte, so it differs
    // from old in both length and content.
    const std::string old = Bytes(1 << 20);
    PutRemote("site.css", old);
    ::chmod((m_home + "/site.css").c_str(), 0664);
    const std::string fresh = Bytes((3 << 20) + 1).substr(1);
    ASSERT_TRUE(testutil::WriteFile(m_local + "site.css", fresh));
    auto link = LoggedIn(mode);
    struct Cut {
        VsftpdServer* server;
        bool done = false;
        static void Callback(int64_t done, int64_t, void* context) {
            auto* self = static_cast<Cut*>(context);
            // Drops the sessions once at least 1 MiB, a third of fresh, has gone out, so part of
            // the upload really reached the server.
            if (!self->done && done >= (1 << 20)) {
                self->done = true;
                self->server->DropSessions();
            }
        }
    } cut{&Server(mode)};
    link->SetProgressCallback(&Cut::Callback, &cut);
    EXPECT_FALSE(link->Upload((m_local + "site.css").c_str(), "/site.css"));
    EXPECT_TRUE(cut.done);
    EXPECT_FALSE(link->IsLoggedIn());
    // Comparing with == inside EXPECT_TRUE keeps a failure from printing megabytes of data.
    EXPECT_TRUE(testutil::ReadFile(m_home + "/site.css") == old);
    // Only site.css remains, so nothing is left under a temporary name.
    EXPECT_EQ(FilesIn(m_home), std::vector<std::string>{"site.css"});

    link->SetProgressCallback(nullptr, nullptr);
    ASSERT_TRUE(link->Reconnect(nullptr, nullptr));
    ASSERT_TRUE(link->Upload((m_local + "site.css").c_str(), "/site.css"));
    // Not direct means the upload went through a temporary name; the file still ends with its
    // earlier 0664 mode.
    EXPECT_FALSE(link->WasUploadDirect());
    EXPECT_TRUE(testutil::ReadFile(m_home + "/site.css") == fresh);
    EXPECT_EQ(ModeOf(m_home + "/site.css"), 0664u);
    EXPECT_EQ(FilesIn(m_home), std::vector<std::string>{"site.css"});
}

TEST_P(FtpLinkKinds, ReconnectsAfterTheServerDroppedTheControlConnection) {
    const VsftpdServer::Mode mode = GetParam();
    PutRemote("a.css", "a");
    auto link = LoggedIn(mode);
    Server(mode).DropSessions();
    FtpFileTimeMap files;
    // The first command after the drop fails, and that failure logs the link out.
    EXPECT_FALSE(link->List("/", files));
    EXPECT_FALSE(link->IsLoggedIn());
    ASSERT_TRUE(link->Reconnect(nullptr, nullptr));
    EXPECT_TRUE(link->IsLoggedIn());
    ASSERT_TRUE(link->List("/", files));
    EXPECT_EQ(files.count("a.css"), 1u);
}

// Indexes kNames by the mode's value, so the names must stay in the order of the mode enumeration.
std::string KindName(const ::testing::TestParamInfo<VsftpdServer::Mode>& info) {
    static const char* const kNames[] = {"Plain", "ExplicitTls", "ImplicitTls"};
    return kNames[info.param];
}

INSTANTIATE_TEST_SUITE_P(AllKinds, FtpLinkKinds,
                         ::testing::Values(VsftpdServer::kPlain, VsftpdServer::kExplicitTls,
                                           VsftpdServer::kImplicitTls),
                         KindName);

// After the wrong password, Reconnect is given the right password as its second argument, with
// null for the first, and that logs in.
TEST_F(FtpLinkTest, WrongPasswordFailsAndTheRightOneLogsIn) {
    int port = Server(VsftpdServer::kPlain).Port();
    auto link = MakeLink(VsftpdServer::kPlain);
    ASSERT_TRUE(link->Connect("127.0.0.1", port));
    EXPECT_FALSE(link->Login(m_user->Name().c_str(), "wrong password"));
    EXPECT_FALSE(link->IsLoggedIn());
    EXPECT_TRUE(link->Reconnect(nullptr, m_user->Password().c_str()));
    EXPECT_TRUE(link->IsLoggedIn());
}

TEST_F(FtpLinkTest, CertificateMustChainToATrustedRootAndNameTheHost) {
    int explicitPort = Server(VsftpdServer::kExplicitTls).Port();
    int implicitPort = Server(VsftpdServer::kImplicitTls).Port();
    // Not trusted: explicit TLS fails at login, implicit TLS at connect.
    auto untrusted = MakeLink(VsftpdServer::kExplicitTls, false);
    ASSERT_TRUE(untrusted->Connect("127.0.0.1", explicitPort));
    EXPECT_FALSE(untrusted->Login(m_user->Name().c_str(), m_user->Password().c_str()));
    EXPECT_FALSE(untrusted->IsLoggedIn());
    auto untrustedImplicit = MakeLink(VsftpdServer::kImplicitTls, false);
    EXPECT_FALSE(untrustedImplicit->Connect("localhost", implicitPort));
    // Trusted, but the certificate names "localhost" only.
    auto wrongName = MakeLink(VsftpdServer::kImplicitTls);
    // The same link fails by address and then succeeds by name, so only the name check stopped it.
    EXPECT_FALSE(wrongName->Connect("127.0.0.1", implicitPort));
    EXPECT_TRUE(wrongName->Connect("localhost", implicitPort));
    // No user name went out before TLS stood.
    EXPECT_EQ(Server(VsftpdServer::kExplicitTls).Log().find("\"USER "), std::string::npos);
}

// For plain and explicit TLS, the kept reason and the logged line both carry the server's 530
// reply, and no captured log line contains the password.
TEST_F(FtpLinkTest, FailuresKeepAndLogTheirReasonButNeverThePassword) {
    const std::string password = "Secret-Pass-4711";
    for (VsftpdServer::Mode mode : {VsftpdServer::kPlain, VsftpdServer::kExplicitTls}) {
        SCOPED_TRACE(mode);
        testutil::ScopedLogCapture log;
        int port = Server(mode).Port();
        auto link = MakeLink(mode);
        ASSERT_TRUE(link->Connect("127.0.0.1", port));
        EXPECT_FALSE(link->Login(m_user->Name().c_str(), password.c_str()));
        // The reason must begin with the server's three-digit code and a space.
        EXPECT_EQ(link->GetLastFailureReason().compare(0, 4, "530 "), 0) << link->GetLastFailureReason();
        const std::string where = "logging in to 127.0.0.1:" + std::to_string(port);
        // Has is given fragments that must all appear; the prefix tells plain from TLS links.
        EXPECT_TRUE(log.Sink().Has({mode == VsftpdServer::kPlain ? "ftp: " : "ftps: ", where, ": 530 "}));
        for (const std::string& line : log.Sink().Lines())
            EXPECT_EQ(line.find(password), std::string::npos) << line;
    }
    // TLS failures carry the certificate check's words.
    testutil::ScopedLogCapture log;
    int port = Server(VsftpdServer::kImplicitTls).Port();
    auto wrongName = MakeLink(VsftpdServer::kImplicitTls);
    EXPECT_FALSE(wrongName->Connect("127.0.0.1", port));
    EXPECT_NE(wrongName->GetLastFailureReason().find("certificate refused: IP address mismatch"),
              std::string::npos)
        << wrongName->GetLastFailureReason();
    EXPECT_TRUE(log.Sink().Has({"ftps: connecting to 127.0.0.1:", "IP address mismatch"}));
    // A transfer's own failure: the server's reply to the command.
    auto link = LoggedIn(VsftpdServer::kPlain);
    EXPECT_FALSE(link->Download((m_local + "x.css").c_str(), "/no-such-file.css"));
    EXPECT_EQ(link->GetLastFailureReason().compare(0, 4, "550 "), 0) << link->GetLastFailureReason();
    EXPECT_TRUE(log.Sink().Has({"ftp: downloading /no-such-file.css from 127.0.0.1:", ": 550 "}));
}

// The plain server cannot do AUTH TLS, so the explicit link must stop after that command and never
// send USER.
TEST_F(FtpLinkTest, ExplicitLoginWhoseAuthTlsIsRefusedSendsNoUserName) {
    int port = Server(VsftpdServer::kPlain).Port();  // no TLS there
    auto link = std::make_unique<CFtpExplictSSL>();
    link->SetTimeouts(3000, 10000);
    ASSERT_TRUE(link->Connect("127.0.0.1", port));
    EXPECT_FALSE(link->Login(m_user->Name().c_str(), m_user->Password().c_str()));
    std::string log = Server(VsftpdServer::kPlain).Log();
    EXPECT_NE(log.find("AUTH TLS"), std::string::npos) << log;
    EXPECT_EQ(log.find("\"USER "), std::string::npos) << log;
    // The log does show a user name once one is sent.
    auto plain = LoggedIn(VsftpdServer::kPlain);
    // Shows the server log does record USER when a user name is sent, so the earlier absence check
    // means something.
    EXPECT_NE(Server(VsftpdServer::kPlain).Log().find("\"USER "), std::string::npos);
}

TEST_F(FtpLinkTest, NamesWithLineBreaksOrNulAreRefusedBeforeAnyCommand) {
    PutRemote("keep.css", "keep");
    auto link = LoggedIn(VsftpdServer::kPlain);
    const std::string target = m_local + "t.css";
    ASSERT_TRUE(testutil::WriteFile(target, "t"));
    const std::string bad[] = {"/x\r\nDELE keep.css", "/x\nDELE keep.css",
                               std::string("/x\0DELE keep.css", 16)};
    for (const std::string& name : bad) {
        FtpFileTimeMap files;
        EXPECT_FALSE(link->Download(target.c_str(), name.c_str() + 0));
        EXPECT_FALSE(link->Upload(target.c_str(), name.c_str()));
        EXPECT_FALSE(link->List(name.c_str(), files));
    }
    // The NUL case reaches the link cut at the NUL (C strings): it is only a missing file there.
    EXPECT_TRUE(link->Reconnect(nullptr, nullptr));
    FtpFileTimeMap files;
    ASSERT_TRUE(link->List("/", files));
    EXPECT_EQ(files.count("keep.css"), 1u);
    EXPECT_TRUE(testutil::Exists(m_home + "/keep.css"));
    // No DELE in the server log shows none of the names got an injected command through.
    EXPECT_EQ(Server(VsftpdServer::kPlain).Log().find("DELE"), std::string::npos);
    EXPECT_EQ(testutil::ReadFile(target), "t");
}

// A server that refuses renames gets the file written in place, and the link says so.
TEST_F(FtpLinkTest, ServerThatRefusesRenamesGetsTheFileWrittenInPlace) {
    // A server of its own with RNFR and RNTO denied. The upload must fall back to writing the file
    // in place; the link stays logged in, and the log shows a rename was tried first.
    VsftpdServer server(m_folder.Path(), VsftpdServer::kPlain);
    server.AddConfig("cmds_denied=RNFR,RNTO\n");
    ASSERT_TRUE(server.Start()) << server.Log();
    PutRemote("site.css", "old");
    auto link = MakeLink(VsftpdServer::kPlain);
    ASSERT_TRUE(link->Connect("127.0.0.1", server.Port()));
    ASSERT_TRUE(link->Login(m_user->Name().c_str(), m_user->Password().c_str()));
    ASSERT_TRUE(testutil::WriteFile(m_local + "site.css", "new"));
    ASSERT_TRUE(link->Upload((m_local + "site.css").c_str(), "/site.css"));
    EXPECT_TRUE(link->WasUploadDirect());
    EXPECT_EQ(testutil::ReadFile(m_home + "/site.css"), "new");
    EXPECT_EQ(FilesIn(m_home), std::vector<std::string>{"site.css"});
    EXPECT_TRUE(link->IsLoggedIn());
    EXPECT_NE(server.Log().find("RNFR"), std::string::npos);
}

// Both kinds of link, FTP and SFTP, before any connection.
TEST(RemoteLinkOffline, FailsWithoutAConnectionTouchesNoFileAndDefaultsItsPort) {
    struct Case {
        const char* kind;
        std::function<std::unique_ptr<IFtpBase>()> make;
        int defaultPort;
        int type;
    };
    // Each case gives a factory for a short-timeout link, its kind's default port and its type
    // number: 21 and 1 for FTP, 22 and 4 for SFTP.
    const Case cases[] = {
        {"ftp",
         [] {
             auto link = std::make_unique<CFtp>();
             link->SetTimeouts(500, 500);
             return std::unique_ptr<IFtpBase>(std::move(link));
         },
         21, 1},
        {"sftp",
         [] {
             auto link = std::make_unique<CFtpSSH>();
             link->SetTimeout(500);
             return std::unique_ptr<IFtpBase>(std::move(link));
         },
         22, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        testutil::TempFolder folder;
        const std::string target = folder.Path() + "keep.css";
        ASSERT_TRUE(testutil::WriteFile(target, "keep"));
        std::unique_ptr<IFtpBase> link = c.make();
        FtpFileTimeMap files;
        EXPECT_FALSE(link->Download(target.c_str(), "/a.css"));
        EXPECT_FALSE(link->Upload(target.c_str(), "/a.css"));
        EXPECT_FALSE(link->List("/", files));
        EXPECT_FALSE(link->Login("user", "password"));
        // None of the failed calls may touch the existing local file.
        EXPECT_EQ(testutil::ReadFile(target), "keep");
        EXPECT_EQ(link->GetType(), c.type);
        // Port 0 means the kind's own port, any other port is kept.
        link->Connect("127.0.0.1", 0);
        EXPECT_EQ(link->GetPort(), c.defaultPort);
        // A port from FreePort must be kept as given, and the link must still not be logged in
        // afterwards.
        const int port = peers::FreePort();
        link->Connect("127.0.0.1", port);
        EXPECT_EQ(link->GetPort(), port);
        EXPECT_FALSE(link->IsLoggedIn());
    }
}

}  // namespace
