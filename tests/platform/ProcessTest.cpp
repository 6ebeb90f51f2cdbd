/*
 * Checks that StartProgram runs an argument vector in a given folder without shell
 * reinterpretation, and returns -1 when the program, the folder or the vector is missing.
 */
#include "platform/Process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

TEST(StartProgram, PassesArgumentsAsTheyAreInTheGivenFolder) {
    const testutil::TempFolder folder;
    const std::string& dir = folder.Path();
    ASSERT_FALSE(dir.empty());
    // Arguments with blanks, quotes and shell characters arrive unchanged, one per line.
    const pid_t pid = platform::StartProgram(
        {"/bin/sh", "-c", "pwd > out.txt; for a in \"$@\"; do echo \"$a\" >> out.txt; done", "sh", "a b",
         "\"q\"", "$HOME;x"},
        dir);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // pwd prints the resolved path, so the folder is compared canonicalised; the "sh" after the
    // script is $0, leaving three arguments for the loop.
    EXPECT_EQ(testutil::ReadFile(folder / "out.txt"),
              fs::canonical(dir).string() + "\na b\n\"q\"\n$HOME;x\n");
}

TEST(StartProgram, ReportsWhatCannotStart) {
    EXPECT_EQ(platform::StartProgram({"/nonexistent/program"}, ""), -1);
    EXPECT_EQ(platform::StartProgram({"/bin/true"}, "/nonexistent/folder"), -1);
    EXPECT_EQ(platform::StartProgram({}, ""), -1);
}
