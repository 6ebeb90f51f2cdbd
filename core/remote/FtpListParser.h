// Reading one line of a remote folder listing (EPLF, UNIX "ls" with its NetWare and NetPresenz
// variants, MultiNet VMS, MS-DOS) into the entry's name, kind, size and modification time.
#pragma once

#include <cstdint>
#include <string>

// What the size field holds.
enum class FtpSizeKind { kUnknown, kBinaryOctets };
// How exactly the time field is known: to the second, to the minute, or the day only.
enum class FtpTimeKind { kUnknown, kExact, kMinute, kDay };
// What the id field holds.
enum class FtpIdKind { kUnknown, kServerUnique };

struct FtpListEntry {
    std::string name;
    bool tryChangeFolder = false;                  // a folder or a link
    bool tryRetrieve = false;                      // a file or a link
    FtpSizeKind sizeKind = FtpSizeKind::kUnknown;  // octets of a binary transfer
    int32_t size = -1;                             // -1 when unknown or not a number
    FtpTimeKind timeKind = FtpTimeKind::kUnknown;
    int64_t time = 0;  // seconds since 1970-01-01 00:00 UTC
    std::string permissions;
    std::string linkCount;
    std::string owner;
    std::string group;
    FtpIdKind idKind = FtpIdKind::kUnknown;  // a unique identifier given by the server
    std::string id;

    void Clear() { *this = FtpListEntry(); }
};

// Shared by all lines of one listing: the base offset and the current year, worked out once.
class FtpTimeContext {
public:
    FtpTimeContext();
    // A context whose clock reads fixedNow (seconds since 1970) instead of the system time.
    explicit FtpTimeContext(int64_t fixedNow);

    int64_t GetBaseOffset() const { return m_base; }
    int64_t GetNow() const;
    int GetCurrentYear();
    // The time of month (0-11) and day in the year that puts it at most 350 days in the past.
    int64_t GuessTime(int month, int day);

private:
    int64_t m_base = 0;
    int m_currentYear = -1;
    bool m_fixed = false;
    int64_t m_fixedNow = 0;
};

// Seconds from 1970-01-01 to the given date (month 0-11) at 00:00, proleptic Gregorian.
int64_t FtpDaySeconds(int64_t year, int month, int64_t day);

// Parses one listing line into entry (cleared first). True when the line is an entry.
bool ParseFtpListLine(FtpListEntry& entry, FtpTimeContext& context, const std::string& line);
