/*
 * Tests CFileChangeWatcher. Through a callback it reports the folder key and the name of each
 * watched file whose last-write time changes, after a delay given to its constructor. Recorder
 * collects the reports under a mutex and lets a test wait, with a time limit, for one call, a
 * count of calls or a set of calls. The fixture makes folders under a scratch folder and creates
 * files with an old time, so that later writes count as changes. Cases cover refusal before Start,
 * folder-key spelling, renames over a file, deleted files and folders, many files, Stop waiting
 * for a running callback, and concurrent use without deadlock.
 */
#include "core/base/FileChangeWatcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/base/Event.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Waits.h"

using namespace base;
namespace fs = std::filesystem;
using Call = std::pair<std::string, std::string>;

namespace {

// The short delay keeps the tests quick; kWaitMs bounds every wait, so a missing report fails the
// test instead of hanging it.
constexpr int kShortDelayMs = 50;
constexpr int kWaitMs = 10000;

// Collects the watcher's reports; waits are bounded.
struct Recorder {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Call> calls;
    // A test sets this to block or observe from inside the watcher's callback.
    std::function<void()> during;  // runs inside the callback, when set

    // Matches the watcher's callback signature; context is the Recorder passed to Start. during
    // runs before the call is recorded, so a test that blocks there keeps the watcher's callback
    // in progress.
    static void Callback(const std::string& folder, const std::string& name, void* context) {
        auto* self = static_cast<Recorder*>(context);
        if (self->during)
            self->during();
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            self->calls.emplace_back(folder, name);
        }
        // The notify comes after the lock is released; each waiter rechecks its predicate under
        // the lock.
        self->cv.notify_all();
    }
    bool WaitFor(const Call& call) {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate form rechecks after every wake-up and returns false only when the call is
        // still missing after kWaitMs.
        return cv.wait_for(lock, std::chrono::milliseconds(kWaitMs),
                           [&] { return std::find(calls.begin(), calls.end(), call) != calls.end(); });
    }
    bool WaitForCount(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return calls.size() >= count; });
    }
    bool WaitForAll(const std::set<Call>& wanted) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] {
            // std::includes needs sorted ranges, so the calls are first copied into a set;
            // duplicates make no difference here.
            std::set<Call> seen(calls.begin(), calls.end());
            return std::includes(seen.begin(), seen.end(), wanted.begin(), wanted.end());
        });
    }
    std::vector<Call> Calls() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    // A file written while its folder is being scanned can be reported once more, with its
    // final time; the distinct reports are what the tests compare.
    std::set<Call> Distinct() {
        std::lock_guard<std::mutex> lock(mutex);
        return std::set<Call>(calls.begin(), calls.end());
    }
    size_t CountOf(const Call& call) {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
    }
};

// Runs body on its own thread; a body that does not end in time is a deadlock, so the whole
// test program stops rather than hanging.
void RunBounded(int seconds, const std::function<void()>& body) {
    testutil::EndsWhileStalled(
        body,
        [seconds] {
            std::fprintf(stderr, "deadlock: the watcher did not finish within %d s\n", seconds);
            // Aborting ends the whole test program, so a deadlocked watcher thread cannot keep it
            // alive.
            std::abort();
        },
        seconds * 1000);
}

class FileChangeWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With an empty scratch path, the folders would be made relative to the working directory.
        ASSERT_FALSE(m_folder.Path().empty());
        root = m_folder.Path();
    }

    std::string Folder(const std::string& name) {
        // The scratch path already ends in '/', and the trailing '/' added here matches the folder
        // key the watcher reports.
        std::string folder = root + name + "/";
        fs::create_directories(folder);
        return folder;
    }
    // Creates the file with a last-write time far in the past, so that any later write is a change.
    static void Create(const std::string& path, const std::string& text = "a{}") {
        ASSERT_TRUE(testutil::WriteFile(path, text));
        SetOldTime(path);
    }
    static void SetOldTime(const std::string& path) {
        // Access and modification times are both set to the same fixed old value; flag 0 follows
        // symbolic links.
        struct timespec times[2] = {{946684800, 0}, {946684800, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    static void Write(const std::string& path, const std::string& text = "b{color:red}") {
        ASSERT_TRUE(testutil::WriteFile(path, text));
    }
    static bool WaitForFileCount(const CFileChangeWatcher& watcher, size_t count) {
        // The file count drops only when the watcher notices a deletion on its own thread, so the
        // test polls for it.
        return testutil::WaitUntil([&] { return watcher.GetFileCount() == count; }, kWaitMs);
    }

    testutil::TempFolder m_folder;
    std::string root;
};

}  // namespace

// An empty folder becomes "./", and every key ends in exactly one '/' whether or not the input had
// one.
TEST(FileChangeWatcherKey, FolderKeys) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "./"},
        {"/srv/Site", "/srv/Site/"},
        {"/srv/Site/", "/srv/Site/"},
        {"/srv/site.v2", "/srv/site.v2/"},  // a '.' in the folder name still gets the separator
        {"relative/css", "relative/css/"},
    };
    for (const auto& [folder, key] : cases)
        EXPECT_EQ(CFileChangeWatcher::MakeFolderKey(folder), key) << folder;
}

TEST_F(FileChangeWatcherTest, NotStartedOrUnreadableIsRefused) {
    std::string dir = Folder("css");
    Create(dir + "a.css");
    CFileChangeWatcher watcher(kShortDelayMs);
    EXPECT_FALSE(watcher.AddFile("a.css", dir));  // not started

    Recorder recorder;
    ASSERT_TRUE(watcher.Start(&Recorder::Callback, &recorder));
    // A missing file and a missing folder are both refused, and a refused add leaves no folder
    // record behind.
    EXPECT_FALSE(watcher.AddFile("missing.css", dir));
    EXPECT_FALSE(watcher.AddFile("a.css", root + "nowhere/"));
    EXPECT_EQ(watcher.GetFolderCount(), 0u);
    EXPECT_TRUE(watcher.AddFile("a.css", dir));
    EXPECT_EQ(watcher.GetFileCount(), 1u);
}

// A change is reported once, with the folder key and the name, after the default delay; changes
// to an unwatched sibling and a save that keeps the last-write time report nothing.
TEST_F(FileChangeWatcherTest, ReportsWatchedChangesOnly) {
    std::string dir = Folder("site");
    Create(dir + "main.css");
    Create(dir + "other.css");
    Create(dir + "kept.css");
    Recorder recorder;
    CFileChangeWatcher watcher;  // the default one-second delay
    ASSERT_TRUE(watcher.Start(&Recorder::Callback, &recorder));
    ASSERT_TRUE(watcher.AddFile("main.css", dir));
    ASSERT_TRUE(watcher.AddFile("kept.css", dir));

    // other.css is written but not watched. kept.css is watched, but its time is set back to the
    // same old value, so only a changed last-write time counts as a change.
    Write(dir + "other.css");
    SetOldTime(dir + "kept.css");  // attributes touched, time unchanged
    Write(dir + "main.css");
    ASSERT_TRUE(recorder.WaitFor({dir, "main.css"}));
    // Distinct is used instead of Calls, because a write during a scan can report main.css twice.
    EXPECT_EQ(recorder.Distinct(), (std::set<Call>{{dir, "main.css"}}));
}

TEST_F(FileChangeWatcherTest, OneFolderOneRecordWhateverTheSpelling) {
    std::string dir = Folder("Css");
    Create(dir + "a.css");
    Recorder recorder;
    CFileChangeWatcher watcher(kShortDelayMs);
    ASSERT_TRUE(watcher.Start(&Recorder::Callback, &recorder));
    // The same folder spelled with and without its separator gives one key, so there is one folder
    // record and one file.
    std::string noSeparator = dir.substr(0, dir.size() - 1);
    ASSERT_TRUE(watcher.AddFile("a.css", noSeparator));
    ASSERT_TRUE(watcher.AddFile("a.css", dir));
    EXPECT_EQ(watcher.GetFolderCount(), 1u);
    EXPECT_EQ(watcher.GetFileCount(), 1u);

    Write(dir + "a.css");
    ASSERT_TRUE(recorder.WaitFor({dir, "a.css"}));
    // Adding the file twice does not double its report.
    EXPECT_EQ(recorder.CountOf({dir, "a.css"}), 1u);
}

// Two keys that name the same folder share one system watch; both are reported.
TEST_F(FileChangeWatcherTest, TwoKeysForOneFolderAreBothScanned) {
    std::string dir = Folder("shared");
    // "shared/./" is different key text for the same directory, so two folder records exist, and
    // each is reported under its own key.
    std::string other = dir + "./";
    Create(dir + "a.css");
    Recorder recorder;
    CFileChangeWatcher watcher(kShortDelayMs);
    ASSERT_TRUE(watcher.Start(&Recorder::Callback, &recorder));
    ASSERT_TRUE(watcher.AddFile("a.css", dir));
    ASSERT_TRUE(watcher.AddFile("a.css", other));
    EXPECT_EQ(watcher.GetFolderCount(), 2u);

    Write(dir + "a.css");
    EXPECT_TRUE(recorder.WaitFor({dir, "a.css"}));
    EXPECT_TRUE(recorder.WaitFor({other, "a.css"}));
}

// Most editors save by writing a temporary file and renaming it over the original.
TEST_F(FileChangeWatcherTest, RenameOverIsReported) {
    std::string dir = Folder("edit");
    Create(dir + "style.css");
    Recorder recorder;
    CFileChangeWatcher watcher(kShortDelayMs);
    ASSERT_TRUE(watcher.Start(&Recorder::Callback, &recorder));
    ASSERT_TRUE(watcher.AddFile("style.css", dir));

    for (int save = 1; save <= 2; ++save) {
        // Each save writes a hidden temporary file and renames it over style.css, so the watched
        // name then refers to a new file.
        Write(dir + ".style.css.swp", "saved " + std::to_string(save));
        if (save == 2) {
            // A fixed time makes the second rename bring a last-write time different from the
            // first save's, however close together the two writes are.
            struct timespec times[2] = {{978307200, 0}, {978307200, 0}};  // differs from the first save
            ASSERT_EQ(utimensat(AT_FDCWD, (dir + ".style.css.swp").c_str(), times, 0), 0);
        }
        fs::rename(dir + ".style.css.swp", dir + "style.css");
        // Waiting for save-many reports before the next save keeps the two reports apart.
        ASSERT_TRUE(recorder.WaitForCount(static_cast<size_t>(save))) << "save " << save;
    }
    EXPECT_EQ(recorder.CountOf({dir, "style.css"}), 2u);
    // The file stays watched after it is replaced by rename.
    EXPECT_EQ(watcher.GetFileCount(), 1u);
}

// A deleted file leaves the watch without a report; creating it again reports nothing.
TEST_F(FileChangeWatcherTest, DeletedFileLeavesTheWatch) {
    std::string dir = Folder("gone");
    Create(dir + "old.css");
    Create(dir + "stay.css");
    Recorder recorder;
    CFileChangeWatcher watcher(kShortDelayMs);
    ASSERT_TRUE(watcher.Start(&Recorder::Callback, &recorder));
    ASSERT_TRUE(watcher.AddFile("old.css", dir));
    ASSERT_TRUE(watcher.AddFile("stay.css", dir));

    fs::remove(dir + "old.css");
    // The test waits until the watcher drops the deleted file before recreating it; otherwise the
    // new write could count as a change to a file still watched.
    ASSERT_TRUE(WaitForFileCount(watcher, 1));
    Write(dir + "old.css");
    Write(dir + "stay.css");
    ASSERT_TRUE(recorder.WaitFor({dir, "stay.css"}));
    // Only stay.css is reported; the recreated old.css is no longer watched.
    EXPECT_EQ(recorder.Distinct(), (std::set<Call>{{dir, "stay.css"}}));
}

// When the folder itself goes, its files leave; the folder can be watched again once it is back.
TEST_F(FileChangeWatcherTest, RemovedFolderCanBeWatchedAgain) {
    std::string dir = Folder("temporary");
    Create(dir + "a.css");
    Recorder recorder;
    CFileChangeWatcher watcher(kShortDelayMs);
    ASSERT_TRUE(watcher.Start(&Recorder::Callback, &recorder));
    ASSERT_TRUE(watcher.AddFile("a.css", dir));

    fs::remove_all(dir);
    // Removing the folder drops all of its files; after that the same folder can be added again
    // and is reported.
    ASSERT_TRUE(WaitForFileCount(watcher, 0));
    Folder("temporary");
    Create(dir + "a.css");
    ASSERT_TRUE(watcher.AddFile("a.css", dir));
    Write(dir + "a.css");
    ASSERT_TRUE(recorder.WaitFor({dir, "a.css"}));
}

TEST_F(FileChangeWatcherTest, ManyFilesInManyFolders) {
    constexpr int kFolders = 20, kFiles = 5;
    Recorder recorder;
    CFileChangeWatcher watcher(kShortDelayMs);
    ASSERT_TRUE(watcher.Start(&Recorder::Callback, &recorder));
    std::set<Call> expected;
    for (int f = 0; f < kFolders; ++f) {
        std::string dir = Folder("f" + std::to_string(f));
        for (int n = 0; n < kFiles; ++n) {
            std::string name = "s" + std::to_string(n) + ".css";
            Create(dir + name);
            ASSERT_TRUE(watcher.AddFile(name, dir));
            expected.insert({dir, name});
        }
    }
    // Files in one folder share a folder record, so 20 folders hold 100 files.
    EXPECT_EQ(watcher.GetFolderCount(), static_cast<size_t>(kFolders));
    for (const Call& call : expected)
        Write(call.first + call.second);
    ASSERT_TRUE(recorder.WaitForAll(expected));
    EXPECT_EQ(recorder.Distinct(), expected);
}

TEST_F(FileChangeWatcherTest, StopWaitsForARunningCallback) {
    std::string dir = Folder("slow");
    Create(dir + "a.css");
    Recorder recorder;
    CEvent entered, release;
    std::atomic<bool> returned{false};
    std::atomic<bool> stopped{false};
    std::atomic<bool> stoppedBeforeReturn{false};
    // The callback signals that it has entered and then blocks on release. stoppedBeforeReturn
    // records whether Stop had returned while the callback was still running.
    recorder.during = [&] {
        entered.Set();
        release.Wait(kWaitMs);
        stoppedBeforeReturn = stopped.load();
        returned = true;
    };
    CFileChangeWatcher watcher(kShortDelayMs);
    ASSERT_TRUE(watcher.Start(&Recorder::Callback, &recorder));
    ASSERT_TRUE(watcher.AddFile("a.css", dir));
    Write(dir + "a.css");
    ASSERT_TRUE(entered.Wait(kWaitMs));

    std::atomic<pid_t> stopperId{0};
    // Stop runs on another thread because it is expected to block until the callback returns.
    std::thread stopper([&] {
        stopperId = ::gettid();
        watcher.Stop();
        stopped = true;
    });
    // Stop has come to wait for the watcher's thread (or, wrongly, has returned).
    ASSERT_TRUE(testutil::WaitUntil(
        [&] { return stopped || (stopperId != 0 && testutil::SleepsInWait(stopperId)); }));
    // Stop must not have returned while the callback is held.
    EXPECT_FALSE(stopped.load());
    release.Set();
    stopper.join();
    EXPECT_TRUE(returned.load());
    EXPECT_FALSE(stoppedBeforeReturn.load());
    // After Stop the watcher is not started and has forgotten its files.
    EXPECT_FALSE(watcher.IsStarted());
    EXPECT_EQ(watcher.GetFileCount(), 0u);
}

// Adding, removing and scanning from several threads while files keep changing never wait on
// each other without bound, and the watcher still works afterwards.
TEST_F(FileChangeWatcherTest, AddRemoveAndScanDoNotDeadlock) {
    constexpr int kFolders = 4;
    std::vector<std::string> dirs;
    for (int f = 0; f < kFolders; ++f) {
        dirs.push_back(Folder("c" + std::to_string(f)));
        Create(dirs.back() + "x.css");
    }
    Recorder recorder;
    // A zero delay lets scans and callbacks run while adds and removes are in flight.
    CFileChangeWatcher watcher(0);
    ASSERT_TRUE(watcher.Start(&Recorder::Callback, &recorder));

    // A deadlock among the writer, the adder, the remover and the watcher's own thread aborts the
    // program after 120 s.
    RunBounded(120, [&] {
        std::atomic<bool> done{false};
        std::thread writer([&] {
            for (int i = 0; !done; ++i)
                Write(dirs[i % kFolders] + "x.css", std::to_string(i));
        });
        std::thread adder([&] {
            for (int i = 0; i < 3000; ++i)
                watcher.AddFile("x.css", dirs[i % kFolders]);
        });
        std::thread remover([&] {
            for (int i = 0; i < 3000; ++i) {
                watcher.RemoveAll();
                std::this_thread::yield();
            }
        });
        adder.join();
        remover.join();
        done = true;
        writer.join();
    });

    // Afterwards a new file is added and reported, which shows the watcher still works.
    Create(dirs[0] + "final.css");
    ASSERT_TRUE(watcher.AddFile("final.css", dirs[0]));
    Write(dirs[0] + "final.css");
    EXPECT_TRUE(recorder.WaitFor({dirs[0], "final.css"}));
}

// Starting and stopping over and over while files change, with callbacks in flight.
TEST_F(FileChangeWatcherTest, StartAndStopWhileChangesArrive) {
    std::string dir = Folder("busy");
    Create(dir + "a.css");
    Create(dir + "b.css");
    Recorder recorder;
    // A 5 ms delay keeps callbacks in flight while Start and Stop interleave.
    CFileChangeWatcher watcher(5);

    RunBounded(120, [&] {
        std::atomic<bool> done{false};
        std::thread writer([&] {
            for (int i = 0; !done; ++i) {
                Write(dir + (i % 2 ? "a.css" : "b.css"), std::to_string(i));
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        for (int round = 0; round < 40; ++round) {
            // Start is expected to succeed whether or not the previous round was stopped.
            EXPECT_TRUE(watcher.Start(&Recorder::Callback, &recorder));
            watcher.AddFile("a.css", dir);
            watcher.AddFile("b.css", dir);
            // round % 5 varies the pause from 0 to 4 ms, so stops land at different points of a
            // scan.
            std::this_thread::sleep_for(std::chrono::milliseconds(round % 5));
            if (round % 2)
                watcher.Stop();  // the other rounds are stopped by the next Start
        }
        done = true;
        writer.join();
    });

    ASSERT_TRUE(watcher.Start(&Recorder::Callback, &recorder));
    EXPECT_EQ(watcher.GetFileCount(), 0u);  // a restart forgets the files
    Create(dir + "final.css");
    ASSERT_TRUE(watcher.AddFile("final.css", dir));
    Write(dir + "final.css");
    EXPECT_TRUE(recorder.WaitFor({dir, "final.css"}));
    watcher.Stop();
    // After Stop, an add is refused, as it was before the first Start.
    EXPECT_FALSE(watcher.AddFile("final.css", dir));
}
