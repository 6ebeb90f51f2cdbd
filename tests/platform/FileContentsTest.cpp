#include "platform/FileContents.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

class FileContentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/filecontents-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        file = dir + "/data.bin";
        std::ofstream(file, std::ios::binary) << std::string("a\0b\r\n\xFF", 6);
        ASSERT_EQ(symlink(file.c_str(), (dir + "/link").c_str()), 0);
    }
    void TearDown() override {
        unlink((dir + "/link").c_str());
        unlink(file.c_str());
        rmdir(dir.c_str());
    }
    std::string dir, file;
};

}  // namespace

TEST_F(FileContentsTest, ReadsEveryByteAndHonoursLimitsAndLinks) {
    std::string bytes = "stale";
    ASSERT_TRUE(platform::ReadFileContents(file, bytes));
    EXPECT_EQ(bytes, std::string("a\0b\r\n\xFF", 6));

    platform::ReadFileOptions small;
    small.maxBytes = 5;
    EXPECT_FALSE(platform::ReadFileContents(file, bytes, small));
    EXPECT_EQ(errno, EFBIG);
    small.maxBytes = 6;
    EXPECT_TRUE(platform::ReadFileContents(file, bytes, small));

    EXPECT_TRUE(platform::ReadFileContents(dir + "/link", bytes));
    platform::ReadFileOptions noLinks;
    noLinks.followLinks = false;
    EXPECT_FALSE(platform::ReadFileContents(dir + "/link", bytes, noLinks));
    EXPECT_FALSE(platform::ReadFileContents(dir + "/missing", bytes));
    EXPECT_EQ(errno, ENOENT);
}
