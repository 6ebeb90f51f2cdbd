#include "platform/Process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

TEST(StartProgram, PassesArgumentsAsTheyAreInTheGivenFolder) {
    char name[] = "/tmp/proctest-XXXXXX";
    const std::string dir = mkdtemp(name);
    // Arguments with blanks, quotes and shell characters arrive unchanged, one per line.
    const pid_t pid = platform::StartProgram(
        {"/bin/sh", "-c", "pwd > out.txt; for a in \"$@\"; do echo \"$a\" >> out.txt; done", "sh", "a b",
         "\"q\"", "$HOME;x"},
        dir);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream in(dir + "/out.txt");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), fs::canonical(dir).string() + "\na b\n\"q\"\n$HOME;x\n");
    fs::remove_all(dir);
}

TEST(StartProgram, ReportsWhatCannotStart) {
    EXPECT_EQ(platform::StartProgram({"/nonexistent/program"}, ""), -1);
    EXPECT_EQ(platform::StartProgram({"/bin/true"}, "/nonexistent/folder"), -1);
    EXPECT_EQ(platform::StartProgram({}, ""), -1);
}
