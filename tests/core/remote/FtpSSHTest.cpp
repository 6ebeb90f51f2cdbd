// The SFTP link against a real OpenSSH server on loopback.
#include "core/remote/FtpSSH.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>

#include "core/base/Event.h"
#include "tests/core/remote/ThrottledProxy.h"
#include "tests/support/LoopbackPeers.h"
#include "tests/support/RecordingLogSink.h"
#include "tests/support/RemoteAccountTest.h"
#include "tests/support/ScriptedPromptService.h"
#include "tests/support/SshdServer.h"
#include "tests/support/Waits.h"

using testutil::CountFiles;

namespace {

// Builds content of the given length in which byte i is (i * 131 + i / 509) mod 256, so the first
// three bytes are 0, 131 and 6. Bytes(n + 1).substr(1) is the same sequence shifted by one: it has
// Bytes(n)'s length but differs from it at the first byte.
std::string Bytes(size_t size) {
    std::string data;
    data.reserve(size);
    for (size_t i = 0; i < size; ++i)
        data += static_cast<char>((i * 131 + i / 509) & 0xff);
    return data;
}

// Counts the entries of a local folder whose names begin with prefix; the tests use it to find
// what an upload left under a temporary name. A folder that cannot be opened counts as zero.
size_t NamesStartingWith(const std::string& folder, const std::string& prefix) {
    size_t count = 0;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            if (std::string(entry->d_name).compare(0, prefix.size(), prefix) == 0)
                ++count;
        closedir(dir);
    }
    return count;
}

// Runs each test against the SFTP server of the account fixture; every link uses the fixture's
// scripted prompt service, so host-key questions can be answered in advance and inspected
// afterwards.
class FtpSSHTest : public peers::RemoteAccountTest {
protected:
    // When the base fixture reports that it is not ready, setup returns early and m_server stays
    // null; otherwise an account without an SFTP server fails the test here.
    void SetUp() override {
        RemoteAccountTest::SetUp();
        if (!Ready())
            return;
        m_server = m_account->Sftp();
        ASSERT_TRUE(m_server);
    }

    // Each link answers host-key questions through m_prompts and gets the same timeout; tests that
    // need a different timeout change it after the link is made.
    std::unique_ptr<CFtpSSH> MakeLink() {
        auto link = std::make_unique<CFtpSSH>();
        link->SetPromptService(&m_prompts);
        link->SetTimeout(10000);
        return link;
    }

    std::string KnownHostsFile() const { return m_appData + "shh_known_hosts.dat"; }
    // Writes the server's known-hosts line with owner-only mode 0600, so a later Connect finds the
    // key listed and asks no question.
    void TrustServer() {
        ASSERT_TRUE(testutil::WriteFile(KnownHostsFile(), m_server->KnownHostsLine(), 0600));
    }

    // Connects and then logs in with the fixture user's password; EXPECT is used instead of ASSERT
    // because gtest's fatal assertions only work in functions that return void, so a failure is
    // reported and the test goes on with a link that is not logged in.
    std::unique_ptr<CFtpSSH> LoggedIn() {
        auto link = MakeLink();
        EXPECT_TRUE(link->Connect("127.0.0.1", m_server->Port())) << link->GetLastErrorText();
        EXPECT_TRUE(link->Login(m_user->Name().c_str(), m_user->Password().c_str()))
            << link->GetLastErrorText();
        return link;
    }

    peers::SshdServer* m_server = nullptr;
    testutil::CScriptedPromptService m_prompts;
};

// With one yes queued, the first connect asks exactly one unknown-host question carrying the host,
// port, key type and fingerprint, and writes the server's line to the known-hosts file with mode
// 0600.
TEST_F(FtpSSHTest, UnknownHostAcceptedIsAddedAndThenTrusted) {
    m_prompts.QueueAnswer(true);
    auto link = MakeLink();
    EXPECT_EQ(link->GetKnownHostsPath(), KnownHostsFile());
    ASSERT_TRUE(link->Connect("127.0.0.1", m_server->Port())) << link->GetLastErrorText();
    auto questions = m_prompts.GetQuestions();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].kind, "unknown host key");
    EXPECT_EQ(questions[0].host, "127.0.0.1");
    EXPECT_EQ(questions[0].port, m_server->Port());
    EXPECT_EQ(questions[0].keyType, "ssh-ed25519");
    EXPECT_EQ(questions[0].fingerprint, m_server->Fingerprint());
    EXPECT_EQ(testutil::ReadFile(KnownHostsFile()), m_server->KnownHostsLine());
    struct stat info {};
    ASSERT_EQ(::stat(KnownHostsFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_TRUE(link->Login(m_user->Name().c_str(), m_user->Password().c_str())) << link->GetLastErrorText();

    // The next link finds the key listed and asks nothing.
    auto again = MakeLink();
    EXPECT_TRUE(again->Connect("127.0.0.1", m_server->Port())) << again->GetLastErrorText();
    EXPECT_EQ(m_prompts.GetQuestions().size(), 1u);
}

// A refused key leaves the link without a socket and writes no known-hosts file, so Login on that
// link fails as well.
TEST_F(FtpSSHTest, UnknownHostRefusedIsNotAdded) {
    m_prompts.QueueAnswer(false);
    auto link = MakeLink();
    EXPECT_FALSE(link->Connect("127.0.0.1", m_server->Port()));
    EXPECT_EQ(m_prompts.GetQuestions().size(), 1u);
    EXPECT_EQ(link->GetSocket(), -1);
    EXPECT_FALSE(testutil::Exists(KnownHostsFile()));
    EXPECT_FALSE(link->Login(m_user->Name().c_str(), m_user->Password().c_str()));

    // Without a prompt service an unknown host is refused as well.
    CFtpSSH silent;
    EXPECT_FALSE(silent.Connect("127.0.0.1", m_server->Port()));
    EXPECT_FALSE(testutil::Exists(KnownHostsFile()));
}

// The key is listed first; the server then restarts on the same port with a new host key, so the
// key it presents no longer matches the listed line.
TEST_F(FtpSSHTest, ChangedHostKeyIsRefused) {
    TrustServer();
    const std::string listed = testutil::ReadFile(KnownHostsFile());
    const int port = m_server->Port();
    m_server->Stop();
    ASSERT_TRUE(m_server->MakeHostKey());
    ASSERT_TRUE(m_server->Start(port)) << m_server->Log();
    auto link = MakeLink();
    EXPECT_FALSE(link->Connect("127.0.0.1", port));
    EXPECT_EQ(link->GetSocket(), -1);
    // The "has changed" text appears in both the last-error and the failure text, and
    // WasLoginRefused stays false, which keeps a host-key mismatch apart from a refused account;
    // the known-hosts file keeps its earlier content.
    EXPECT_NE(link->GetLastErrorText().find("has changed"), std::string::npos) << link->GetLastErrorText();
    EXPECT_NE(link->GetFailureText().find("has changed"), std::string::npos) << link->GetFailureText();
    EXPECT_FALSE(link->WasLoginRefused());
    auto questions = m_prompts.GetQuestions();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].kind, "host key changed");
    EXPECT_EQ(questions[0].fingerprint, m_server->Fingerprint());
    EXPECT_EQ(testutil::ReadFile(KnownHostsFile()), listed);
}

// A refused password ends the session, leaving the socket at -1; Reconnect with the right password
// then logs the same link in and clears the refused flag.
TEST_F(FtpSSHTest, WrongPasswordEndsTheSessionAndTheRightOneLogsIn) {
    TrustServer();
    auto link = MakeLink();
    ASSERT_TRUE(link->Connect("127.0.0.1", m_server->Port())) << link->GetLastErrorText();
    EXPECT_FALSE(link->Login(m_user->Name().c_str(), "wrong password"));
    EXPECT_TRUE(link->WasLoginRefused());  // told to the user as a refused account
    EXPECT_FALSE(link->IsLoggedIn());
    EXPECT_EQ(link->GetSocket(), -1);
    ASSERT_TRUE(link->Reconnect(nullptr, m_user->Password().c_str())) << link->GetLastErrorText();
    EXPECT_FALSE(link->WasLoginRefused());
    EXPECT_TRUE(link->IsLoggedIn());
    EXPECT_NE(link->GetSocket(), -1);
}

// Captures the log while a login fails and a download of a missing file fails. Each failure keeps
// libssh2's reason in GetLastFailureReason and writes it to the log, and the loop at the end
// checks that no captured line holds either the wrong or the right password.
TEST_F(FtpSSHTest, FailuresKeepAndLogLibssh2sReasonButNeverThePassword) {
    TrustServer();
    const std::string password = "Secret-Pass-4711";
    testutil::ScopedLogCapture log;
    auto link = MakeLink();
    ASSERT_TRUE(link->Connect("127.0.0.1", m_server->Port())) << link->GetLastErrorText();
    EXPECT_FALSE(link->Login(m_user->Name().c_str(), password.c_str()));
    EXPECT_NE(link->GetLastFailureReason().find("Authentication failed"), std::string::npos)
        << link->GetLastFailureReason();
    EXPECT_TRUE(log.Sink().Has({"sftp: Logging in to 127.0.0.1:", "Authentication failed"}));
    // A refused file: libssh2's words and the server's SFTP status.
    ASSERT_TRUE(link->Reconnect(nullptr, m_user->Password().c_str())) << link->GetLastErrorText();
    EXPECT_FALSE(link->Download((m_local + "x.css").c_str(), (m_home + "/missing.css").c_str()));
    // Status 2 is the SFTP protocol's code for a file that does not exist.
    EXPECT_NE(link->GetLastFailureReason().find("SFTP status 2"), std::string::npos)
        << link->GetLastFailureReason();
    EXPECT_TRUE(log.Sink().Has({"sftp: Cannot open ", "missing.css", "SFTP status 2"}));
    for (const std::string& line : log.Sink().Lines()) {
        EXPECT_EQ(line.find(password), std::string::npos) << line;
        EXPECT_EQ(line.find(m_user->Password()), std::string::npos) << line;
    }
}

TEST_F(FtpSSHTest, ListsDownloadsAndUploads) {
    TrustServer();
    PutRemote("Hello.TXT", "hello\n");
    const std::string sheet = Bytes(300000);
    PutRemote("Style Sheet \xc3\xa9.css", sheet);
    auto link = LoggedIn();
    EXPECT_EQ(link->GetType(), 4);

    FtpFileTimeMap files;
    ASSERT_TRUE(link->List(m_home.c_str(), files)) << link->GetLastErrorText();
    // Hello.TXT is listed under the key hello.txt, so the map's names are lowercase; its time must
    // be within two minutes of now because PutRemote has just written it.
    EXPECT_EQ(files.count("hello.txt"), 1u);
    EXPECT_EQ(files.count("style sheet \xc3\xa9.css"), 1u);
    EXPECT_LE(std::llabs(files["hello.txt"] - static_cast<int64_t>(time(nullptr))), 120);

    // Records the last progress values; after a full download both should equal the file size.
    struct Progress {
        int64_t done = 0, total = 0;
        static void Callback(int64_t done, int64_t total, void* context) {
            static_cast<Progress*>(context)->done = done;
            static_cast<Progress*>(context)->total = total;
        }
    } progress;
    link->SetProgressCallback(&Progress::Callback, &progress);
    const std::string target = m_local + "sheet.css";
    // The target already holds other content, so the check after the download shows that it was
    // replaced, and an empty m_temp shows that no temporary file was left behind.
    ASSERT_TRUE(testutil::WriteFile(target, "old"));
    ASSERT_TRUE(link->Download(target.c_str(), (m_home + "/Style Sheet \xc3\xa9.css").c_str()))
        << link->GetLastErrorText();
    EXPECT_EQ(testutil::ReadFile(target), sheet);
    EXPECT_EQ(progress.done, static_cast<int64_t>(sheet.size()));
    EXPECT_EQ(progress.total, static_cast<int64_t>(sheet.size()));
    EXPECT_EQ(CountFiles(m_temp), 0u);

    // A trailing CR LF is compared byte for byte after the upload, so the transfer must not change
    // line endings.
    const std::string upload = Bytes(100000) + "\r\n";
    ASSERT_TRUE(testutil::WriteFile(m_local + "up.css", upload));
    ASSERT_TRUE(link->Upload((m_local + "up.css").c_str(), (m_home + "/Up \xc3\xbc.css").c_str()))
        << link->GetLastErrorText();
    EXPECT_EQ(testutil::ReadFile(m_home + "/Up \xc3\xbc.css"), upload);

    // A missing remote file fails and keeps the link.
    EXPECT_FALSE(link->Download(target.c_str(), (m_home + "/missing.css").c_str()));
    EXPECT_TRUE(link->IsLoggedIn());
    // The failed download leaves the earlier downloaded content in place.
    EXPECT_EQ(testutil::ReadFile(target), sheet);

    // Reconnect with both arguments null still logs in, and the new listing shows the uploaded
    // name in lowercase.
    ASSERT_TRUE(link->Reconnect(nullptr, nullptr)) << link->GetLastErrorText();
    files.clear();
    ASSERT_TRUE(link->List(m_home.c_str(), files));
    EXPECT_EQ(files.count("up \xc3\xbc.css"), 1u);

    // A local target that cannot be written fails before anything goes to the server: with the
    // server's session gone, the link does not even notice.
    m_server->DropSessions();
    const std::string unwritable = m_local + "no such folder/x.css";
    EXPECT_FALSE(link->Download(unwritable.c_str(), (m_home + "/Hello.TXT").c_str()));
    EXPECT_TRUE(link->IsLoggedIn());
    // This download reaches the server, finds the session gone and drops the link, while the
    // target keeps its content.
    EXPECT_FALSE(link->Download(target.c_str(), (m_home + "/Hello.TXT").c_str()));
    EXPECT_FALSE(link->IsLoggedIn());
    EXPECT_EQ(testutil::ReadFile(target), sheet);

    ASSERT_TRUE(link->Reconnect(nullptr, nullptr)) << link->GetLastErrorText();
    // After Disconnect a listing fails rather than reconnecting by itself.
    link->Disconnect();
    EXPECT_FALSE(link->IsLoggedIn());
    EXPECT_FALSE(link->List(m_home.c_str(), files));
}

// The progress callback sets the cancel event once half of the 4 MiB download has arrived (done *
// 2 >= total). Cancelling fails the transfer but keeps the session, keeps the cached target
// content and leaves the temp folder empty.
TEST_F(FtpSSHTest, CancelledTransfersStopAndLeaveTheLocalFile) {
    TrustServer();
    PutRemote("big.css", Bytes(4 * 1024 * 1024));
    auto link = LoggedIn();
    base::CEvent cancel;
    link->SetCancelEvent(&cancel);
    struct Half {
        base::CEvent* cancel;
        static void Callback(int64_t done, int64_t total, void* context) {
            if (done * 2 >= total)
                static_cast<Half*>(context)->cancel->Set();
        }
    } half{&cancel};
    link->SetProgressCallback(&Half::Callback, &half);
    const std::string target = m_local + "big.css";
    ASSERT_TRUE(testutil::WriteFile(target, "the cached copy"));
    EXPECT_FALSE(link->Download(target.c_str(), (m_home + "/big.css").c_str()));
    EXPECT_TRUE(cancel.IsSet());
    EXPECT_EQ(testutil::ReadFile(target), "the cached copy");
    EXPECT_EQ(CountFiles(m_temp), 0u);
    EXPECT_TRUE(link->IsLoggedIn());

    // The event stays set after the download, so it is reset before the upload, which the same
    // callback cancels halfway.
    cancel.Reset();
    ASSERT_TRUE(testutil::WriteFile(m_local + "up.css", Bytes(1024 * 1024)));
    EXPECT_FALSE(link->Upload((m_local + "up.css").c_str(), (m_home + "/up.css").c_str()));
    EXPECT_TRUE(cancel.IsSet());

    // With the event reset, the link goes on working.
    cancel.Reset();
    link->SetProgressCallback(nullptr, nullptr);
    FtpFileTimeMap files;
    EXPECT_TRUE(link->List(m_home.c_str(), files)) << link->GetLastErrorText();
    EXPECT_EQ(files.count("big.css"), 1u);
}

// The server goes away, or stalls, part-way through a transfer: the link fails, drops the
// session so that its owner reconnects, and the local file stays as it was.
TEST_F(FtpSSHTest, ServerThatGoesAwayOrStallsMidTransferDropsTheLink) {
    TrustServer();
    PutRemote("big.css", Bytes(8 * 1024 * 1024));
    const std::string target = m_local + "big.css";
    ASSERT_TRUE(testutil::WriteFile(target, "the cached copy"));
    // Acts once, on the first progress call: with pause it stalls the server's sessions, so only
    // the 1500 timeout can end the transfer; otherwise it drops the sessions outright.
    struct Action {
        peers::SshdServer* server;
        bool pause;
        bool done = false;
        static void Callback(int64_t, int64_t, void* context) {
            auto* self = static_cast<Action*>(context);
            if (self->done)
                return;
            self->done = true;
            if (self->pause)
                self->server->PauseSessions(true);
            else
                self->server->DropSessions();
        }
    };
    // In both rounds the link must fail, drop its socket and keep the cached file. Afterwards the
    // sessions are resumed and dropped so that no stalled one remains, the callback is cleared,
    // and the link reconnects.
    for (bool pause : {false, true}) {
        SCOPED_TRACE(pause ? "stalled" : "gone");
        auto link = LoggedIn();
        link->SetTimeout(1500);
        Action action{m_server, pause};
        link->SetProgressCallback(&Action::Callback, &action);
        EXPECT_FALSE(link->Download(target.c_str(), (m_home + "/big.css").c_str()));
        EXPECT_TRUE(action.done);
        EXPECT_FALSE(link->IsLoggedIn());
        EXPECT_EQ(link->GetSocket(), -1);
        EXPECT_EQ(testutil::ReadFile(target), "the cached copy");
        EXPECT_EQ(CountFiles(m_temp), 0u);
        m_server->PauseSessions(false);
        m_server->DropSessions();
        link->SetProgressCallback(nullptr, nullptr);
        ASSERT_TRUE(link->Reconnect(nullptr, nullptr)) << link->GetLastErrorText();
    }

    // The same for an upload.
    auto link = LoggedIn();
    // A new action drops the server's sessions on the first progress call of an 8 MiB upload.
    Action action{m_server, false};
    link->SetProgressCallback(&Action::Callback, &action);
    ASSERT_TRUE(testutil::WriteFile(m_local + "up.css", Bytes(8 * 1024 * 1024)));
    EXPECT_FALSE(link->Upload((m_local + "up.css").c_str(), (m_home + "/up.css").c_str()));
    EXPECT_FALSE(link->IsLoggedIn());
    EXPECT_EQ(link->GetSocket(), -1);
    // A session of its own has removed what the upload left under its temporary name.
    EXPECT_EQ(NamesStartingWith(m_home, ".up.css"), 0u);
}

// A server whose data trickles holds no transfer for long: below the minimum rate a download or
// an upload fails and drops the session, even though each read or write of libssh2 still gets
// its data in time. The local file, and the remote one, stay as they were.
TEST_F(FtpSSHTest, TransfersThatTrickleFailBelowTheMinimumRate) {
    // old and fresh are both 1 MiB, but fresh is old shifted by one byte, so comparing the remote
    // file with old shows whether any upload landed.
    const std::string old = Bytes(1 << 20);
    PutRemote("big.css", old);
    const std::string target = m_local + "big.css";
    ASSERT_TRUE(testutil::WriteFile(target, "the cached copy"));
    const std::string remote = m_home + "/big.css", fresh = m_local + "fresh.css";
    ASSERT_TRUE(testutil::WriteFile(fresh, Bytes((1 << 20) + 1).substr(1)));
    // The link reaches the server only through the proxy, whose throttling is off while connecting
    // and logging in and on for each transfer.
    peers::ThrottledProxy proxy(m_server->Port(), 64, 20);
    ASSERT_GT(proxy.Port(), 0);
    // TrustServer is not called, so the first connect through the proxy asks once and adds the
    // key, and the second round finds it listed; one queued yes covers both rounds.
    m_prompts.QueueAnswer(true);
    auto link = MakeLink();
    // The long timeout leaves the minimum rate of 32 KiB as the only rule that can end a trickling
    // transfer.
    link->SetTimeout(60000);
    link->SetMinimumRate(32 * 1024, 1000);
    for (bool upload : {false, true}) {
        SCOPED_TRACE(upload ? "upload" : "download");
        proxy.Throttle(false);
        // Each round connects and logs in again because the failed transfer of the round before
        // drops the session.
        ASSERT_TRUE(link->Connect("127.0.0.1", proxy.Port())) << link->GetLastErrorText();
        ASSERT_TRUE(link->Login(m_user->Name().c_str(), m_user->Password().c_str()))
            << link->GetLastErrorText();
        proxy.Throttle(true);
        // Without the rule the transfer would end well, once the proxy stops throttling.
        EXPECT_FALSE(upload ? link->Upload(fresh.c_str(), remote.c_str())
                            : link->Download(target.c_str(), remote.c_str()));
        EXPECT_FALSE(link->IsLoggedIn());
        EXPECT_NE(link->GetLastFailureReason().find("bytes per second"), std::string::npos)
            << link->GetLastFailureReason();
        EXPECT_EQ(testutil::ReadFile(target), "the cached copy");
        EXPECT_TRUE(testutil::ReadFile(remote) == old);
    }
    // After both rounds, neither a local temporary file nor a hidden temporary name beside big.css
    // may remain.
    EXPECT_EQ(CountFiles(m_temp), 0u);
    EXPECT_EQ(NamesStartingWith(m_home, ".big.css"), 0u);
}

// An upload over an existing file that is cancelled, or whose server dies, leaves the file as it
// was, whole; a full upload replaces it with its mode kept. No temporary name is left: at once
// when the server can be reached, at the next upload when it cannot.
TEST_F(FtpSSHTest, UploadCutShortLeavesTheRemoteFileWhole) {
    // The remote file sits in a user-owned www folder with mode 0664, so the checks can see that a
    // full upload keeps the mode and that the folder holds a single entry with no temporary name.
    TrustServer();
    ::mkdir((m_home + "/www").c_str(), 0755);
    m_user->Own(m_home + "/www");
    const std::string old = Bytes(1 << 20);
    PutRemote("www/site.css", old);
    ::chmod((m_home + "/www/site.css").c_str(), 0664);
    const std::string fresh = Bytes((3 << 20) + 1).substr(1);
    ASSERT_TRUE(testutil::WriteFile(m_local + "site.css", fresh));
    const std::string local = m_local + "site.css", remote = m_home + "/www/site.css";
    auto link = LoggedIn();
    base::CEvent cancel;
    link->SetCancelEvent(&cancel);
    // Acts once, when at least 1 MiB of the 3 MiB upload has been sent: with a cancel event it
    // sets the event, and without one it stops the server.
    struct Cut {
        base::CEvent* cancel;
        peers::SshdServer* server;
        bool done = false;
        static void Callback(int64_t done, int64_t, void* context) {
            auto* self = static_cast<Cut*>(context);
            if (self->done || done < (1 << 20))
                return;
            self->done = true;
            if (self->cancel)
                self->cancel->Set();
            else
                self->server->Stop();
        }
    };
    // Cancelling keeps the session and the old remote content, and the folder holds one entry, so
    // the temporary name is removed at once.
    Cut cancelled{&cancel, nullptr};
    link->SetProgressCallback(&Cut::Callback, &cancelled);
    EXPECT_FALSE(link->Upload(local.c_str(), remote.c_str()));
    EXPECT_TRUE(cancelled.done);
    EXPECT_TRUE(link->IsLoggedIn());
    EXPECT_TRUE(testutil::ReadFile(remote) == old);
    EXPECT_EQ(CountFiles(m_home + "/www"), 1u);
    cancel.Reset();

    // The port is saved so that the stopped server can start again on the port the link reconnects
    // to.
    const int port = m_server->Port();
    Cut killed{nullptr, m_server};
    link->SetProgressCallback(&Cut::Callback, &killed);
    EXPECT_FALSE(link->Upload(local.c_str(), remote.c_str()));
    EXPECT_TRUE(killed.done);
    EXPECT_FALSE(link->IsLoggedIn());
    EXPECT_TRUE(testutil::ReadFile(remote) == old);

    ASSERT_TRUE(m_server->Start(port)) << m_server->Log();
    link->SetProgressCallback(nullptr, nullptr);
    ASSERT_TRUE(link->Reconnect(nullptr, nullptr)) << link->GetLastErrorText();
    // The full upload goes through a temporary name (WasUploadDirect is false), replaces the
    // content, keeps mode 0664 and leaves one entry, so the name left by the killed upload is gone
    // as well.
    ASSERT_TRUE(link->Upload(local.c_str(), remote.c_str())) << link->GetLastErrorText();
    EXPECT_FALSE(link->WasUploadDirect());
    EXPECT_TRUE(testutil::ReadFile(remote) == fresh);
    struct stat info {};
    ASSERT_EQ(::stat(remote.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0664u);
    EXPECT_EQ(CountFiles(m_home + "/www"), 1u);
}

}  // namespace
