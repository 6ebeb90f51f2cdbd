/*
 * Tests the path helpers on the real file system: splitting names and path parts, NormalizePath,
 * splitting and joining command lines, the program and current folders, creating and removing
 * folder chains, finding data and writable folders through environment variables, write probes,
 * temporary files, polling for write times, and ReplaceFileWithBackup and MoveFileWithBackup.
 * Cases that need a file-size limit or another user run in a child process through RunInChild, so
 * that the limit or identity stays out of the test process. ScopedEnv restores each variable it
 * sets.
 */
#include "core/base/PathHelpers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <set>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

using namespace base;
using testutil::Exists;
using testutil::ReadFile;
using testutil::RunInChild;
using testutil::TempFolder;
using testutil::WriteFile;

namespace {

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
public:
    // Records whether the variable existed, so the destructor can unset a variable that was absent
    // instead of leaving it set.
    ScopedEnv(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old, m_had = true;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (m_had)
            ::setenv(m_name, m_old.c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    // Points at the caller's name string, which must outlive the object; the string literals used
    // here do.
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    // 07777 keeps the permission bits plus setuid, setgid and sticky, and drops the file type.
    return st.st_mode & 07777;
}

// In a child: writes beyond `bytes` fail with EFBIG instead of killing the process.
void LimitFileSize(rlim_t bytes) {
    ::signal(SIGXFSZ, SIG_IGN);
    // The soft and hard limits are both set, so the child cannot raise the soft limit again.
    rlimit limit{bytes, bytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

}  // namespace

TEST(PathHelpers, NameAndPathPartTables) {
    struct Case {
        std::string in, safeFile, safeFolder, folder, name, ext;
    };
    // The expected values show the rules. The file form keeps '.' and the folder form turns it
    // into '_'. Spaces become '_', while ':', '/' and bytes outside ASCII are dropped. A bare name
    // has "./" as its folder part. The extension is lowercased and taken after the last '.', even
    // across a '/', as "2/readme" shows.
    const Case cases[] = {
        {"My Site:8080", "My_Site8080", "My_Site8080", "./", "My Site:8080", ""},
        {"my.server", "my.server", "my_server", "./", "my.server", "server"},
        {"/Web/Main.CSS", "WebMain.CSS", "WebMain_CSS", "/Web/", "Main.CSS", "css"},
        {"/ver1.2/readme", "ver1.2readme", "ver1_2readme", "/ver1.2/", "readme", "2/readme"},
        {"a/b/", "ab", "ab", "a/b/", "", ""},
        {"", "", "", "./", "", ""},
        {"\xC3\xA9t\xC3\xA9 x-y_z", "t_x-y_z", "t_x-y_z", "./", "\xC3\xA9t\xC3\xA9 x-y_z", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(MakeSafeFileName(c.in), c.safeFile);
        EXPECT_EQ(MakeSafeFolderName(c.in), c.safeFolder);
        EXPECT_EQ(GetFolderPart(c.in), c.folder);
        EXPECT_EQ(GetFileNamePart(c.in), c.name);
        EXPECT_EQ(GetFileExtension(c.in), c.ext);
    }
}

TEST(PathHelpers, NormalizePathTable) {
    // A last component with no dot is taken as a folder and gets a '/'; an empty path becomes
    // "./".
    const std::pair<std::string, std::string> cases[] = {
        {"", "./"},
        {"/Web/Site", "/Web/Site/"},  // dotless: a folder; case kept
        {"/Web/style.css", "/Web/style.css"},
        {"/Web/Site/", "/Web/Site/"},
        {"//srv//share", "/srv/share/"},
        {"a////b", "a//b/"},  // pairs are halved, as ReplaceAll does
        {"css/a.css", "css/a.css"},
    };
    for (const auto& [in, want] : cases) {
        std::string path = in;
        EXPECT_EQ(NormalizePath(path), want) << in;
        // NormalizePath edits its argument in place as well as returning it.
        EXPECT_EQ(path, want) << "the caller's text changes too: " << in;
    }
}

TEST(PathHelpers, CommandLineTextTable) {
    // The program part, quoted or not, is skipped together with the whitespace after it, and the
    // rest is returned as it is; an unclosed quote leaves nothing.
    const std::pair<std::string, std::string> cases[] = {
        {"\"C:\\Prog Files\\a.exe\"  /x y", "/x y"},
        {"a.exe", ""},
        {"/x", "/x"},
        {"-config a.xml", "-config a.xml"},
        {"", ""},
        {"prog\t\v x", "x"},
        {"\"no closing quote", ""},
        {"\"a\\\" b\" c", "c"},           // '\' makes the quote inside ordinary
        {"\"ends with slash\\\" x", ""},  // ... so this one never closes
    };
    for (const auto& [in, want] : cases)
        EXPECT_EQ(GetCommandLineArgs(in), want) << in;
}

TEST(PathHelpers, ArgumentsJoinForTheParser) {
    EXPECT_EQ(JoinCommandLineArgs({}), "");
    // Arguments that are empty or contain whitespace are quoted; the others are joined as they
    // are, separated by single spaces.
    EXPECT_EQ(JoinCommandLineArgs({"/update_cleanup", "-config", "my settings.xml", "", "a\tb", "x.css"}),
              "/update_cleanup -config \"my settings.xml\" \"\" \"a\tb\" x.css");
    EXPECT_EQ(JoinCommandLineArgs({"-dst", "/opt/Program Files/", "-run", "app"}),
              "-dst \"/opt/Program Files/\" -run app");

    // With no argument, GetCommandLineArgs reads this process's own command line, so it must equal
    // gtest's argv without the program name, joined again.
    std::vector<std::string> args = ::testing::internal::GetArgvs();
    ASSERT_FALSE(args.empty());
    args.erase(args.begin());
    EXPECT_EQ(GetCommandLineArgs(), JoinCommandLineArgs(args));
}

TEST(PathHelpers, ProgramAndCurrentFolders) {
    const std::string path = GetModulePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path[0], '/');
    // The module folder is the module path up to and including its last '/'.
    EXPECT_EQ(GetModuleFolder(), path.substr(0, path.rfind('/') + 1));
    EXPECT_TRUE(Exists(path));

    TempFolder tmp;
    char old[4096];
    ASSERT_NE(::getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(::chdir(tmp.Path().c_str()), 0);
    const std::string current = GetCurrentFolder();
    ASSERT_EQ(::chdir(old), 0);
    // The scratch path is resolved with realpath before comparing, since the current folder is
    // compared with links resolved; the result ends in '/'.
    char* real = ::realpath(tmp.Path().c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(current, std::string(real) + "/");
    std::free(real);
}

TEST(PathHelpers, CreateAndRemoveFolderChains) {
    TempFolder tmp;
    // Doubled and trailing separators are accepted, and every level of the chain is created.
    EXPECT_TRUE(CreateFolderTree(tmp / "a/b//c/"));
    EXPECT_TRUE(IsFolder(tmp / "a/b/c"));
    EXPECT_TRUE(CreateFolderTree(tmp / "a/b/c"));  // existing chain: true, nothing changes

    WriteFile(tmp / "file", "x");
    EXPECT_FALSE(CreateFolderTree(tmp / "file/sub"));  // a file where a folder is needed

    // The deepest first; a folder that holds another file stops the removal.
    WriteFile(tmp / "a/other", "x");
    // The chain below the root is removed from the deepest folder up. c and b go, but a holds
    // another file, so the removal stops there and reports false.
    EXPECT_FALSE(RemoveFolderTree(tmp.Path(), "a/b/c"));
    EXPECT_FALSE(Exists(tmp / "a/b"));
    EXPECT_TRUE(IsFolder(tmp / "a"));

    EXPECT_TRUE(CreateFolderTree(tmp / "x/y"));
    // A root without its trailing '/' and a chain with one behave the same.
    EXPECT_TRUE(RemoveFolderTree(tmp.Path().substr(0, tmp.Path().size() - 1), "x/y/"));  // root without '/'
    EXPECT_FALSE(Exists(tmp / "x"));
    EXPECT_TRUE(IsFolder(tmp.Path()));  // the root stays
    // An empty chain removes nothing and succeeds; an empty root is refused.
    EXPECT_TRUE(RemoveFolderTree(tmp.Path(), ""));
    EXPECT_FALSE(RemoveFolderTree("", "a"));
}

TEST(PathHelpers, FindDataFileTriesAppDataAllUsersThenCurrentFolder) {
    TempFolder app, all;
    // Both variables point at scratch folders and are restored when the test ends.
    ScopedEnv e1("APPDATA", app.Path()), e2("ALLUSERSPROFILE", all.Path());
    const std::string rel = "Orvane Soft/Glimmora/settings.xml";
    EXPECT_EQ(FindDataFile(rel), "");

    ASSERT_TRUE(CreateFolderTree(all / "Orvane Soft/Glimmora"));
    WriteFile(all / rel, "all");
    EXPECT_EQ(FindDataFile(rel), all / rel);

    // A folder at the file's path under APPDATA is skipped, so the all-users file is still found;
    // once a real file stands there, it is found first.
    ASSERT_TRUE(CreateFolderTree(app / rel));  // a folder of that name does not count
    EXPECT_EQ(FindDataFile(rel), all / rel);
    ::rmdir((app / rel).c_str());
    WriteFile(app / rel, "app");
    EXPECT_EQ(FindDataFile(rel), app / rel);
}

TEST(PathHelpers, FindWritableFolderSkipsRootsThatCannotServe) {
    TempFolder tmp;
    WriteFile(tmp / "plain", "x");
    ASSERT_TRUE(CreateFolderTree(tmp / "good"));

    // An empty root, a root under a regular file and a missing root with no sub-path are skipped.
    EXPECT_EQ(FindWritableFolder({"", tmp / "plain", tmp / "good"}, "Orvane Soft/Glimmora/"),
              tmp / "good/Orvane Soft/Glimmora/");
    // With an empty sub-path, a missing root is skipped and the result is the next root with a
    // trailing '/'.
    EXPECT_EQ(FindWritableFolder({tmp / "missing", tmp / "good"}, ""), tmp / "good/");
    // The sub-path gets a trailing separator and is created under the root.
    EXPECT_EQ(FindWritableFolder({tmp / "good"}, "cache"), tmp / "good/cache/");
    EXPECT_EQ(FindWritableFolder({tmp / "plain"}, "x"), "");
    EXPECT_EQ(FindWritableFolder({}, "x"), "");
}

TEST(PathHelpers, UnwritableCandidateIsPassedOverAndItsChainRemoved) {
    TempFolder tmp;
    ASSERT_TRUE(CreateFolderTree(tmp / "first/keep"));
    WriteFile(tmp / "first/keep/data", "x");  // a pre-existing, non-empty parent
    ASSERT_TRUE(CreateFolderTree(tmp / "second"));

    // Folders can be created, but no byte can be written: the probe fails in every candidate.
    const int r = RunInChild([&] {
        // With a zero file-size limit every probe write fails, so no candidate serves. The folders
        // created in each candidate must be removed again, while the existing first/keep and its
        // file stay.
        LimitFileSize(0);
        const std::string found = FindWritableFolder({tmp / "first", tmp / "second"}, "keep/a/b/");
        if (!found.empty())
            return 1;
        // Each distinct exit code names the expectation that failed, since the parent sees only
        // the exit status.
        if (Exists(tmp / "first/keep/a") || Exists(tmp / "second/keep"))
            return 2;
        if (!Exists(tmp / "first/keep/data"))
            return 3;
        return 0;
    });
    EXPECT_EQ(r, 0);
}

TEST(PathHelpers, FolderNobodyMayWriteIsPassedOver) {
    TempFolder tmp;
    ASSERT_TRUE(CreateFolderTree(tmp / "locked"));
    ASSERT_TRUE(CreateFolderTree(tmp / "open"));
    WriteFile(tmp / "locked/file.css", "keep");
    ::chmod((tmp / "locked").c_str(), 0555);
    ::chmod((tmp / "locked/file.css").c_str(), 0444);
    ::chmod((tmp / "open").c_str(), 0777);

    const int r = RunInChild([&] {
        // Running as nobody, the 0555 folder and the 0444 file cannot be written, while the 0777
        // folder can; 10 marks a child that could not switch user.
        if (!testutil::DropToNobody())
            return 10;
        if (IsFolderWritable(tmp / "locked"))
            return 1;
        if (!IsFolderWritable(tmp / "open"))
            return 2;
        if (IsFileWritable(tmp / "locked/file.css"))
            return 3;
        // A new file cannot be created in a folder that cannot be written either.
        if (IsFileWritable(tmp / "locked/new.css"))
            return 4;
        if (FindWritableFolder({tmp / "locked", tmp / "open"}, "sub/") != tmp / "open/sub/")
            return 5;
        // The refused candidate is left without a "sub" folder.
        if (Exists(tmp / "locked/sub"))
            return 6;
        return 0;
    });
    EXPECT_EQ(r, 0);
    // Back in the parent, the locked file still holds its content.
    EXPECT_EQ(ReadFile(tmp / "locked/file.css"), "keep");
    ::chmod((tmp / "locked").c_str(), 0755);
}

TEST(PathHelpers, PrivateFoldersMustBeOurOwn) {
    TempFolder tmp;
    // A folder that others may write, or a link to one, does not serve as a private folder.
    ASSERT_TRUE(CreateFolderTree(tmp / "shared/CssTmp"));
    ::chmod((tmp / "shared/CssTmp").c_str(), 0777);
    ASSERT_TRUE(CreateFolderTree(tmp / "linked"));
    ASSERT_TRUE(CreateFolderTree(tmp / "elsewhere"));
    ASSERT_EQ(::symlink((tmp / "elsewhere").c_str(), (tmp / "linked/CssTmp").c_str()), 0);
    ASSERT_TRUE(CreateFolderTree(tmp / "fresh"));

    // With the private flag set, a sub-folder others may write and a link to another folder are
    // both refused; without the flag the shared folder is accepted.
    EXPECT_EQ(FindWritableFolder({tmp / "shared", tmp / "linked"}, "CssTmp/", true), "");
    EXPECT_EQ(FindWritableFolder({tmp / "shared"}, "CssTmp/", false), tmp / "shared/CssTmp/");
    EXPECT_EQ(FindWritableFolder({tmp / "shared", tmp / "linked", tmp / "fresh"}, "CssTmp/", true),
              tmp / "fresh/CssTmp/");
    // A newly created private folder gets the owner-only mode 0700.
    EXPECT_EQ(ModeOf(tmp / "fresh/CssTmp"), 0700u);
}

TEST(PathHelpers, KnownFolderListsHonourTheirVariables) {
    TempFolder temp, app, all;
    ScopedEnv e1("TEMP", temp.Path()), e2("APPDATA", app.Path()), e3("ALLUSERSPROFILE", all.Path());
    // TEMP, APPDATA and ALLUSERSPROFILE select the temp, data and common roots; each result ends
    // in '/'.
    EXPECT_EQ(FindWritableTempFolder("CssTmp"), temp / "CssTmp/");
    EXPECT_EQ(FindWritableDataFolder("Orvane Soft/Glimmora/"), app / "Orvane Soft/Glimmora/");
    EXPECT_EQ(FindWritableCommonFolder("Orvane Soft/Glimmora/Update/"), all / "Orvane Soft/Glimmora/Update/");
    // An empty sub-path gives the root itself, which already ends in '/'.
    EXPECT_EQ(FindWritableDataFolder(""), app.Path());
}

TEST(PathHelpers, WriteProbesChangeNothingOnDisk) {
    TempFolder tmp;
    WriteFile(tmp / "x.css", "original");
    // A file with the backup name must come through the probe untouched.
    WriteFile(tmp / "x.css.~bak", "only good copy");
    // The write time is read before and after, to show the probe leaves the file's last-write time
    // alone.
    FileTime before = 0, after = 0;
    ASSERT_TRUE(GetFileWriteTime(tmp / "x.css", before));

    EXPECT_TRUE(IsFileWritable(tmp / "x.css"));
    EXPECT_EQ(ReadFile(tmp / "x.css"), "original");
    EXPECT_EQ(ReadFile(tmp / "x.css.~bak"), "only good copy");
    ASSERT_TRUE(GetFileWriteTime(tmp / "x.css", after));
    EXPECT_EQ(before, after);

    // Probing a file that does not exist must not create it.
    EXPECT_TRUE(IsFileWritable(tmp / "new.css"));
    EXPECT_FALSE(Exists(tmp / "new.css"));
    EXPECT_FALSE(IsFileWritable(tmp.Path()));             // a folder
    EXPECT_FALSE(IsFileWritable(tmp / "missing/a.css"));  // no such folder

    EXPECT_TRUE(IsFolderWritable(tmp.Path()));
    EXPECT_FALSE(IsFolderWritable(tmp / "missing"));
    EXPECT_FALSE(IsFolderWritable(tmp / "x.css"));
    // Nothing is left behind by the probes.
    EXPECT_EQ(testutil::ListFolder(tmp.Path()), (std::set<std::string>{"x.css", "x.css.~bak"}));
}

// "tmp-<digits>-<digits>-<pid>.~tmp"
static bool IsTempFileName(const std::string& name) {
    // The pid in the suffix ties the name to the process that made it; the middle must be two runs
    // of digits joined by the first '-', as in "tmp-12-34-<pid>.~tmp".
    const std::string prefix = "tmp-", suffix = "-" + std::to_string(::getpid()) + ".~tmp";
    // The length check rejects a name with an empty middle before substr is called.
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const size_t dash = middle.find('-');
    auto digits = [](const std::string& s) {
        return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
    };
    return dash != std::string::npos && digits(middle.substr(0, dash)) && digits(middle.substr(dash + 1));
}

TEST(PathHelpers, TempFilesAreUnpredictableExclusiveAndPrivate) {
    const std::string a = MakeTempFileName(), b = MakeTempFileName();
    EXPECT_TRUE(IsTempFileName(a)) << a;
    // A second field that is not all digits is rejected.
    EXPECT_FALSE(IsTempFileName("tmp-1-x-" + std::to_string(::getpid()) + ".~tmp"));
    EXPECT_NE(a, b);

    TempFolder tmp;
    std::string path;
    // CreateTempFile returns an open descriptor and writes the full path into path; it returns -1
    // when the folder does not exist.
    const int fd = CreateTempFile(tmp.Path(), path);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(path.rfind(tmp.Path(), 0), 0u);
    EXPECT_TRUE(IsTempFileName(path.substr(tmp.Path().size())));
    // The file is created readable and writable by its owner only.
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(::write(fd, "abc", 3), 3);
    ::close(fd);
    EXPECT_EQ(ReadFile(path), "abc");
    EXPECT_EQ(CreateTempFile(tmp / "missing", path), -1);
}

TEST(PathHelpers, FileWriteTimeWaitsForTheFile) {
    TempFolder tmp;
    FileTime t = 0;
    // With only three attempts on a file that never appears, the call fails.
    EXPECT_FALSE(GetFileWriteTime(tmp / "none", t, 3));

    // The file appears whole (renamed into place), so the time read is its final one; the
    // attempts are generous as a loaded machine can hold the writer back for seconds.
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        WriteFile(tmp / "late.~tmp", "x");
        ::rename((tmp / "late.~tmp").c_str(), (tmp / "late").c_str());
    });
    EXPECT_TRUE(GetFileWriteTime(tmp / "late", t, 6000));
    late.join();
    struct stat st {};
    ASSERT_EQ(::stat((tmp / "late").c_str(), &st), 0);
    // FileTime counts nanoseconds: seconds times 10^9 plus the nanosecond part of the modification
    // time.
    EXPECT_EQ(t, static_cast<FileTime>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
}

TEST(PathHelpers, ReplaceFileWithBackupTable) {
    struct Case {
        const char* what;
        bool targetExists;
        bool sourceFile;  // a file holding `source`
        const char* source;
        bool sourceFolder;
        bool staleBackup;     // "x.css.~bak" exists before
        bool backupIsFolder;  // "x.css.~bak" is a folder
        bool result;
        const char* targetAfter;  // nullptr: target must not exist
    };
    // The table shows that a stale x.css.~bak or a folder of that name is never removed. A folder
    // there makes the replace fail with the target unchanged, as do a missing or unreadable
    // source.
    const Case cases[] = {
        {"replaces existing", true, true, "new text", false, false, false, true, "new text"},
        {"empty source empties", true, true, "", false, false, false, true, ""},
        {"missing target is created", false, true, "new text", false, false, false, true, "new text"},
        {"taken backup name", true, true, "new text", false, true, false, true, "new text"},
        {"missing source", true, false, nullptr, false, false, false, false, "old text"},
        {"missing source, no target", false, false, nullptr, false, false, false, false, nullptr},
        {"unreadable source", true, false, nullptr, true, false, false, false, "old text"},
        {"backup name is a folder", true, true, "new text", false, false, true, false, "old text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder tmp;
        const std::string target = tmp / "x.css", source = tmp / "src.~tmp";
        if (c.targetExists)
            WriteFile(target, "old text");
        if (c.sourceFile)
            WriteFile(source, c.source);
        if (c.sourceFolder) {
            ASSERT_TRUE(CreateFolderTree(source));
        }
        if (c.staleBackup)
            WriteFile(target + ".~bak", "stale");
        if (c.backupIsFolder) {
            ASSERT_TRUE(CreateFolderTree(target + ".~bak"));
        }

        EXPECT_EQ(ReplaceFileWithBackup(target, source), c.result);
        if (c.targetAfter) {
            EXPECT_EQ(ReadFile(target), c.targetAfter);
        } else {
            EXPECT_FALSE(Exists(target));
        }
        EXPECT_FALSE(Exists(target + ".1.~bak"));  // no backup of ours is left
        if (c.staleBackup) {
            EXPECT_EQ(ReadFile(target + ".~bak"), "stale");
        }
        if (c.backupIsFolder) {
            EXPECT_TRUE(IsFolder(target + ".~bak"));
        }
        if (!c.staleBackup && !c.backupIsFolder) {
            EXPECT_FALSE(Exists(target + ".~bak"));
        }
        if (c.sourceFile) {
            EXPECT_EQ(ReadFile(source), c.source);  // never deleted here
        }
    }
}

TEST(PathHelpers, ReplaceKeepsPermissionsAndCopiesLargeFiles) {
    TempFolder tmp;
    const std::string target = tmp / "x.css", source = tmp / "src";
    WriteFile(target, "old");
    ::chmod(target.c_str(), 0640);
    std::string big;
    for (int i = 0; i < 50000; ++i)
        big += static_cast<char>(i * 7);  // several copy blocks, odd length
    WriteFile(source, big);
    ASSERT_TRUE(ReplaceFileWithBackup(target, source));
    EXPECT_EQ(ReadFile(target), big);
    // The target keeps its 0640 mode after the replace.
    EXPECT_EQ(ModeOf(target), 0640u);

    // Through a symbolic link the file it points to is replaced and the link stays.
    const std::string link = tmp / "link.css";
    ASSERT_EQ(::symlink("x.css", link.c_str()), 0);
    WriteFile(source, "via link");
    // Replacing through the link rewrites the file it names; no backup or temporary file is left
    // in the folder.
    ASSERT_TRUE(ReplaceFileWithBackup(link, source));
    EXPECT_EQ(ReadFile(target), "via link");
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(testutil::ListFolder(tmp.Path()), (std::set<std::string>{"x.css", "link.css", "src"}));
}

TEST(PathHelpers, SaveThatFailsPartWayKeepsTheOriginal) {
    TempFolder tmp;
    const std::string target = tmp / "site.css", source = tmp / "new.~tmp";
    const std::string original(3000, 'o');
    WriteFile(target, original);
    WriteFile(source, std::string(200000, 'n'));

    // Under a file-size limit the new copy cannot be written whole (as on a full disk or a quota).
    const int r = RunInChild([&] {
        // The 64 KiB limit is below the 200000-byte source, so the copy fails part way through.
        LimitFileSize(64 * 1024);
        // The child returns 1 if the replace reported success, which the parent counts as a
        // failure.
        return ReplaceFileWithBackup(target, source) ? 1 : 0;
    });
    EXPECT_EQ(r, 0);
    EXPECT_EQ(ReadFile(target), original);
    // After the failed copy, no backup is left and the source remains.
    EXPECT_FALSE(Exists(target + ".~bak"));
    EXPECT_TRUE(Exists(source));

    // The move keeps its source when the replacement fails, and removes it when it succeeds.
    EXPECT_EQ(RunInChild([&] {
                  LimitFileSize(64 * 1024);
                  return MoveFileWithBackup(target, source) ? 1 : 0;
              }),
              0);
    EXPECT_TRUE(Exists(source));
    EXPECT_EQ(ReadFile(target), original);
    // Without the limit the move succeeds, deletes its source and leaves no backup.
    EXPECT_TRUE(MoveFileWithBackup(target, source));
    EXPECT_FALSE(Exists(source));
    EXPECT_EQ(ReadFile(target), std::string(200000, 'n'));
    EXPECT_FALSE(Exists(target + ".~bak"));
}

TEST(PathHelpers, ReplaceRemovesWhatAnInterruptedReplaceLeft) {
    // A process that has ended: its temporary files are stale.
    testutil::ChildProcess ended([] { return 0; });
    // The child has ended and been reaped, so files named with its pid count as left by a process
    // that is gone.
    ASSERT_TRUE(ended.WaitExit());  // reaped
    const pid_t dead = ended.Pid();
    const std::string staleName = "tmp-42-7-" + std::to_string(dead) + ".~tmp";
    const std::string liveName = "tmp-42-7-" + std::to_string(::getpid()) + ".~tmp";

    TempFolder tmp;
    const std::string target = tmp / "x.css", source = tmp / "src";
    WriteFile(target, "old text");
    WriteFile(source, "new text");
    // Killed before its rename: the copy and the backup linked to the target.
    WriteFile(tmp / staleName, "new text of the killed replace");
    // A hard link of the target under the backup name stands for a backup left by the killed
    // replace.
    ASSERT_EQ(::link(target.c_str(), (target + ".~bak").c_str()), 0);
    // Killed after its rename: the old file under its temporary name and as a backup.
    const std::string staleOld = tmp / ("tmp-1-2-" + std::to_string(dead) + ".~tmp");
    WriteFile(staleOld, "older text");
    // This backup shares its file with the stale temporary file, as the killed replace would have
    // left it.
    ASSERT_EQ(::link(staleOld.c_str(), (target + ".3.~bak").c_str()), 0);
    // What stays: a replace still running, a backup with other content, a backup of another
    // file, and names that only look like temporary files.
    WriteFile(tmp / liveName, "running");
    WriteFile(target + ".1.~bak", "someone's backup");
    ASSERT_EQ(::link(target.c_str(), (tmp / "y.css.~bak").c_str()), 0);
    // A field that is not digits and a ".tmp" suffix make these only look like temporary files.
    WriteFile(tmp / ("tmp-x-7-" + std::to_string(dead) + ".~tmp"), "");
    WriteFile(tmp / ("tmp-4-7-" + std::to_string(dead) + ".tmp"), "");

    // The replace first clears what interrupted replaces of x.css left: the dead process's
    // temporary files, and x.css backups that share a file with the target or with such a
    // temporary file. A live process's file, a backup with other content, another file's backup
    // and the lookalikes stay.
    ASSERT_TRUE(ReplaceFileWithBackup(target, source));
    EXPECT_EQ(ReadFile(target), "new text");
    EXPECT_EQ(ReadFile(target + ".1.~bak"), "someone's backup");
    // y.css.~bak shared the old target's file and still reads "old text", so the replace put a new
    // file at the target instead of writing into the old one.
    EXPECT_EQ(ReadFile(tmp / "y.css.~bak"), "old text");
    EXPECT_EQ(testutil::ListFolder(tmp.Path()),
              (std::set<std::string>{"x.css", "src", liveName, "x.css.1.~bak", "y.css.~bak",
                                     "tmp-x-7-" + std::to_string(dead) + ".~tmp",
                                     "tmp-4-7-" + std::to_string(dead) + ".tmp"}));

    // The same rule for a folder of temporary files.
    WriteFile(tmp / staleName, "");
    // RemoveStaleTempFiles applies the same dead-pid rule to a whole folder and returns false for
    // a folder that does not exist.
    EXPECT_TRUE(RemoveStaleTempFiles(tmp.Path()));
    EXPECT_FALSE(Exists(tmp / staleName));
    EXPECT_TRUE(Exists(tmp / liveName));
    EXPECT_FALSE(RemoveStaleTempFiles(tmp / "missing"));
}
