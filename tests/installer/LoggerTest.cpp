/*
 * Tests base::CLogger with a clock passed in as a lambda over a local counter, so each test sets
 * the time by hand. Text reaches the file at the first write, when the pending batch grows large,
 * 2000 ms after the last write-out, and when the logger is destroyed. ReadFile after each step
 * shows what has reached the file. Further tests cover the 32-bit tick wrapping, a link at the log
 * path, and how the default path is chosen from ALLUSERSPROFILE, APPDATA and the current folder.
 */
#include "installer/Logger.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/installer/TestFolder.h"

using installer_test::ReadFile;
using installer_test::TempFolder;

TEST(LoggerTest, WritesOutBySizeAndAgeAndAtTheEnd) {
    TempFolder folder;
    const std::string path = folder / "log.txt";
    uint32_t now = 100000;
    {
        // The lambda captures now by reference, so each later change to now is the time the logger
        // sees on its next write.
        base::CLogger log(path, [&now] { return now; });
        log.Write("first\r\n");  // the first write is due at once
        EXPECT_EQ(ReadFile(path), "first\r\n");
        now += 1000;
        const std::string hundred(100, 'a');
        log.Write(hundred.c_str(), static_cast<int>(hundred.size()));
        EXPECT_EQ(ReadFile(path), "first\r\n");  // young and small: pending
        const std::string big(2000, 'b');
        // 100 pending bytes plus 2000 more pass the size limit, so the whole batch is written out
        // in order, the a's before the b's.
        log.Write(big.c_str(), static_cast<int>(big.size()));
        EXPECT_EQ(ReadFile(path), "first\r\n" + hundred + big);
        now += 100;
        // The last write-out was at 101000, so "tail" at 101100 is only 100 ms old and stays
        // pending; at 103100 the age is 2100 ms and "!" writes out "tail!".
        log.Write("tail");
        now += 2000;  // 2000 ms after the last write-out, the next write is due by age
        log.Write("!");
        EXPECT_EQ(ReadFile(path), "first\r\n" + hundred + big + "tail!");
        log.Write("pending", 7);
        // 7 + 100 + 2000 + 5 counts "first\r\n", the a's, the b's and "tail!"; "pending" has not
        // reached the file yet.
        EXPECT_EQ(ReadFile(path).size(), 7 + 100 + 2000 + 5u);
    }
    // Leaving the scope destroys the logger, which writes the pending batch.
    EXPECT_EQ(ReadFile(path), "first\r\n" + std::string(100, 'a') + std::string(2000, 'b') + "tail!pending");
    {
        base::CLogger second(path, [&now] { return now; });
        second.Write("second run");
    }
    // A second logger on the same path appends after the first run's text instead of truncating
    // it.
    EXPECT_EQ(ReadFile(path).substr(ReadFile(path).size() - 10), "second run");
}

TEST(LoggerTest, TickCountWrapsWithoutLosingTheAge) {
    TempFolder folder;
    const std::string path = folder / "log.txt";
    uint32_t now = 0xFFFFFF00u;
    base::CLogger log(path, [&now] { return now; });
    log.Write("a");
    // 0xFFFFFF00 + 0x200 wraps to 0x100, and unsigned subtraction gives 0x100 - 0xFFFFFF00 = 512,
    // so "b" stays pending instead of looking about four billion ms old.
    now += 0x200;  // wrapped: 512 ms later
    log.Write("b");
    EXPECT_EQ(ReadFile(path), "a");
    // 512 + 1500 = 2012 ms since "a" was written out, past 2000, so "bc" follows it.
    now += 1500;
    log.Write("c");
    EXPECT_EQ(ReadFile(path), "abc");
}

TEST(LoggerTest, LinkAtTheLogPathIsNotFollowedAndFailureLosesOnlyThatBatch) {
    TempFolder folder;
    installer_test::WriteFile(folder / "target.txt", "untouched");
    ASSERT_EQ(::symlink((folder / "target.txt").c_str(), (folder / "log.txt").c_str()), 0);
    uint32_t now = 10000;
    {
        base::CLogger log(folder / "log.txt", [&now] { return now; });
        // The first write is due at once but meets the link, which the logger does not follow;
        // that write-out fails and "lost" is dropped.
        log.Write("lost");
        ::unlink((folder / "log.txt").c_str());
        now += 5000;
        // With the link gone and 5000 ms passed, this write is due by age and creates a plain file
        // holding only "kept".
        log.Write("kept");
    }
    EXPECT_EQ(ReadFile(folder / "target.txt"), "untouched");
    EXPECT_EQ(ReadFile(folder / "log.txt"), "kept");
}

TEST(LoggerTest, DefaultFileLivesInTheCommonFolderFirst) {
    TempFolder folder;
    const char* saved[] = {std::getenv("ALLUSERSPROFILE"), std::getenv("APPDATA")};
    // A later setenv may invalidate the pointers getenv returned, so both values are copied into
    // strings before anything is changed.
    const std::string savedAll = saved[0] ? saved[0] : "", savedApp = saved[1] ? saved[1] : "";
    char cwd[4096] = {};
    ASSERT_TRUE(::getcwd(cwd, sizeof cwd));

    ::setenv("ALLUSERSPROFILE", folder.Path().c_str(), 1);
    // With ALLUSERSPROFILE set to a usable folder, the log path is built under it.
    EXPECT_EQ(base::CLogger().GetPath(), folder / "Orvane Soft/Orvane Softs Update Installer-log.txt");

    // Roots under a plain file can never hold the folder: the current folder's is used.
    installer_test::WriteFile(folder / "file", "");
    ::setenv("ALLUSERSPROFILE", (folder / "file").c_str(), 1);
    ::setenv("APPDATA", (folder / "file").c_str(), 1);
    ::mkdir((folder / "cwd").c_str(), 0755);
    // The current folder belongs to the whole process, so it is restored right after the path is
    // read, before the path is compared.
    ASSERT_EQ(::chdir((folder / "cwd").c_str()), 0);
    const std::string inCurrent = base::CLogger().GetPath();
    ASSERT_EQ(::chdir(cwd), 0);
    EXPECT_EQ(inCurrent, folder / "cwd/Orvane Soft/Orvane Softs Update Installer-log.txt");

    // Both variables are restored, or unset where they were absent, so later tests in the same
    // process see the original environment.
    if (saved[0])
        ::setenv("ALLUSERSPROFILE", savedAll.c_str(), 1);
    else
        ::unsetenv("ALLUSERSPROFILE");
    if (saved[1])
        ::setenv("APPDATA", savedApp.c_str(), 1);
    else
        ::unsetenv("APPDATA");
}
