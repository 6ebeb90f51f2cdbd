// The update client against nginx on loopback over https (a throw-away CA): checks, downloads,
// checksums, the marker files and the hand-over to the installer.
#include "core/update/Updater.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/base/Md5.h"
#include "core/base/PathHelpers.h"
#include "platform/UserValueStore.h"
#include "tests/support/HttpTestServers.h"
#include "tests/support/RecordingLogSink.h"
#include "tests/support/UnansweringHosts.h"
#include "tests/support/Waits.h"

using base::CUpdater;
using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// The store key under which the updater keeps the time of its last check. DaysSinceLastCheck reads
// and writes this key directly.
const std::string kKey = "Software\\Orvane Soft\\glimmora\\";

// Collects the updater's result callbacks. They can come from the updater's own thread, so every
// access goes through the mutex.
struct Reports {
    std::mutex mutex;
    std::vector<int> results;
    std::vector<bool> readOnly;

    // Has the plain-function shape that the config's callback takes, and context is the Reports
    // object the config was given.
    static void OnResult(int result, bool programFolderReadOnly, void* context) {
        auto* self = static_cast<Reports*>(context);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->results.push_back(result);
        self->readOnly.push_back(programFolderReadOnly);
    }
    // Waits (bounded) until count results came; the results so far.
    std::vector<int> WaitFor(size_t count) {
        // The wait is bounded, so a missing callback shows up as a too-short vector failing the
        // comparison instead of a hang.
        testutil::WaitUntil([&] {
            std::lock_guard<std::mutex> lock(mutex);
            return results.size() >= count;
        });
        // Locks again to copy the results, because the callback thread may still be appending.
        std::lock_guard<std::mutex> lock(mutex);
        return results;
    }
};

class Updates : public ::testing::Test {
protected:
    // One temporary folder, one certificate set and one server serve the whole suite. Tests share
    // them and clear the served folder in SetUp.
    static void SetUpTestSuite() {
        suite = new testutil::TempFolder();
        ASSERT_TRUE(MakeTestCertificates(suite->Path(), certificates));
        fs::create_directories(suite->Path() + "www");
        nginx = new NginxServer(suite->Path() + "www", certificates);
    }
    static void TearDownTestSuite() {
        delete nginx;
        delete suite;
    }

    // The table tests also call this once per case, so it resets everything a case leaves behind:
    // published files, environment roots, update folder and log offset.
    void SetUp() override {
        ASSERT_TRUE(nginx && nginx->Running()) << (nginx ? nginx->ErrorText() : "");
        // Removes everything earlier tests or cases published, so each one sees only its own
        // files.
        for (const auto& entry : fs::directory_iterator(suite->Path() + "www"))
            fs::remove_all(entry.path());
        // UpdateFolderIsPerUser shows that the update folder is built under these roots, so
        // pointing them into this test's home keeps tests apart.
        setenv("APPDATA", (home.Path() + "appdata").c_str(), 1);
        setenv("ALLUSERSPROFILE", (home.Path() + "allusers").c_str(), 1);
        fs::create_directories(home.Path() + "program");
        updateFolder = home.Path() + "Update/";
        // The update folder is a static shared by every CUpdater, so each test sets its own.
        CUpdater::SetUpdateFolder(updateFolder);
        // Access-log lines before this offset belong to earlier tests or cases, and Requests skips
        // them.
        logStart = nginx->AccessLog().size();
    }
    void TearDown() override {
        unsetenv("APPDATA");
        unsetenv("ALLUSERSPROFILE");
    }

    // Every test starts from version 1.2.0 of product 1000, so host paths begin with /1000/ and
    // 1.3.0 counts as newer.
    base::UpdaterConfig Config(const std::string& version = "1.2.0") {
        base::UpdaterConfig config;
        config.serverUrl = nginx->HttpsUrl("/");
        config.productName = "Glimmora";
        config.version = version;
        config.programFolder = home.Path() + "program/";
        config.productId = 1000;
        config.callback = &Reports::OnResult;
        config.context = &reports;
        // The server's certificate comes from the throw-away CA, so the client must be given that
        // CA file to accept it.
        config.caFile = certificates.caFile;
        return config;
    }

    // Publishes a text file on the host.
    void Publish(const std::string& path, const std::string& content) {
        testutil::WriteFile(suite->Path() + "www" + path, content);
    }
    // Publishes version 1.3.0 of kind zip with its package and, unless told otherwise, its checksum.
    std::string PublishZip(const std::string& checksum = "<right>") {
        // The package bytes are fixed by PatternBytes(150000, 3), which lets the capital-letters
        // case rebuild the same digest from the same call.
        const std::string package = PatternBytes(150000, 3);
        Publish("/1000/zip/glimmora-latest.txt", "1.3.0\r\n");
        Publish("/1000/zip/glimmora-1.3.0.zip", package);
        if (checksum == "<right>")
            Publish("/1000/zip/glimmora-1.3.0.md5", base::Md5Hex(package) + "\n");
        else if (checksum != "<none>")
            Publish("/1000/zip/glimmora-1.3.0.md5", checksum);
        return package;
    }
    // The requests the host logged since the test began.
    std::vector<std::string> Requests() {
        const auto log = nginx->AccessLog();
        // min keeps the offset in range if the log is shorter than expected, and slicing from it
        // yields only this test's lines.
        return std::vector<std::string>(log.begin() + static_cast<long>(std::min(logStart, log.size())),
                                        log.end());
    }
    int CountRequests(const std::string& path) {
        int n = 0;
        for (const std::string& line : Requests())
            if (line.rfind("GET " + path + " ", 0) == 0)
                ++n;
        return n;
    }

    // Shared across the suite: created in SetUpTestSuite and deleted in TearDownTestSuite.
    static testutil::TempFolder* suite;
    static TestCertificates certificates;
    static NginxServer* nginx;
    // A fresh temporary folder per test, and the root for the environment roots, the program
    // folder and the update folder.
    testutil::TempFolder home;
    std::string updateFolder;
    size_t logStart = 0;
    Reports reports;
};

testutil::TempFolder* Updates::suite = nullptr;
TestCertificates Updates::certificates;
NginxServer* Updates::nginx = nullptr;

}  // namespace

TEST_F(Updates, HostPaths) {
    base::UpdaterConfig config = Config();
    // A name with a space and capitals: the file stem is lowercased with the space removed, giving
    // the same stem as the default name.
    config.productName = "Glim Mora";
    CUpdater updater(config);
    EXPECT_EQ(updater.VersionPath(CUpdater::kKindZip), "/1000/zip/glimmora-latest.txt");
    EXPECT_EQ(updater.ChecksumPath(CUpdater::kKindZip, "1.3.0"), "/1000/zip/glimmora-1.3.0.md5");
    EXPECT_EQ(updater.PackagePath(CUpdater::kKindZip, "1.3.0"), "/1000/zip/glimmora-1.3.0.zip");
    // The setup kind has its own folder and an .exe package, with no checksum path checked here.
    EXPECT_EQ(updater.PackagePath(CUpdater::kKindSetup, "1.3.0"), "/1000/setup/glimmora-1.3.0.exe");
}

TEST_F(Updates, CheckForUpdate) {
    struct Case {
        const char* name;
        const char* zip;    // version file of kind zip (null: none)
        const char* setup;  // version file of kind setup (null: none)
        bool found;
        const char* version;
        bool setupAsked;
    };
    // The zip version file is always asked first. The setup file is asked only when the zip file
    // is absent, so a same, empty or malformed zip answer is final even though setup offers 9.9. A
    // text carrying quotes and options is refused as a version.
    const Case cases[] = {
        {"newer zip", "1.3.0\r\n", "9.9", true, "1.3.0", false},
        {"same version", " 1.2.0 \n", "9.9", false, "", false},
        {"setup only", nullptr, "1.3.1", true, "1.3.1", true},
        {"empty answer", "", "9.9", false, "", false},
        {"not a version", "<html>error</html>", "9.9", false, "", false},
        {"quotes and options", "1.3\" -dst \"/tmp", "9.9", false, "", false},
        {"nothing published", nullptr, nullptr, false, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs SetUp per case to clear published files and move the log offset past earlier cases.
        SetUp();
        if (c.zip)
            Publish("/1000/zip/glimmora-latest.txt", c.zip);
        if (c.setup)
            Publish("/1000/setup/glimmora-latest.txt", c.setup);
        CUpdater updater(Config());
        EXPECT_EQ(updater.CheckForUpdate(), c.found);
        EXPECT_EQ(updater.GetNewVersion(), c.version);
        EXPECT_EQ(CountRequests("/1000/zip/glimmora-latest.txt"), 1);
        EXPECT_EQ(CountRequests("/1000/setup/glimmora-latest.txt"), c.setupAsked ? 1 : 0);
        // A found version is kept: the host is not asked again.
        const size_t asked = Requests().size();
        // The second check gives the same result. Only a found version is shown to spare the host
        // a request, so the other cases may ask again.
        EXPECT_EQ(updater.CheckForUpdate(), c.found);
        if (c.found) {
            EXPECT_EQ(Requests().size(), asked);
        }
        // Each check stores its time.
        EXPECT_EQ(updater.GetDaysSinceLastCheck(), 0u);
    }
}

TEST_F(Updates, DownloadsVerifiesAndAnnounces) {
    const std::string package = PublishZip();
    {
        CUpdater updater(Config());
        // Returns at once, and the outcome comes through the callback, which WaitFor awaits.
        updater.RequestDownload();
        EXPECT_EQ(reports.WaitFor(1), std::vector<int>{CUpdater::kResultReady});
        EXPECT_EQ(updater.GetNewVersion(), "1.3.0");
    }
    // Checked after the updater is destroyed. The ready marker names the package, and the cleanup
    // list holds the partial .download path and the package path, one per line.
    EXPECT_EQ(testutil::ReadFile(updateFolder + "glimmora-1.3.0.zip"), package);
    EXPECT_EQ(testutil::ReadFile(updateFolder + "update-ready.dat"), "glimmora-1.3.0.zip");
    EXPECT_EQ(testutil::ReadFile(updateFolder + "update-clenup.dat"),
              updateFolder + "glimmora-1.3.0.zip.download\n" + updateFolder + "glimmora-1.3.0.zip\n");
    EXPECT_TRUE(CUpdater::IsUpdateReady());
    EXPECT_EQ(CountRequests("/1000/zip/glimmora-1.3.0.zip"), 1);

    // A package already there is not fetched again, but its checksum is checked anew.
    CUpdater again(Config());
    again.RequestDownload();
    EXPECT_EQ(reports.WaitFor(2).back(), CUpdater::kResultReady);
    EXPECT_EQ(CountRequests("/1000/zip/glimmora-1.3.0.zip"), 1);
    // The second updater finds the package and skips its download, but fetches the checksum again:
    // still one package request, and now two checksum requests.
    EXPECT_EQ(CountRequests("/1000/zip/glimmora-1.3.0.md5"), 2);
}

TEST_F(Updates, PackageIsHandedOnOnlyWhenItsChecksumMatches) {
    struct Case {
        const char* name;
        std::string checksum;
        int result;
        bool packageKept;
    };
    // A wrong digest deletes the package. A missing or empty checksum file fails but keeps it. An
    // upper-case digest still matches, so the comparison ignores case.
    const Case cases[] = {
        {"another digest", "0123456789abcdef0123456789abcdef\n", CUpdater::kResultFailed, false},
        {"no checksum file", "<none>", CUpdater::kResultFailed, true},
        {"empty checksum file", "\r\n", CUpdater::kResultFailed, true},
        {"digest in capitals", "<upper>", CUpdater::kResultReady, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        std::string checksum = c.checksum;
        if (checksum == "<upper>") {
            checksum = base::Md5Hex(PatternBytes(150000, 3));
            for (char& ch : checksum)
                ch = static_cast<char>(toupper(ch));
        }
        PublishZip(checksum);
        // A Reports per case, so WaitFor(1) sees only this case's result and not those of earlier
        // cases.
        Reports local;
        base::UpdaterConfig config = Config();
        config.context = &local;
        CUpdater updater(config);
        updater.RequestDownload();
        EXPECT_EQ(local.WaitFor(1), std::vector<int>{c.result});
        EXPECT_EQ(testutil::Exists(updateFolder + "glimmora-1.3.0.zip"), c.packageKept);
        // The ready marker exists, and IsUpdateReady holds, only when the result is kResultReady.
        EXPECT_EQ(testutil::Exists(updateFolder + "update-ready.dat"), c.result == CUpdater::kResultReady);
        EXPECT_EQ(CUpdater::IsUpdateReady(), c.result == CUpdater::kResultReady);
    }
}

TEST_F(Updates, FailedDownloadsKeepAndLogTheirReason) {
    struct Case {
        std::string checksum, reason;
    } cases[] = {
        {"0123456789abcdef0123456789abcdef\n", "is not the published 0123456789abcdef0123456789abcdef"},
        {"<none>", "the checksum: status 404 Not Found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        SetUp();
        PublishZip(c.checksum);
        testutil::ScopedLogCapture log;
        Reports local;
        base::UpdaterConfig config = Config();
        config.context = &local;
        CUpdater updater(config);
        updater.RequestDownload();
        EXPECT_EQ(local.WaitFor(1), std::vector<int>{CUpdater::kResultFailed});
        EXPECT_NE(updater.GetLastFailureReason().find(c.reason), std::string::npos)
            << updater.GetLastFailureReason();
        EXPECT_TRUE(log.Sink().Has({"update: downloading version 1.3.0: ", c.reason}));
    }
    // A host that cannot be reached: the client's words, in its own line and in the updater's.
    testutil::ScopedLogCapture log;
    base::UpdaterConfig config = Config();
    // Nothing listens on the port FreePort returns, so connects are refused. The log shows the
    // setup version file was asked as well, after the zip one failed.
    config.serverUrl = "https://127.0.0.1:" + std::to_string(FreePort());
    CUpdater unreachable(config);
    EXPECT_FALSE(unreachable.CheckForUpdate());
    EXPECT_NE(unreachable.GetLastFailureReason().find("Connection refused"), std::string::npos)
        << unreachable.GetLastFailureReason();
    EXPECT_TRUE(log.Sink().Has(
        {"http: GET " + config.serverUrl + "/1000/setup/glimmora-latest.txt", "Connection refused"}));
    EXPECT_TRUE(log.Sink().Has({"update: checking for an update: ", "Connection refused"}));
}

TEST_F(Updates, ASecondDownloadRunsAfterTheFirstEnded) {
    // The same version as the current one, so the first download ends with kResultNoUpdate.
    Publish("/1000/zip/glimmora-latest.txt", "1.2.0");
    CUpdater updater(Config());
    updater.RequestDownload();
    EXPECT_EQ(reports.WaitFor(1), std::vector<int>{CUpdater::kResultNoUpdate});
    PublishZip();
    // After the first download has ended, the same updater starts a new one, which finds the
    // now-published 1.3.0.
    updater.RequestDownload();
    EXPECT_EQ(reports.WaitFor(2), (std::vector<int>{CUpdater::kResultNoUpdate, CUpdater::kResultReady}));
}

TEST_F(Updates, ReportsAFolderThatCannotBeWrittenAndAnUnreachableHost) {
    PublishZip();
    testutil::WriteFile(home.Path() + "a-file", "x");
    // The folder lies below a regular file, so it cannot be created, and the download reports
    // kResultNoFolder.
    CUpdater::SetUpdateFolder(home.Path() + "a-file/Update/");
    {
        CUpdater updater(Config());
        updater.RequestDownload();
        EXPECT_EQ(reports.WaitFor(1), std::vector<int>{CUpdater::kResultNoFolder});
    }
    // Restored so the rest of the test and later updaters use the writable folder.
    CUpdater::SetUpdateFolder(updateFolder);
    base::UpdaterConfig config = Config();
    config.serverUrl = "https://127.0.0.1:" + std::to_string(FreePort());
    CUpdater unreachable(config);
    EXPECT_FALSE(unreachable.CheckForUpdate());
    unreachable.RequestDownload();
    // An unreachable host during a download reports kResultNoUpdate, not kResultFailed.
    EXPECT_EQ(reports.WaitFor(2).back(), CUpdater::kResultNoUpdate);
}

TEST_F(Updates, StopsADownloadInProgressWhenDestroyed) {
    // A host that announces a large package and then sends nothing more.
    ScriptedHttpServer host([&](int, const std::string& request, int fd) {
        if (request.find("-latest.txt") != std::string::npos) {
            SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n1.3.0");
        } else if (request.find(".md5") != std::string::npos) {
            SendAll(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        } else {
            // Declares 1000000 bytes but sends only 1000, so the client keeps waiting for the
            // rest.
            SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n" + PatternBytes(1000));
            // Holds the connection open until the server stops, so the transfer stays in progress
            // until the updater is destroyed.
            host.Stopping().Wait(20000);
        }
    });
    base::UpdaterConfig config = Config();
    config.serverUrl = host.Url("");
    {
        CUpdater updater(config);
        updater.RequestDownload();
        // The .download file shows the package transfer began, and leaving the scope destroys the
        // updater mid-transfer.
        ASSERT_TRUE(testutil::WaitUntil(
            [&] { return testutil::Exists(updateFolder + "glimmora-1.3.0.zip.download"); }));
    }
    // The download stopped without a package; it made one connection for the package only.
    EXPECT_EQ(reports.WaitFor(1), std::vector<int>{CUpdater::kResultFailed});
    EXPECT_FALSE(testutil::Exists(updateFolder + "glimmora-1.3.0.zip"));
    // Three connections in all: the version file, the checksum and the stalled package.
    EXPECT_EQ(host.Connections(), 3);
}

TEST_F(Updates, AHostThatNeverAcceptsHoldsOnlyTheCheckingThreadAndExitEndsTheCheck) {
    using testutil::UnansweringHost;
    // A host whose connects stay pending, so each check blocks in connect.
    UnansweringHost host(UnansweringHost::kFullAcceptQueue);
    ASSERT_NE(host.port, 0);
    base::UpdaterConfig config = Config();
    config.serverUrl = host.Url();
    {
        // Its own time-out ends a connect, for each kind in turn.
        config.connectTimeoutMs = 200;
        CUpdater updater(config);
        EXPECT_FALSE(updater.CheckForUpdate());
        EXPECT_NE(updater.GetLastFailureReason().find("timed out"), std::string::npos)
            << updater.GetLastFailureReason();
    }
    // With a time-out beyond every wait here, only the cancel ends the check.
    config.connectTimeoutMs = 600000;
    CUpdater updater(config);
    std::atomic<bool> ended{false};
    bool found = true;
    std::thread checking([&] {
        found = updater.CheckForUpdate();
        ended = true;
    });
    // Waits until the checking thread's connect is pending at the host, so the reads below happen
    // during the check.
    ASSERT_TRUE(testutil::WaitUntil([&] { return testutil::HasPendingConnect(host.port); }));
    // What the window reads, it reads while the check waits.
    EXPECT_EQ(updater.GetNewVersion(), "");
    EXPECT_EQ(updater.GetLastFailureReason(), "");
    EXPECT_EQ(updater.GetDaysSinceLastCheck(), 0u);
    // The reads returned empty values at once. Had they waited for the check, ended would already
    // be true.
    EXPECT_FALSE(ended) << "the reads waited for the check";
    // Called from this thread while the check blocks. The 60 s wait is far below the 600 s
    // time-out, so only the cancel can end the check in time.
    updater.Cancel();
    EXPECT_TRUE(testutil::WaitUntil([&] { return ended.load(); }, 60000));
    checking.join();
    EXPECT_FALSE(found);
    // Once cancelled, nothing is asked again.
    updater.RequestDownload();
    // Returns false without a new check.
    EXPECT_FALSE(updater.CheckForUpdate());

    // A download's check ends with the updater.
    auto downloading = std::make_unique<CUpdater>(config);
    downloading->RequestDownload();
    ASSERT_TRUE(testutil::WaitUntil([&] { return testutil::HasPendingConnect(host.port); }));
    // Destroying the updater must end its download's pending check, so reset has to return within
    // the 60 s bound.
    EXPECT_TRUE(testutil::EndsWhileStalled([&] { downloading.reset(); }, [] {}, 60000));
}

TEST_F(Updates, ReadyMarkerMustNameAPackageInTheFolder) {
    // A missing name, a name that climbs out of the folder with "..", and an empty name. Each
    // makes IsUpdateReady false and deletes the marker, while the file outside the folder stays.
    for (const std::string name : {"gone.zip", "../outside.zip", ""}) {
        SCOPED_TRACE(name);
        testutil::WriteFile(home.Path() + "outside.zip", "x");
        testutil::WriteFile(updateFolder + "update-ready.dat", name);
        EXPECT_FALSE(CUpdater::IsUpdateReady());
        EXPECT_FALSE(testutil::Exists(updateFolder + "update-ready.dat"));
        EXPECT_TRUE(testutil::Exists(home.Path() + "outside.zip"));
    }
    EXPECT_FALSE(CUpdater::IsUpdateReady());  // no marker at all
}

TEST_F(Updates, RunInstallerStartsACopyWithThePackage) {
    const std::string program = home.Path() + "program/";
    const std::string output = home.Path() + "installer-args.txt";
    const std::string installer = home.Path() + "bin/OrvaneUpdateInstaller";
    // The script writes its working directory and each argument on its own line to a temporary
    // file, then renames it, so the output appears whole.
    testutil::WriteFile(installer, "#!/bin/sh\n{ pwd; for a in \"$@\"; do echo \"$a\"; done; } > '" + output +
                                       ".tmp'\nmv '" + output + ".tmp' '" + output + "'\n");
    chmod(installer.c_str(), 0755);

    // Nothing ready: nothing starts.
    fs::create_directories(updateFolder);
    // No ready marker, so RunInstaller returns false.
    EXPECT_FALSE(CUpdater::RunInstaller(program, installer));

    testutil::WriteFile(updateFolder + "glimmora-1.3.0.zip", "package");
    testutil::WriteFile(updateFolder + "update-ready.dat", "glimmora-1.3.0.zip");
    // An installer that cannot be read leaves the update ready and no copy behind.
    EXPECT_FALSE(CUpdater::RunInstaller(program, home.Path() + "bin/missing"));
    EXPECT_TRUE(testutil::Exists(updateFolder + "update-ready.dat"));
    EXPECT_FALSE(testutil::Exists(updateFolder + "OrvaneUpdateInstaller"));

    // Copies the installer into the update folder and starts the copy.
    ASSERT_TRUE(CUpdater::RunInstaller(program, installer));
    // The script's last line ends its output.
    EXPECT_TRUE(testutil::WaitUntil(
        [&] { return testutil::ReadFile(output).find("/update_cleanup\n") != std::string::npos; }));
    // Reaps the finished script so no child process is left behind.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    // The installer runs in the update folder, given without its trailing slash.
    const std::string folder = updateFolder.substr(0, updateFolder.size() - 1);
    // The arguments are -src with the package, -dst with the program folder, -run with this
    // module's path, and -run_args with /update_cleanup.
    EXPECT_EQ(testutil::ReadFile(output), folder + "\n-src\n" + updateFolder + "glimmora-1.3.0.zip\n-dst\n" +
                                              program + "\n-run\n" + base::GetModulePath() +
                                              "\n-run_args\n/update_cleanup\n");
    struct stat st {};
    ASSERT_EQ(stat((updateFolder + "OrvaneUpdateInstaller").c_str(), &st), 0);
    // The copy is owner-only, mode 0700.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(testutil::Exists(updateFolder + "update-ready.dat"));
    // The marker is gone, and the cleanup list now names only the installer copy.
    EXPECT_EQ(testutil::ReadFile(updateFolder + "update-clenup.dat"),
              updateFolder + "OrvaneUpdateInstaller\n");
}

TEST_F(Updates, CleanupDeletesTheListedFilesAndTheList) {
    // With no list present, cleanup returns false.
    EXPECT_FALSE(CUpdater::CleanupAfterUpdate());  // no list
    const std::string outside = home.Path() + "keep.txt";
    testutil::WriteFile(outside, "keep");
    testutil::WriteFile(updateFolder + "a.zip", "a");
    testutil::WriteFile(updateFolder + "b.zip.download", "b");
    testutil::WriteFile(updateFolder + "late.txt", "late");
    fs::create_symlink(outside, updateFolder + "link");
    fs::create_directories(updateFolder + "sub");
    // Empty lines, surrounding blanks and CR are tolerated, as a.zip and b.zip.download show. A
    // missing file, a symlink and a folder are skipped, because only regular files are removed.
    std::string list = updateFolder + "a.zip\n\n  " + updateFolder + "b.zip.download \r\n" + updateFolder +
                       "missing.zip\n" + updateFolder + "link\n" + updateFolder + "sub\n";
    list += std::string(102, '\n') + updateFolder + "late.txt\n";  // the 102nd empty line ends the list
    testutil::WriteFile(updateFolder + "update-clenup.dat", list);

    // Returns true even though some entries were missing or skipped.
    EXPECT_TRUE(CUpdater::CleanupAfterUpdate());
    EXPECT_FALSE(testutil::Exists(updateFolder + "a.zip"));
    EXPECT_FALSE(testutil::Exists(updateFolder + "b.zip.download"));
    EXPECT_TRUE(testutil::Exists(updateFolder + "link"));  // not a regular file
    EXPECT_EQ(testutil::ReadFile(outside), "keep");
    EXPECT_TRUE(testutil::Exists(updateFolder + "sub"));
    EXPECT_TRUE(testutil::Exists(updateFolder + "late.txt"));
    EXPECT_FALSE(testutil::Exists(updateFolder + "update-clenup.dat"));
}

TEST_F(Updates, DaysSinceLastCheck) {
    CUpdater updater(Config());
    platform::UserValueStore store;
    // Taken before the first read, so the time stored by that read is at least now.
    const uint64_t now = static_cast<uint64_t>(time(nullptr));
    uint64_t stored = 0;
    // Nothing stored: none, and now is stored.
    EXPECT_EQ(updater.GetDaysSinceLastCheck(), 0u);
    ASSERT_TRUE(store.GetQword(kKey, "last_update_check", stored));
    EXPECT_GE(stored, now);
    struct Case {
        int64_t secondsAgo;
        unsigned days;
    };
    // Each time lies a minute inside its day, so the clock moving on during the test keeps
    // the count.
    for (const Case& c : {Case{3 * 86400 + 60, 3u}, Case{86400 - 60, 0u}, Case{-86400 - 60, 4294967295u}}) {
        ASSERT_TRUE(
            store.SetQword(kKey, "last_update_check", static_cast<uint64_t>(time(nullptr) - c.secondsAgo)));
        EXPECT_EQ(updater.GetDaysSinceLastCheck(), c.days) << c.secondsAgo;
    }
    // A value of another type counts as no check.
    ASSERT_TRUE(store.SetValue(kKey, "last_update_check", platform::UserValueStore::kDword, "abcd"));
    EXPECT_EQ(updater.GetDaysSinceLastCheck(), 0u);
    // The read stored a fresh time of the right type, which GetQword now finds.
    EXPECT_TRUE(store.GetQword(kKey, "last_update_check", stored));
}

TEST_F(Updates, UpdateFolderIsPerUser) {
    // The all-users root comes first, but a folder there that others may write is passed over.
    const std::string shared = home.Path() + "allusers/Orvane Soft/Glimmora/Update/";
    fs::create_directories(shared);
    // Mode 0777 makes the shared folder writable by others.
    chmod(shared.c_str(), 0777);
    // Chooses the update folder from the two roots. Here it passes over the all-users one and
    // falls back to the per-user root.
    CUpdater::PrepareUpdateFolder();
    const std::string folder = CUpdater::GetUpdateFolder();
    EXPECT_EQ(folder, home.Path() + "appdata/Orvane Soft/Glimmora/Update/");
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    // The chosen folder grants group and others no rights.
    EXPECT_EQ(st.st_mode & 0077, 0u);
}
