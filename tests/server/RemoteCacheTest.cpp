// The remote cache against an in-memory site: what a refresh downloads, keeps and deletes, how
// edits that have not reached the server survive, which paths are refused, and uploads.
#include "server/RemoteCache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "server/sessions/SessionFileSearch.h"
#include "tests/support/FakeFtpLink.h"
#include "tests/support/TempFolder.h"

using testutil::ReadFile;
using testutil::TempFolder;
using testutil::WriteFile;

namespace {

// Whole seconds of the file's write time, or -1 when stat fails, as it does for a file that does
// not exist.
int64_t MTimeSeconds(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtim.tv_sec) : -1;
}

// Makes a file's write time differ from what it was, as an editor saving it would.
void Edit(const std::string& path, const std::string& content) {
    // Both times are set to the later of the old write time and now, plus 5 seconds: a copy
    // downloaded with server time m_now, an hour back, moves to now + 5, which is newer than the
    // server's time.
    const int64_t before = MTimeSeconds(path);
    WriteFile(path, content);
    struct timespec times[2]{};
    times[0].tv_sec = times[1].tv_sec =
        static_cast<time_t>(std::max<int64_t>(before, std::time(nullptr)) + 5);
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Each test starts with an empty cache folder and a fake server holding three files under /www/,
// two of them in css/ and one named Main.css in mixed case.
class RemoteCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_tmp.Path().empty());
        m_cacheFolder = m_tmp / "cache/";
        ASSERT_EQ(0, ::mkdir(m_cacheFolder.c_str(), 0755));
        m_cache = std::make_unique<CRemoteCache>(m_cacheFolder);
        // Server times an hour in the past keep every Edit, which moves a file to now + 5, later
        // than the server's copy.
        m_now = std::time(nullptr) - 3600;
        m_link.files["/www/css/Main.css"] = {"h1{color:red}", m_now};
        m_link.files["/www/css/print.css"] = {"p{}", m_now};
        m_link.files["/www/root.css"] = {"body{}", m_now};
    }

    CRemoteCache::RefreshResult Refresh(const std::vector<std::string>& files) {
        // The report is reset first so each of its lists tells only what this refresh did.
        m_report = CRemoteCache::Report();
        return m_cache->Refresh(m_link, "/www/", files, &m_report);
    }

    TempFolder m_tmp;
    std::string m_cacheFolder;
    std::unique_ptr<CRemoteCache> m_cache;
    FakeFtpLink m_link;
    CRemoteCache::Report m_report;
    int64_t m_now = 0;
};

TEST(RemoteCacheNames, FolderNamesAreSafeAndDistinctPerSite) {
    const std::string plain = CRemoteCache::MakeFolderName("www.example.com");
    EXPECT_EQ(0u, plain.find("www_example_com-"));
    EXPECT_EQ(plain, CRemoteCache::MakeFolderName("www.example.com"));
    // Sites that the safe form alone would merge.
    const std::vector<std::string> sites = {"a.b", "a_b", "a b", "a/b",
                                            "",    "%%%", "A.b", std::string(400, 'x')};
    std::set<std::string> names;
    for (const std::string& site : sites) {
        const std::string name = CRemoteCache::MakeFolderName(site);
        EXPECT_EQ(std::string::npos,
                  name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_"))
            << name;
        EXPECT_LE(name.size(), 200u);
        names.insert(name);
    }
    EXPECT_EQ(sites.size(), names.size());
}

TEST(RemoteCacheNames, FolderIsCreatedUnderTheDataRoot) {
    TempFolder tmp;
    const char* old = std::getenv("APPDATA");
    // The value is copied because setenv may replace the string getenv pointed to; it is put back
    // before any check so a failure leaves the environment as it was.
    const std::string saved = old ? old : "";
    ::setenv("APPDATA", tmp.Path().c_str(), 1);
    const std::string folder = CRemoteCache::FindFolder("www.example.com");
    if (old)
        ::setenv("APPDATA", saved.c_str(), 1);
    else
        ::unsetenv("APPDATA");
    EXPECT_EQ(tmp.Path() + "Orvane Soft/Glimmora/ftp/cache/" +
                  CRemoteCache::MakeFolderName("www.example.com") + "/",
              folder);
    struct stat st {};
    // FindFolder must also have created the folder.
    EXPECT_TRUE(::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

// The relative path is appended to the root; an empty root leaves it as it is, an empty relative
// path gives the root with a slash, and both empty give ".".
TEST(RemoteCacheNames, RemotePaths) {
    EXPECT_EQ("/www/css/Main.css", CRemoteCache::RemotePath("/www/", "css/Main.css"));
    EXPECT_EQ("/css/main.css", CRemoteCache::RemotePath("/", "css/main.css"));
    EXPECT_EQ("css/main.css", CRemoteCache::RemotePath("", "css/main.css"));
    EXPECT_EQ("/www/", CRemoteCache::RemotePath("/www", ""));
    EXPECT_EQ(".", CRemoteCache::RemotePath("", ""));
}

TEST_F(RemoteCacheTest, FirstRefreshDownloadsWithCaseKeptAndServerTimes) {
    ASSERT_EQ(CRemoteCache::RefreshResult::kDone, Refresh({"css/Main.css", "root.css"}));
    EXPECT_EQ((std::vector<std::string>{"css/Main.css", "root.css"}), m_report.downloaded);
    EXPECT_EQ("h1{color:red}", ReadFile(m_cacheFolder + "css/Main.css"));
    EXPECT_EQ("body{}", ReadFile(m_cacheFolder + "root.css"));
    // The copy's write time is the server's time, m_now, not the time of the download.
    EXPECT_EQ(m_now, MTimeSeconds(m_cacheFolder + "css/Main.css"));
    // Each folder is listed once, under its own case.
    EXPECT_EQ((std::vector<std::string>{"LIST /www/css/", "RETR /www/css/Main.css", "LIST /www/",
                                        "RETR /www/root.css"}),
              m_link.calls);
    // A copy the cache wrote itself counts as its own write, unlike an editor's save.
    EXPECT_TRUE(m_cache->IsOwnWrite(m_cacheFolder + "css/Main.css"));
    // No temporary file is left beside the copies.
    EXPECT_EQ((std::set<std::string>{"Main.css"}), testutil::ListFolder(m_cacheFolder + "css/"));
}

// print.css keeps its inode and its write time to the nanosecond, so an unchanged file is not
// written at all.
TEST_F(RemoteCacheTest, UnchangedFilesAreLeftAloneAndChangedOnesReplaced) {
    ASSERT_EQ(CRemoteCache::RefreshResult::kDone, Refresh({"css/Main.css", "css/print.css"}));
    struct stat before {};
    ::stat((m_cacheFolder + "css/print.css").c_str(), &before);

    m_link.files["/www/css/Main.css"] = {"h1{color:blue}", m_now + 120};
    ASSERT_EQ(CRemoteCache::RefreshResult::kDone, Refresh({"css/Main.css", "css/print.css"}));
    EXPECT_EQ((std::vector<std::string>{"css/Main.css"}), m_report.downloaded);
    EXPECT_EQ((std::vector<std::string>{"css/print.css"}), m_report.unchanged);
    EXPECT_EQ("h1{color:blue}", ReadFile(m_cacheFolder + "css/Main.css"));
    struct stat after {};
    ::stat((m_cacheFolder + "css/print.css").c_str(), &after);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_TRUE(m_cache->IsOwnWrite(m_cacheFolder + "css/Main.css"));

    // Changed again within the same listed minute: the copy's time still changes, so that
    // watchers see the new text.
    struct stat first {};
    ::stat((m_cacheFolder + "css/Main.css").c_str(), &first);
    // Only the text changes and the server time stays m_now + 120, yet the file is downloaded
    // again.
    m_link.files["/www/css/Main.css"].content = "h1{color:teal}";
    ASSERT_EQ(CRemoteCache::RefreshResult::kDone, Refresh({"css/Main.css"}));
    EXPECT_EQ((std::vector<std::string>{"css/Main.css"}), m_report.downloaded);
    struct stat second {};
    ::stat((m_cacheFolder + "css/Main.css").c_str(), &second);
    // Seconds stay equal to the server time while the nanoseconds move, so the write time still
    // changes.
    EXPECT_EQ(first.st_mtim.tv_sec, second.st_mtim.tv_sec);
    EXPECT_NE(first.st_mtim.tv_nsec, second.st_mtim.tv_nsec);
}

// An Edit makes the copy no longer the cache's own write. The later server version at m_now + 7200
// is reported as kept rather than downloaded, and a file gone from the server is kept too when its
// copy was edited.
TEST_F(RemoteCacheTest, AnEditNotYetUploadedIsNeverOverwrittenOrDeleted) {
    ASSERT_EQ(CRemoteCache::RefreshResult::kDone, Refresh({"css/Main.css", "root.css"}));
    const std::string copy = m_cacheFolder + "css/Main.css";
    Edit(copy, "h1{color:green}");
    EXPECT_FALSE(m_cache->IsOwnWrite(copy));

    // The server changed too, and later lost the root file: neither reaches an edited copy.
    m_link.files["/www/css/Main.css"] = {"h1{color:blue}", m_now + 7200};
    ASSERT_EQ(CRemoteCache::RefreshResult::kDone, Refresh({"css/Main.css"}));
    EXPECT_EQ((std::vector<std::string>{"css/Main.css"}), m_report.kept);
    EXPECT_EQ("h1{color:green}", ReadFile(copy));

    Edit(m_cacheFolder + "root.css", "body{margin:0}");
    m_link.files.erase("/www/root.css");
    ASSERT_EQ(CRemoteCache::RefreshResult::kDone, Refresh({"root.css"}));
    EXPECT_EQ((std::vector<std::string>{"root.css"}), m_report.kept);
    EXPECT_EQ("body{margin:0}", ReadFile(m_cacheFolder + "root.css"));
}

// A copy the cache wrote and no one edited is deleted once the listing lacks its file, and
// reported as removed.
TEST_F(RemoteCacheTest, FileGoneFromTheServerLosesItsCleanCopy) {
    ASSERT_EQ(CRemoteCache::RefreshResult::kDone, Refresh({"css/Main.css", "css/print.css"}));
    m_link.files.erase("/www/css/print.css");
    ASSERT_EQ(CRemoteCache::RefreshResult::kDone, Refresh({"css/Main.css", "css/print.css"}));
    EXPECT_EQ((std::vector<std::string>{"css/print.css"}), m_report.removed);
    EXPECT_FALSE(testutil::Exists(m_cacheFolder + "css/print.css"));
    EXPECT_TRUE(testutil::Exists(m_cacheFolder + "css/Main.css"));
}

TEST_F(RemoteCacheTest, AFailedListingTouchesNoCopy) {
    ASSERT_EQ(CRemoteCache::RefreshResult::kDone, Refresh({"css/Main.css", "root.css"}));
    m_link.files.clear();  // a listing that worked would now delete both copies

    // Refused while the link stays up: that folder is skipped, the others go on.
    m_link.failingLists = {"/www/css/"};
    // A refused listing reports the file as unlisted, the refresh still ends kDone, and the copy
    // is untouched.
    ASSERT_EQ(CRemoteCache::RefreshResult::kDone, Refresh({"css/Main.css"}));
    EXPECT_EQ((std::vector<std::string>{"css/Main.css"}), m_report.unlisted);
    EXPECT_EQ("h1{color:red}", ReadFile(m_cacheFolder + "css/Main.css"));

    // The listing drops the connection and the server stays down.
    m_link.failingLists.clear();
    m_link.droppingLists = {"/www/css/"};
    m_link.serverDown = true;
    // With the listing dropping and no reconnect possible the refresh ends kConnectionLost and
    // neither copy is touched, though the fake server now holds no files.
    EXPECT_EQ(CRemoteCache::RefreshResult::kConnectionLost, Refresh({"css/Main.css", "root.css"}));
    EXPECT_EQ("h1{color:red}", ReadFile(m_cacheFolder + "css/Main.css"));
    EXPECT_EQ("body{}", ReadFile(m_cacheFolder + "root.css"));
}

// A dropped listing is followed by one reconnect and the same listing again, after which the
// download goes ahead.
TEST_F(RemoteCacheTest, ADroppedListingIsTriedAgainAfterLoggingIn) {
    m_link.droppingLists = {"/www/css/"};
    ASSERT_EQ(CRemoteCache::RefreshResult::kDone, Refresh({"css/Main.css"}));
    EXPECT_EQ((std::vector<std::string>{"css/Main.css"}), m_report.downloaded);
    EXPECT_EQ(
        (std::vector<std::string>{"LIST /www/css/", "RECONNECT", "LIST /www/css/", "RETR /www/css/Main.css"}),
        m_link.calls);
}

TEST_F(RemoteCacheTest, ServerDownOrDroppingDuringADownloadLosesNothing) {
    ASSERT_EQ(CRemoteCache::RefreshResult::kDone, Refresh({"css/Main.css"}));
    m_link.files["/www/css/Main.css"] = {"h1{color:blue}", m_now + 600};

    // The server goes down in the middle of the transfer.
    m_link.dropOnDownload = true;
    m_link.serverDown = true;
    // The dropped download leaves the old copy in place and no partial file beside it in css/.
    EXPECT_EQ(CRemoteCache::RefreshResult::kConnectionLost, Refresh({"css/Main.css"}));
    EXPECT_EQ("h1{color:red}", ReadFile(m_cacheFolder + "css/Main.css"));
    EXPECT_EQ((std::set<std::string>{"Main.css"}), testutil::ListFolder(m_cacheFolder + "css/"));

    m_link.calls.clear();
    // The link is now logged out and the server is down: the refresh only tries to reconnect,
    // lists nothing, and ends kReconnectFailed.
    EXPECT_EQ(CRemoteCache::RefreshResult::kReconnectFailed, Refresh({"css/Main.css"}));
    EXPECT_EQ((std::vector<std::string>{"RECONNECT"}), m_link.calls);
    EXPECT_EQ("h1{color:red}", ReadFile(m_cacheFolder + "css/Main.css"));
}

TEST_F(RemoteCacheTest, ATransferThatDropsTheConnectionIsTriedOnceMore) {
    // The first Download records its RETR, logs the link out and fails; later calls go to the fake
    // as usual, so the expected calls show exactly one retry after reconnecting.
    struct DropOnceLink : FakeFtpLink {
        int Download(const char* local, const char* remote) override {
            if (!dropped) {
                dropped = true;
                calls.push_back(std::string("RETR ") + remote);
                SetLoggedIn(false);
                return 0;
            }
            return FakeFtpLink::Download(local, remote);
        }
        bool dropped = false;
    } link;
    link.files = m_link.files;
    CRemoteCache::Report report;
    ASSERT_EQ(CRemoteCache::RefreshResult::kDone, m_cache->Refresh(link, "/www/", {"root.css"}, &report));
    EXPECT_EQ((std::vector<std::string>{"root.css"}), report.downloaded);
    EXPECT_EQ(
        (std::vector<std::string>{"LIST /www/", "RETR /www/root.css", "RECONNECT", "RETR /www/root.css"}),
        link.calls);
}

// The server still lists print.css, now with a newer time, but every transfer fails while the link
// stays logged in; the file is reported as failed and the earlier clean copy no longer exists.
TEST_F(RemoteCacheTest, AListedFileThatCannotBeFetchedLeavesNoCleanCopy) {
    ASSERT_EQ(CRemoteCache::RefreshResult::kDone, Refresh({"css/print.css"}));
    // Still listed, but the server refuses the transfer while the link stays logged in.
    struct RefusingLink : FakeFtpLink {
        int Download(const char*, const char* remote) override {
            calls.push_back(std::string("RETR ") + remote);
            return 0;
        }
    } link;
    link.files = m_link.files;
    link.files["/www/css/print.css"].time = m_now + 600;
    CRemoteCache::Report report;
    ASSERT_EQ(CRemoteCache::RefreshResult::kDone,
              m_cache->Refresh(link, "/www/", {"css/print.css"}, &report));
    EXPECT_EQ((std::vector<std::string>{"css/print.css"}), report.failed);
    EXPECT_FALSE(testutil::Exists(m_cacheFolder + "css/print.css"));
}

TEST_F(RemoteCacheTest, TraversalPathsAreRefusedAndTouchNothing) {
    // A sentinel outside the cache folder and a css/out link to the temporary folder give the
    // paths something to reach, and the fake server holds text at both remote paths a followed
    // name could fetch.
    const std::string sentinel = m_tmp / "sentinel.css";
    WriteFile(sentinel, "keep");
    ASSERT_EQ(0, ::mkdir((m_cacheFolder + "css").c_str(), 0755));
    ASSERT_EQ(0, ::symlink(m_tmp.Path().c_str(), (m_cacheFolder + "css/out").c_str()));
    m_link.files["/sentinel.css"] = {"overwritten", m_now};
    m_link.files["/www/css/out/sentinel.css"] = {"overwritten", m_now};

    // Names climbing out with .., an absolute path, a path through the symlink, and one with an
    // embedded NUL, built with an explicit length so that the NUL stays in the string.
    const std::vector<std::string> hostile = {"../sentinel.css", "css/../../sentinel.css", "/etc/passwd",
                                              "css/out/sentinel.css", std::string("a\0b.css", 7)};
    ASSERT_EQ(CRemoteCache::RefreshResult::kDone, Refresh(hostile));
    // Each is refused, in the order given, before any call on the link.
    EXPECT_EQ(hostile, m_report.refused);
    EXPECT_TRUE(m_link.calls.empty());
    EXPECT_EQ("keep", ReadFile(sentinel));
}

TEST_F(RemoteCacheTest, CopiesLeftByAnEarlierRunAreRefreshedUnlessNewerThanTheServer) {
    ASSERT_EQ(CRemoteCache::RefreshResult::kDone, Refresh({"css/Main.css", "css/print.css"}));
    // The edit puts print.css at now + 5, later than the server's m_now + 1, while Main.css on the
    // server moves to m_now + 600, later than its copy.
    Edit(m_cacheFolder + "css/print.css", "p{color:red}");  // saved, never uploaded
    m_link.files["/www/css/Main.css"] = {"h1{color:blue}", m_now + 600};
    m_link.files["/www/css/print.css"] = {"p{color:blue}", m_now + 1};

    // A new instance over the same folder still keeps print.css, whose copy is newer than the
    // server, and downloads Main.css.
    m_cache = std::make_unique<CRemoteCache>(m_cacheFolder);  // the program started again
    ASSERT_EQ(CRemoteCache::RefreshResult::kDone, Refresh({"css/Main.css", "css/print.css"}));
    EXPECT_EQ((std::vector<std::string>{"css/Main.css"}), m_report.downloaded);
    EXPECT_EQ((std::vector<std::string>{"css/print.css"}), m_report.kept);
    EXPECT_EQ("p{color:red}", ReadFile(m_cacheFolder + "css/print.css"));
}

TEST_F(RemoteCacheTest, UploadRetriesOnceAfterLoggingInAgain) {
    ASSERT_EQ(CRemoteCache::RefreshResult::kDone, Refresh({"css/Main.css"}));
    const std::string copy = m_cacheFolder + "css/Main.css";
    Edit(copy, "h1{color:green}");

    struct Case {
        int failingUploads;
        bool serverDown;
        CRemoteCache::UploadResult result;
        std::vector<std::string> calls;
    };
    // One failed STOR is retried once after a reconnect; a second failure ends kUploadFailed with
    // no third try, and a failed reconnect ends kReconnectFailed without a second STOR.
    const std::vector<Case> cases = {
        {0, false, CRemoteCache::UploadResult::kUploaded, {"STOR /www/css/Main.css"}},
        {1,
         false,
         CRemoteCache::UploadResult::kUploaded,
         {"STOR /www/css/Main.css", "RECONNECT", "STOR /www/css/Main.css"}},
        {2,
         false,
         CRemoteCache::UploadResult::kUploadFailed,
         {"STOR /www/css/Main.css", "RECONNECT", "STOR /www/css/Main.css"}},
        {1, true, CRemoteCache::UploadResult::kReconnectFailed, {"STOR /www/css/Main.css", "RECONNECT"}},
    };
    for (const Case& c : cases) {
        m_link.calls.clear();
        // Each case starts logged in with its own failure count, since the case before may have
        // left the link logged out or the server down.
        m_link.SetLoggedIn(true);
        m_link.failingUploads = c.failingUploads;
        m_link.serverDown = c.serverDown;
        EXPECT_EQ(c.result, m_cache->Upload(m_link, copy, "/www/css/Main.css")) << c.failingUploads;
        EXPECT_EQ(c.calls, m_link.calls) << c.failingUploads;
        // Only a copy that reached the server counts as the cache's own.
        EXPECT_EQ(c.result == CRemoteCache::UploadResult::kUploaded, m_cache->IsOwnWrite(copy));
        // Editing again after each case makes the next one start from a copy that is not the
        // cache's own.
        Edit(copy, "h1{color:green}");
    }
    m_link.calls.clear();
    // A local file that does not exist gives kNoFile and no call on the link.
    EXPECT_EQ(CRemoteCache::UploadResult::kNoFile,
              m_cache->Upload(m_link, m_cacheFolder + "gone.css", "/www/gone.css"));
    EXPECT_TRUE(m_link.calls.empty());
}

// Up to ten missing paths are listed in full, each joined with the root and ended by a newline;
// beyond ten only a count follows, singular for one: 11 files give "plus 1 more file" and 25 give
// "plus 15 more files".
TEST(SessionFileSearch, MissingFilesText) {
    auto files = [](int count) {
        std::vector<std::string> list;
        for (int i = 0; i < count; ++i)
            list.push_back("css/f" + std::to_string(i) + ".css");
        return list;
    };
    std::string ten;
    for (int i = 0; i < 10; ++i)
        ten += "/www/css/f" + std::to_string(i) + ".css\n";
    EXPECT_EQ("", FormatMissingFiles("/www/", {}));
    EXPECT_EQ(ten, FormatMissingFiles("/www/", files(10)));
    EXPECT_EQ(ten + "plus 1 more file", FormatMissingFiles("/www/", files(11)));
    EXPECT_EQ(ten + "plus 15 more files", FormatMissingFiles("/www/", files(25)));
}

// Only a file spelled with its exact case and lying inside the root is found; the wrong case, a
// folder, a parent step and a link pointing outside the root go to missing, in the order asked.
TEST(SessionFileSearch, FilesAreFoundOnlyInsideTheRoot) {
    TempFolder tmp;
    const std::string root = tmp / "site/";
    ASSERT_EQ(0, ::mkdir(root.c_str(), 0755));
    ASSERT_EQ(0, ::mkdir((root + "css").c_str(), 0755));
    WriteFile(root + "css/Main.css", "a");
    WriteFile(tmp / "outside.css", "b");
    ASSERT_EQ(0, ::symlink((tmp / "outside.css").c_str(), (root + "css/link.css").c_str()));
    std::vector<std::string> found, missing;
    FindSessionFiles(root, {"css/Main.css", "css/main.css", "css", "../outside.css", "css/link.css"}, found,
                     missing);
    EXPECT_EQ((std::vector<std::string>{"css/Main.css"}), found);
    EXPECT_EQ((std::vector<std::string>{"css/main.css", "css", "../outside.css", "css/link.css"}), missing);
}

// A lower-cased file URL, with two or three slashes and with or without a trailing slash, maps to
// the folder as spelled on disk and ends in a slash; a last part that does not exist keeps the
// spelling it was given, while the existing part above it is corrected.
TEST(SessionFileSearch, FilePageRootsFindTheirFolderWhateverTheCase) {
    TempFolder tmp;
    ASSERT_EQ(0, ::mkdir((tmp / "My Site").c_str(), 0755));
    ASSERT_EQ(0, ::mkdir((tmp / "My Site/Styles").c_str(), 0755));
    // Site keys are lower case; the temporary folder's own name keeps its spelling here.
    const std::string lowered = tmp.Path() + "my site/styles";
    EXPECT_EQ(tmp.Path() + "My Site/Styles/", FilePageRoot("file://" + lowered));
    EXPECT_EQ(tmp.Path() + "My Site/Styles/", FilePageRoot("file:///" + lowered + "/"));
    EXPECT_EQ(tmp.Path() + "My Site/nothing/", FilePageRoot("file://" + tmp.Path() + "my site/nothing"));
    // RelativeFolderOf keeps the folder part with its trailing slash and gives empty text for a
    // bare file name.
    EXPECT_EQ("", RelativeFolderOf("main.css"));
    EXPECT_EQ("css/sub/", RelativeFolderOf("css/sub/main.css"));
}

}  // namespace
