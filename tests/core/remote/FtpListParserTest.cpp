/*
 * Checks the FTP directory-listing parser against a table of lines in the EPLF, UNIX,
 * NetWare/NetPresenz, MultiNet VMS and MS-DOS styles. Every line is parsed with a time context
 * fixed at kNow, so the year guessed for a dateless clock time is the same on every run. Each
 * table row gives the expected return value and, for accepted lines, the expected name, folder and
 * retrieve flags, size, time precision, time and group. Further tests check the fields each format
 * keeps, and compare FtpDaySeconds and the context's current year with the C library's calendar. A
 * last test feeds random, cut and mutated lines whose results are ignored, only to show that
 * parsing always returns.
 */
#include "core/remote/FtpListParser.h"

#include <gtest/gtest.h>

#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace {

// Converts a calendar date to seconds since the epoch with timegm, which reads the fields as UTC
// whatever the local time zone is; struct tm counts years from 1900 and months from 0, so
// Utc(2025, 1, 10, 12) fills tm_year 125, tm_mon 0, tm_mday 10 and tm_hour 12.
int64_t Utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    struct tm parts {};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    return static_cast<int64_t>(timegm(&parts));
}

// One row of the table: the input line, whether ParseFtpListLine should accept it, and the entry
// fields expected after an accepted parse; for rows with ok false the first test compares only the
// return value, so their other fields are never checked.
struct LineCase {
    const char* line;
    bool ok;
    const char* name;
    bool folder;
    bool retrieve;
    int32_t size;
    FtpTimeKind timeKind;
    int64_t time;
    const char* group;
};

// "Now" for every case: 2025-01-10 12:00 UTC.
const int64_t kNow = Utc(2025, 1, 10, 12, 0);

// Worked examples of the year guess with kNow on 10 January 2025: Dec 15 and Dec 31 resolve to
// 2024, while Jan 16, six days ahead, stays in 2025. MS-DOS two-digit years map 99 to 1999 and 00
// or 05 to the 2000s, 09:09PM becomes 21:09, 12:47PM stays 12:47 and 12:05AM becomes 00:05.
const LineCase kCases[] = {
    // EPLF
    {"+i8388621.48594,m825718503,/,\tpub", true, "pub", true, false, -1, FtpTimeKind::kExact, 825718503, ""},
    {"+i8388621.44468,m839956783,r,s1234,\tREADME", true, "README", false, true, 1234, FtpTimeKind::kExact,
     839956783, ""},
    {"+m825718503,/,", false, "", false, false, -1, FtpTimeKind::kUnknown, 0, ""},
    // UNIX, as vsftpd and OpenSSH write it (numeric group: no group column kept)
    {"-rw-r--r--    1 1001     1001           15 Dec 15 08:17 hello.txt", true, "hello.txt", false, true, 15,
     FtpTimeKind::kMinute, Utc(2024, 12, 15, 8, 17), ""},
    {"-rw-r--r--   1 owner    staff        2048 Jan 10 12:00 a.css", true, "a.css", false, true, 2048,
     FtpTimeKind::kMinute, Utc(2025, 1, 10, 12, 0), "staff"},
    // the year guess: within the last 350 days, or in the future
    {"-rw-r--r--   1 owner    staff        1 Dec 31 12:00 old.css", true, "old.css", false, true, 1,
     FtpTimeKind::kMinute, Utc(2024, 12, 31, 12, 0), "staff"},
    {"-rw-r--r--   1 owner    staff        1 Jan 16 18:53 next.css", true, "next.css", false, true, 1,
     FtpTimeKind::kMinute, Utc(2025, 1, 16, 18, 53), "staff"},
    {"-rw-r--r--   1 a b 1 Jan 5 9:05 my file.css", true, "my file.css", false, true, 1, FtpTimeKind::kMinute,
     Utc(2025, 1, 5, 9, 5), "b"},
    {"drwxr-xr-x   2 owner        4096 Mar  3  2019 css", true, "css", true, false, 4096, FtpTimeKind::kDay,
     Utc(2019, 3, 3), ""},
    {"-rw-r--r-- 1 a b 1 Mar 5 2040 future.css", true, "future.css", false, true, 1, FtpTimeKind::kDay,
     Utc(2040, 3, 5), "b"},
    {"lrwxrwxrwx   1 owner    staff          7 Jun  1  2020 current -> v2/dir", true, "current", true, true,
     7, FtpTimeKind::kDay, Utc(2020, 6, 1), "staff"},
    // NetWare and NetPresenz
    {"d [R----F--] supervisor            512       Jan 16 18:53    login", true, "login", true, false, 512,
     FtpTimeKind::kMinute, Utc(2025, 1, 16, 18, 53), ""},
    {"drwxrwxr-x               folder        2 May 10  1996 network", true, "network", true, false, 2,
     FtpTimeKind::kDay, Utc(1996, 5, 10), ""},
    // a three-letter column that is no month is a size; the line needs a month after it
    {"-rw-r--r--   1 owner    staff   100 abc 10 12:00 x", false, "", false, true, -1, FtpTimeKind::kUnknown,
     0, ""},
    {"-rw-r--r--   1 owner staff 100 abc Jan 10 2020 x", true, "x", false, true, -1, FtpTimeKind::kDay,
     Utc(2020, 1, 10), "staff"},
    {"-rw-r--r-- 1 a b 1 Jan 1 123 x", false, "", false, true, -1, FtpTimeKind::kUnknown, 0, ""},
    {"-rw-r--r-- 1 a b 1 Jan 1 12:00", false, "", false, true, -1, FtpTimeKind::kUnknown, 0, ""},
    {"-rw-r--r-- 1 a b 1 Jan xx 2020 x", false, "", false, true, -1, FtpTimeKind::kUnknown, 0, ""},
    // MultiNet VMS
    {"CORE.DIR;1      1  8-SEP-1996 16:09 [SYSTEM] (RWE,RWE,RE,RE)", true, "CORE", true, false, -1,
     FtpTimeKind::kMinute, Utc(1996, 9, 8, 16, 9), ""},
    {"00README.TXT;1      2 30-DEC-1996 17:44:10 [SYSTEM] (RWED,RWED,RE,RE)", true, "00README.TXT", false,
     true, -1, FtpTimeKind::kMinute, Utc(1996, 12, 30, 17, 44), ""},
    {".DIR;1 1 8-SEP-1996 16:09 x", true, ".DIR", false, true, -1, FtpTimeKind::kMinute,
     Utc(1996, 9, 8, 16, 9), ""},
    {"FILE.TXT;1 2", false, "FILE.TXT", false, true, -1, FtpTimeKind::kUnknown, 0, ""},
    {"FILE.TXT;1 2 8-SEPT-1996 16:09 x", false, "FILE.TXT", false, true, -1, FtpTimeKind::kUnknown, 0, ""},
    // MS-DOS
    {"04-27-00  09:09PM       <DIR>          licensed", true, "licensed", true, false, -1,
     FtpTimeKind::kMinute, Utc(2000, 4, 27, 21, 9), ""},
    {"04-14-99  12:47PM                  589 readme.htm", true, "readme.htm", false, true, 589,
     FtpTimeKind::kMinute, Utc(1999, 4, 14, 12, 47), ""},
    {"12-01-05  12:05AM  100 a b.txt", true, "a b.txt", false, true, 100, FtpTimeKind::kMinute,
     Utc(2005, 12, 1, 0, 5), ""},
    {"01-02-2021  03:04AM  7 x", true, "x", false, true, 7, FtpTimeKind::kMinute, Utc(2021, 1, 2, 3, 4), ""},
    {"04-14-99  12:47PM                  589", false, "", false, true, 589, FtpTimeKind::kUnknown, 0, ""},
    {"13-14-99  12:47PM  589 x", false, "", false, true, 589, FtpTimeKind::kUnknown, 0, ""},
    // no format claims these
    {"", false, "", false, false, -1, FtpTimeKind::kUnknown, 0, ""},
    {"-", false, "", false, false, -1, FtpTimeKind::kUnknown, 0, ""},
    {"total 12", false, "", false, false, -1, FtpTimeKind::kUnknown, 0, ""},
    {"Zfoo bar", false, "", false, false, -1, FtpTimeKind::kUnknown, 0, ""},
};

// Each row gets a fresh context and an entry whose name is preset to a dummy value, so a passing
// row shows the parser wrote the name rather than leaving it. ASSERT_EQ on the return value stops
// at the first row accepted or rejected wrongly, and SCOPED_TRACE names that row's line in any
// failure.
TEST(FtpListParser, ParsesEachFormatAndRejectsOthers) {
    for (const LineCase& c : kCases) {
        SCOPED_TRACE(c.line);
        FtpTimeContext context(kNow);
        FtpListEntry entry;
        entry.name = "stale";
        ASSERT_EQ(ParseFtpListLine(entry, context, c.line), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(entry.name, c.name);
        EXPECT_EQ(entry.tryChangeFolder, c.folder);
        EXPECT_EQ(entry.tryRetrieve, c.retrieve);
        EXPECT_EQ(entry.size, c.size);
        EXPECT_EQ(entry.timeKind, c.timeKind);
        EXPECT_EQ(entry.time, c.time);
        EXPECT_EQ(entry.group, c.group);
    }
}

// One entry is reused for an EPLF line and then a UNIX line, so the checks after the second parse
// show that the UNIX fields are filled while the EPLF id and its kind are reset rather than
// carried over.
TEST(FtpListParser, KeepsTheOtherFieldsOfEachFormat) {
    FtpTimeContext context(kNow);
    FtpListEntry entry;
    ASSERT_TRUE(ParseFtpListLine(entry, context, "+i8388621.48594,m825718503,/,\tpub"));
    EXPECT_EQ(entry.idKind, FtpIdKind::kServerUnique);
    EXPECT_EQ(entry.id, "8388621.48594");

    ASSERT_TRUE(
        ParseFtpListLine(entry, context, "-rw-r--r--   1 owner    staff        2048 Jan 10 12:00 a.css"));
    EXPECT_EQ(entry.permissions, "-rw-r--r--");
    EXPECT_EQ(entry.linkCount, "1");
    EXPECT_EQ(entry.owner, "owner");
    EXPECT_EQ(entry.sizeKind, FtpSizeKind::kBinaryOctets);
    EXPECT_EQ(entry.idKind, FtpIdKind::kUnknown);  // cleared from the line before
    EXPECT_EQ(entry.id, "");
}

// Steps one day at a time from the epoch through 31 December 2100 and compares FtpDaySeconds with
// each midnight instant; the month goes in as gmtime's zero-based tm_mon, and the range covers
// both the leap year 2000 and the non-leap century year 2100.
TEST(FtpListParser, DaySecondsMatchTheCalendar) {
    for (int64_t t = 0; t < Utc(2100, 12, 31) + 1; t += 86400) {
        time_t when = static_cast<time_t>(t);
        struct tm parts {};
        gmtime_r(&when, &parts);
        ASSERT_EQ(FtpDaySeconds(parts.tm_year + 1900, parts.tm_mon, parts.tm_mday), t)
            << parts.tm_year + 1900 << "-" << parts.tm_mon + 1 << "-" << parts.tm_mday;
    }
}

// The year from FtpTimeContext must match gmtime for the epoch, the seconds on either side of a
// year end, leap days, one second past the largest signed 32-bit time_t, and a date just after the
// non-leap end of February 2100.
TEST(FtpListParser, CurrentYearMatchesTheCalendar) {
    const int64_t instants[] = {0,
                                Utc(1999, 12, 31, 23, 59, 59),
                                Utc(2000, 1, 1),
                                Utc(2000, 2, 29, 12),
                                Utc(2024, 2, 29),
                                Utc(2024, 12, 31, 23, 59, 59),
                                Utc(2025, 1, 1),
                                Utc(2038, 1, 19, 3, 14, 8),
                                Utc(2100, 3, 1)};
    for (int64_t now : instants) {
        FtpTimeContext context(now);
        time_t when = static_cast<time_t>(now);
        struct tm parts {};
        gmtime_r(&when, &parts);
        EXPECT_EQ(context.GetCurrentYear(), parts.tm_year + 1900) << now;
    }
    // A default-constructed context is expected to use the present clock with zero base offset;
    // the year is allowed to differ by one because the context and this test read the clock at
    // different moments, which may fall on either side of a new year.
    FtpTimeContext live;
    time_t when = time(nullptr);
    struct tm parts {};
    gmtime_r(&when, &parts);
    EXPECT_EQ(live.GetBaseOffset(), 0);
    EXPECT_NEAR(live.GetCurrentYear(), parts.tm_year + 1900, 1);
}

// At 1 June 2040, two days after May 30, the clock time resolves to 2040, an instant beyond the
// signed 32-bit time_t range.
TEST(FtpListParser, ClockTimesAfter2038AreGuessedInTheirYear) {
    FtpTimeContext context(Utc(2040, 6, 1));
    FtpListEntry entry;
    ASSERT_TRUE(ParseFtpListLine(entry, context, "-rw-r--r-- 1 a b 1 May 30 23:59 x"));
    EXPECT_EQ(entry.time, Utc(2040, 5, 30, 23, 59));
}

// Malformed lines never crash and never read past the line: random bytes, and every prefix and
// single-byte change of valid lines (the sanitizer build checks the memory accesses).
TEST(FtpListParser, MalformedLinesNeverCrash) {
    // The fixed seed gives the same random lines on every run, so a crash reproduces; each line is
    // 0 to 79 bytes drawn from characters the formats give meaning to.
    std::mt19937 random(12345);
    const std::string alphabet = " -+;:,\t<>[]/0123456789drwxlpbcsAPMDIRjanfebJanDecSEP.abc\xff";
    FtpTimeContext context(kNow);
    FtpListEntry entry;
    for (int i = 0; i < 20000; ++i) {
        std::string line;
        size_t length = random() % 80;
        for (size_t j = 0; j < length; ++j)
            line += alphabet[random() % alphabet.size()];
        ParseFtpListLine(entry, context, line);
    }
    // For every table line, parses each prefix from empty to whole, then each copy with one byte
    // replaced by each of the seven listed characters.
    for (const LineCase& c : kCases) {
        std::string line = c.line;
        for (size_t cut = 0; cut <= line.size(); ++cut)
            ParseFtpListLine(entry, context, line.substr(0, cut));
        for (size_t at = 0; at < line.size(); ++at) {
            for (char ch : std::string(" -:;9A\t")) {
                std::string changed = line;
                changed[at] = ch;
                ParseFtpListLine(entry, context, changed);
            }
        }
    }
    // Numbers of 20 or more digits, beyond the 64-bit integer range, in the size, day, year,
    // clock, date and EPLF fields, plus an out-of-range clock value of 99:99.
    const char* const huge[] = {"-rw-r--r-- 1 a b 99999999999999999999 Jan 99999999999999999999 2020 x",
                                "-rw-r--r-- 1 a b 1 Jan 1 99999999999999999999 x",
                                "-rw-r--r-- 1 a b 1 Jan 1 99:99 x",
                                "99999999999-99999999999-99999999999 99999999999:99999999999PM 1 x",
                                "X;1 1 99999999999-JAN-99999999999 99999999999:99999999999 x",
                                "+m99999999999999999999999,s99999999999999,\tx"};
    for (const char* line : huge)
        ParseFtpListLine(entry, context, line);
}

}  // namespace
