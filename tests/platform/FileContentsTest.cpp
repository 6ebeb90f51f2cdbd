/*
 * Checks ReadFileContents on a six-byte file holding a NUL, CR LF and 0xFF, read directly and
 * through a symlink, with the size limit and link option of ReadFileOptions.
 */
#include "platform/FileContents.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "tests/support/TempFolder.h"

namespace {

class FileContentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder.Path().empty());
        file = folder / "data.bin";
        ASSERT_TRUE(testutil::WriteFile(file, std::string("a\0b\r\n\xFF", 6)));
        ASSERT_EQ(symlink(file.c_str(), (folder / "link").c_str()), 0);
    }
    testutil::TempFolder folder;
    std::string file;
};

}  // namespace

TEST_F(FileContentsTest, ReadsEveryByteAndHonoursLimitsAndLinks) {
    // Prefilled so the check shows the output is replaced, not appended to.
    std::string bytes = "stale";
    ASSERT_TRUE(platform::ReadFileContents(file, bytes));
    EXPECT_EQ(bytes, std::string("a\0b\r\n\xFF", 6));

    platform::ReadFileOptions small;
    small.maxBytes = 5;
    EXPECT_FALSE(platform::ReadFileContents(file, bytes, small));
    EXPECT_EQ(errno, EFBIG);
    // The limit is inclusive: 5 fails with EFBIG for six bytes, 6 succeeds.
    small.maxBytes = 6;
    EXPECT_TRUE(platform::ReadFileContents(file, bytes, small));

    EXPECT_TRUE(platform::ReadFileContents(folder / "link", bytes));
    platform::ReadFileOptions noLinks;
    noLinks.followLinks = false;
    // With followLinks false the symlink is refused even though its target exists.
    EXPECT_FALSE(platform::ReadFileContents(folder / "link", bytes, noLinks));
    EXPECT_FALSE(platform::ReadFileContents(folder / "missing", bytes));
    EXPECT_EQ(errno, ENOENT);
}
