/*
 * Tests the failure log. CleanLogText turns control characters and runs of whitespace into single
 * spaces, trims the ends, and cuts at a byte limit followed by "...". LogFailure writes one line
 * per call to the installed sink: first a capturing sink, then a file sink swapped in with
 * SetSink.
 */
#include "core/base/FailureLog.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/support/RecordingLogSink.h"
#include "tests/support/TempFolder.h"

namespace {

TEST(FailureLog, CleansAndBoundsOutsideText) {
    // The escape byte is dropped but the "[31m" after it is kept. In the third-from-last case a
    // limit of 3 would split a two-byte sequence, so the cut falls back to 2 bytes.
    struct Case {
        std::string text;
        size_t max;
        std::string expected;
    } cases[] = {
        {"530 Login incorrect.\r\n", 512, "530 Login incorrect."},
        {"two\r\nlines\tand\x1b[31mcolour", 512, "two lines and [31mcolour"},
        {"  lead  and   trail  ", 512, "lead and trail"},
        {"abcdef", 4, "abcd..."},
        {"ab\xc3\xa9z", 3, "ab..."},  // never cuts inside a UTF-8 sequence
        {"", 10, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(base::CleanLogText(c.text, c.max), c.expected) << c.text;
}

TEST(FailureLog, WritesOneLinePerFailureToTheSinkAndThenToAFile) {
    {
        testutil::ScopedLogCapture capture;
        base::LogFailure("ftp", "connect to example.org:21 failed", "Connection refused");
        base::LogFailure("update", "download failed");
        auto lines = capture.Sink().Lines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_NE(lines[0].find("Z ftp: connect to example.org:21 failed: Connection refused"),
                  std::string::npos)
            << lines[0];
        EXPECT_NE(lines[1].find("Z update: download failed"), std::string::npos) << lines[1];
        // A failure with no detail ends with its message, with no trailing separator or newline in
        // the captured line.
        EXPECT_EQ(lines[1].back(), 'd');
    }
    testutil::TempFolder folder;
    std::string path = folder.Path() + "glimmora.log";
    // SetSink returns the sink it replaces, which is put back afterwards so that later tests keep
    // their sink.
    auto previous = base::FailureLog::Instance().SetSink(std::make_shared<base::FileLogSink>(path));
    base::LogFailure("sftp", "login to h:22 failed", "Authentication failed\nagain");
    base::FailureLog::Instance().SetSink(previous);
    std::string text = testutil::ReadFile(path);
    // The newline inside the detail becomes a space, and each line in the file ends with a
    // newline.
    EXPECT_NE(text.find("sftp: login to h:22 failed: Authentication failed again\n"), std::string::npos)
        << text;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The log file is created readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
