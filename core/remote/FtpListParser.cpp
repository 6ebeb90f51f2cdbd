/*
 * Turns one line of a LIST reply into an FtpListEntry. ParseFtpListLine clears the entry and picks
 * a parser by the first character ('+' for EPLF, a UNIX type letter), otherwise by a ';' (VMS),
 * otherwise by a leading digit (MS-DOS). Each parser fills the name, the retrieve or change-folder
 * hints, the size and the time. Times are days from FtpDaySeconds (0 at 1970-01-01) in seconds,
 * plus the context's base offset. FtpTimeContext supplies the current time, real or fixed, and a
 * cached current year, which GuessTime uses to give a year to UNIX dates that lack one; it is
 * passed non-const because of that cache.
 */
#include "core/remote/FtpListParser.h"

#include <ctime>
#include <limits>

namespace {

// Date and time fields above this are refused, so that no time arithmetic can overflow.
constexpr int64_t kMaxDateField = 999999999;

// A whole token as an unsigned decimal number; false for an empty token, another character
// or a value above max.
bool ReadNumber(const std::string& text, size_t pos, size_t count, int64_t& value,
                int64_t max = std::numeric_limits<int64_t>::max()) {
    // An empty token or one that runs past the end of the text is refused.
    if (count == 0 || pos + count > text.size())
        return false;
    int64_t result = 0;
    for (size_t i = pos; i < pos + count; ++i) {
        char c = text[i];
        if (c < '0' || c > '9')
            return false;
        // Before each multiply, checks that result * 10 + digit stays within max: with max
        // 999999999 and result 100000000, a further '0' is refused.
        if (result > (max - (c - '0')) / 10)
            return false;
        result = result * 10 + (c - '0');
    }
    value = result;
    return true;
}

// A size that fits the entry's 32-bit field, else -1.
int32_t ReadSize(const std::string& text, size_t pos, size_t count) {
    int64_t value = 0;
    // -1 means the size is unknown: a non-numeric token or one above INT32_MAX.
    if (!ReadNumber(text, pos, count, value) || value > std::numeric_limits<int32_t>::max())
        return -1;
    return static_cast<int32_t>(value);
}

int ReadMonth(const std::string& text, size_t pos) {
    static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov", "dec"};
    // ASCII capitals are folded, so "JAN", "Jan" and "jan" all give 0; months are 0-based.
    if (pos + 3 > text.size())
        return -1;
    for (int m = 0; m < 12; ++m) {
        bool same = true;
        for (int i = 0; i < 3 && same; ++i) {
            char c = text[pos + i];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            same = c == kMonths[m][i];
        }
        if (same)
            return m;
    }
    return -1;
}

bool ParseEplf(FtpListEntry& entry, FtpTimeContext& context, const std::string& line) {
    // start indexes the letter of the current fact; index 0 is the '+'. In
    // "+m1000000,s42,r,\tnotes.txt", "m1000000" sets an exact time of 1000000 plus the offset,
    // "s42" sets size 42, "r" marks a file, and the tab begins the name "notes.txt".
    size_t start = 1;
    for (size_t i = 1; i < line.size(); ++i) {
        if (line[i] == '\t') {
            entry.name = line.substr(i + 1);
            return true;
        }
        if (line[i] != ',')
            continue;
        // An empty fact (",,") is skipped; an unknown fact letter is ignored.
        if (i > start) {
            size_t rest = start + 1, count = i - start - 1;
            int64_t value = 0;
            switch (line[start]) {
                case '/':
                    entry.tryChangeFolder = true;
                    break;
                case 'r':
                    entry.tryRetrieve = true;
                    break;
                case 's':
                    entry.sizeKind = FtpSizeKind::kBinaryOctets;
                    entry.size = ReadSize(line, rest, count);
                    break;
                case 'm':
                    if (ReadNumber(line, rest, count, value)) {
                        entry.timeKind = FtpTimeKind::kExact;
                        entry.time = value + context.GetBaseOffset();
                    }
                    break;
                case 'i':
                    entry.idKind = FtpIdKind::kServerUnique;
                    entry.id = line.substr(rest, count);
                    break;
                default:
                    break;
            }
        }
        start = i + 1;
    }
    // Without a tab there is no name, and the line is refused even if facts were set.
    return false;
}

// The field of a UNIX line read next, in the order of the line (a NetPresenz folder has "folder"
// for its link count and no owner).
enum class UnixField { kPermissions, kLinkCount, kOwner, kSize, kMonth, kDay, kTimeOrYear, kDone };

bool ParseUnix(FtpListEntry& entry, FtpTimeContext& context, const std::string& line) {
    // Any other type letter ('b', 'c', 'p', 's') sets neither hint; 'l' sets both, since the
    // link's target kind is unknown.
    switch (line[0]) {
        case '-':
            entry.tryRetrieve = true;
            break;
        case 'd':
            entry.tryChangeFolder = true;
            break;
        case 'l':
            entry.tryRetrieve = entry.tryChangeFolder = true;
            break;
        default:
            break;
    }
    UnixField state = UnixField::kPermissions;
    int month = 0;
    int64_t day = 0, value = 0;
    int32_t size = -1;
    size_t column = 0;
    // column marks where a token begins (a non-space after a space), and a token is handled when
    // the first space after it is met. The name is everything after the space that ends the time
    // or year, so names keep their inner spaces.
    for (size_t i = 1; i < line.size() && state != UnixField::kDone; ++i) {
        if (line[i] != ' ' && line[i - 1] == ' ')
            column = i;
        if (!(line[i] == ' ' && line[i - 1] != ' '))
            continue;
        size_t count = i - column;
        switch (state) {
            case UnixField::kPermissions:
                entry.permissions = line.substr(column, count);
                state = UnixField::kLinkCount;
                break;
            case UnixField::kLinkCount:
                entry.linkCount = line.substr(column, count);
                // A six-character count starting with 'f' skips the owner.
                state = (count == 6 && line[column] == 'f') ? UnixField::kSize : UnixField::kOwner;
                break;
            case UnixField::kOwner:
                entry.owner = line.substr(column, count);
                state = UnixField::kSize;
                break;
            // For "-rw-r--r-- 1 root staff 531 Jan 29 03:26 README", the token here is "staff": it
            // is not a number, so it becomes the group. In kMonth, "531" is not a month and
            // replaces the size; "Jan" then moves on to the day.
            case UnixField::kSize:
                size = ReadSize(line, column, count);
                if (!ReadNumber(line, column, count, value))
                    entry.group = line.substr(column, count);
                state = UnixField::kMonth;
                break;
            case UnixField::kMonth:
                if (count == 3 && (month = ReadMonth(line, column)) >= 0)
                    state = UnixField::kDay;
                else
                    size = ReadSize(line, column, count);
                break;
            case UnixField::kDay:
                // The day is only bounded, not checked against the month.
                if (!ReadNumber(line, column, count, day, kMaxDateField))
                    return false;
                state = UnixField::kTimeOrYear;
                break;
            case UnixField::kTimeOrYear: {
                size_t colon = std::string::npos;
                // "9:05" has its colon at 1 and "09:05" at 2; any other token of four or more
                // characters is read as a year, and a shorter one is refused.
                if (count == 4 && line[column + 1] == ':')
                    colon = 1;
                if (count == 5 && line[column + 2] == ':')
                    colon = 2;
                if (colon != std::string::npos) {
                    int64_t hour = 0, minute = 0;
                    if (!ReadNumber(line, column, colon, hour, kMaxDateField) ||
                        !ReadNumber(line, column + colon + 1, 2, minute, kMaxDateField))
                        return false;
                    entry.timeKind = FtpTimeKind::kMinute;
                    // GuessTime returns midnight of the chosen day; the hour and minute are added
                    // after it.
                    entry.time = context.GuessTime(month, static_cast<int>(day)) + hour * 3600 + minute * 60 +
                                 context.GetBaseOffset();
                } else if (count >= 4) {
                    int64_t year = 0;
                    if (!ReadNumber(line, column, count, year, kMaxDateField))
                        return false;
                    entry.timeKind = FtpTimeKind::kDay;
                    entry.time = FtpDaySeconds(year, month, day) + context.GetBaseOffset();
                } else {
                    return false;
                }
                entry.name = line.substr(i + 1);
                state = UnixField::kDone;
                break;
            }
            case UnixField::kDone:
                break;
        }
    }
    if (state != UnixField::kDone)
        return false;
    entry.size = size;
    entry.sizeKind = FtpSizeKind::kBinaryOctets;
    // "a -> b" becomes "a"; " -> " is cut only for links.
    if (line[0] == 'l') {
        size_t arrow = entry.name.find(" -> ");
        if (arrow != std::string::npos)
            entry.name.resize(arrow);
    }
    // When the second character is a space or '[', three leading spaces are dropped from a name
    // that has at least one more character.
    if ((line[1] == ' ' || line[1] == '[') && entry.name.size() >= 4 && entry.name.compare(0, 3, "   ") == 0)
        entry.name.erase(0, 3);
    return true;
}

// Scans pos forward to the first of stops; false when the end of the line comes first.
bool SkipTo(const std::string& line, size_t& pos, const char* stops) {
    pos = line.find_first_of(stops, pos);
    return pos != std::string::npos;
}

// Scans pos forward past every ch; false when the end of the line comes first.
bool SkipAll(const std::string& line, size_t& pos, char ch) {
    while (pos < line.size() && line[pos] == ch)
        ++pos;
    return pos < line.size();
}

bool ParseVms(FtpListEntry& entry, FtpTimeContext& context, const std::string& line) {
    size_t semicolon = line.find(';');
    entry.name = line.substr(0, semicolon);
    // The version after ';' is dropped; only an upper-case ".DIR" suffix on a name of five or more
    // characters marks a folder.
    if (entry.name.size() >= 5 && entry.name.compare(entry.name.size() - 4, 4, ".DIR") == 0) {
        entry.name.resize(entry.name.size() - 4);
        entry.tryChangeFolder = true;
    } else {
        entry.tryRetrieve = true;
    }
    // Skips the name's version and then the size column, which is not stored. In "NOTES.TXT;3   4
    // 12-MAR-2001 09:05", this reaches "12".
    size_t pos = semicolon;
    int64_t day = 0, year = 0, hour = 0, minute = 0;
    if (!SkipTo(line, pos, " ") || !SkipAll(line, pos, ' '))
        return false;
    if (!SkipTo(line, pos, " ") || !SkipAll(line, pos, ' '))
        return false;
    size_t start = pos;
    if (!SkipTo(line, pos, "-") || !ReadNumber(line, start, pos - start, day, kMaxDateField))
        return false;
    if (!SkipAll(line, pos, '-'))
        return false;
    start = pos;
    if (!SkipTo(line, pos, "-") || pos - start != 3)
        return false;
    int month = ReadMonth(line, start);
    if (month < 0 || !SkipAll(line, pos, '-'))
        return false;
    start = pos;
    if (!SkipTo(line, pos, " ") || !ReadNumber(line, start, pos - start, year, kMaxDateField))
        return false;
    if (!SkipAll(line, pos, ' '))
        return false;
    start = pos;
    if (!SkipTo(line, pos, ":") || !ReadNumber(line, start, pos - start, hour, kMaxDateField))
        return false;
    if (!SkipAll(line, pos, ':'))
        return false;
    start = pos;
    // The minute ends at ':' (seconds follow, and are ignored) or at a space.
    if (!SkipTo(line, pos, ": ") || !ReadNumber(line, start, pos - start, minute, kMaxDateField))
        return false;
    entry.timeKind = FtpTimeKind::kMinute;
    entry.time = FtpDaySeconds(year, month, day) + hour * 3600 + minute * 60 + context.GetBaseOffset();
    return true;
}

bool ParseMsDos(FtpListEntry& entry, FtpTimeContext& context, const std::string& line) {
    size_t pos = 0, start = 0;
    // In "03-15-24  02:30PM       1234 notes.txt", the month is 3, the day 15 and the year 24.
    int64_t month = 0, day = 0, year = 0, hour = 0, minute = 0;
    if (!SkipTo(line, pos, "-") || !ReadNumber(line, start, pos - start, month, kMaxDateField))
        return false;
    if (!SkipAll(line, pos, '-'))
        return false;
    start = pos;
    if (!SkipTo(line, pos, "-") || !ReadNumber(line, start, pos - start, day, kMaxDateField))
        return false;
    if (!SkipAll(line, pos, '-'))
        return false;
    start = pos;
    if (!SkipTo(line, pos, " ") || !ReadNumber(line, start, pos - start, year, kMaxDateField))
        return false;
    // 0–49 become 2000–2049 and 50–99 become 1950–1999; a three-digit 124 gives 2024, and four
    // digits stay unchanged.
    if (year < 50)
        year += 2000;
    if (year < 1000)
        year += 1900;
    if (!SkipAll(line, pos, ' '))
        return false;
    start = pos;
    if (!SkipTo(line, pos, ":") || !ReadNumber(line, start, pos - start, hour, kMaxDateField))
        return false;
    if (!SkipAll(line, pos, ':'))
        return false;
    start = pos;
    // The minute ends at 'A' or 'P'; a line with neither is refused.
    if (!SkipTo(line, pos, "AP") || !ReadNumber(line, start, pos - start, minute, kMaxDateField))
        return false;
    // 12AM becomes 0, 12PM becomes 12 and 02PM becomes 14; the 'M' is optional.
    if (hour == 12)
        hour = 0;
    if (line[pos] == 'P')
        hour += 12;
    ++pos;
    if (pos < line.size() && line[pos] == 'M')
        ++pos;
    if (!SkipAll(line, pos, ' '))
        return false;
    // "<DIR>" marks a folder; the token is skipped up to the name.
    if (line[pos] == '<') {
        entry.tryChangeFolder = true;
        if (!SkipTo(line, pos, " ") || !SkipAll(line, pos, ' '))
            return false;
    } else {
        start = pos;
        if (!SkipTo(line, pos, " "))
            return false;
        entry.size = ReadSize(line, start, pos - start);
        entry.sizeKind = FtpSizeKind::kBinaryOctets;
        entry.tryRetrieve = true;
        if (!SkipAll(line, pos, ' '))
            return false;
    }
    // Checked only now, then made 0-based for FtpDaySeconds.
    if (month < 1 || month > 12)
        return false;
    entry.name = line.substr(pos);
    entry.timeKind = FtpTimeKind::kMinute;
    entry.time = FtpDaySeconds(year, static_cast<int>(month - 1), day) + hour * 3600 + minute * 60 +
                 context.GetBaseOffset();
    return true;
}

}  // namespace

// Shifts the year to start in March, so the leap day is last: m is 0 for March and 11 for
// February, and (306 * m + 5) / 10 is the days before that month. It then adds four-year (1461),
// century (36524) and 400-year (146097) cycles. Traced for 1970, month 0, day 1: m 10, year 1969,
// r 306, then 671, 25508, 135080, and -146097 + 11017 brings it to 0.
int64_t FtpDaySeconds(int64_t year, int month, int64_t day) {
    int64_t m;
    if (month >= 2) {
        m = month - 2;
    } else {
        m = month + 10;
        --year;
    }
    int64_t r = ((day - 1) * 10 + 5 + 306 * m) / 10;
    // r is 365 for February 29, which is placed as day 1460, the last of its four-year cycle;
    // 36524 is handled the same way for the century cycle.
    if (r == 365) {
        year -= 3;
        r = 1460;
    } else {
        r += 365 * (year % 4);
    }
    year /= 4;
    r += 1461 * (year % 25);
    year /= 25;
    if (r == 36524) {
        year -= 3;
        r = 146096;
    } else {
        r += 36524 * (year % 4);
    }
    year /= 4;
    r += 146097 * (year - 5) + 11017;
    return r * 86400;
}

FtpTimeContext::FtpTimeContext() {
    time_t zero = 0;
    // m_base is set only when gmtime_r succeeds: it is the negated day-scale value of time_t 0,
    // which is 0 when that instant is 1970-01-01 00:00:00.
    struct tm parts {};
    if (gmtime_r(&zero, &parts))
        m_base = -(FtpDaySeconds(parts.tm_year + 1900, parts.tm_mon, parts.tm_mday) + parts.tm_hour * 3600 +
                   parts.tm_min * 60 + parts.tm_sec);
}

// Delegates first, so m_base is computed too; a fixed now makes the year guesses repeatable.
FtpTimeContext::FtpTimeContext(int64_t fixedNow) : FtpTimeContext() {
    m_fixed = true;
    m_fixedNow = fixedNow;
}

int64_t FtpTimeContext::GetNow() const {
    return m_fixed ? m_fixedNow : static_cast<int64_t>(::time(nullptr));
}

// Computed once and cached, so a context kept past New Year keeps the old year.
int FtpTimeContext::GetCurrentYear() {
    if (m_currentYear != -1)
        return m_currentYear;
    int64_t now = GetNow() - m_base;
    int64_t day = now / 86400;
    // Rounds down for times before 1970.
    if (now % 86400 < 0)
        --day;
    day -= 11017;
    int64_t year = 5 + day / 146097;
    day %= 146097;
    if (day < 0) {
        day += 146097;
        --year;
    }
    year *= 4;
    if (day == 146096) {
        year += 3;
        day = 36524;
    } else {
        year += day / 36524;
        day %= 36524;
    }
    year *= 25;
    year += day / 1461;
    day %= 1461;
    year *= 4;
    if (day == 1460) {
        year += 3;
        day = 365;
    } else {
        year += day / 365;
        day %= 365;
    }
    // Reverses FtpDaySeconds. A day of the March-based year at 306 or later is January or February
    // of the next calendar year: for time 0 the steps reach 1969 with day 306, giving 1970.
    if ((day * 10 + 5) / 306 >= 10)
        ++year;
    m_currentYear = static_cast<int>(year);
    return m_currentYear;
}

int64_t FtpTimeContext::GuessTime(int month, int day) {
    int year = GetCurrentYear();
    if (year - 1 > 2147483546)
        return 0;
    int64_t now = GetNow() - m_base;
    int64_t t = 0;
    // Takes the first year, from last year on, whose date is in the future or less than 30240000 s
    // (350 days) old. On 2024-03-01, "Apr 1" is 335 days back, so 2023; "Mar 10" in 2023 would be
    // 357 days back, so 2024.
    for (int64_t y = year - 1; y < static_cast<int64_t>(year) + 100; ++y) {
        t = FtpDaySeconds(y, month, day);
        if (now - t < 30240000)
            return t;
    }
    return t;
}

bool ParseFtpListLine(FtpListEntry& entry, FtpTimeContext& context, const std::string& line) {
    entry.Clear();
    // The UNIX and EPLF parsers read line[1], so shorter lines are refused here.
    if (line.size() < 2)
        return false;
    switch (line[0]) {
        case '+':
            return ParseEplf(entry, context, line);
        case '-':
        case 'b':
        case 'c':
        case 'd':
        case 'l':
        case 'p':
        case 's':
            return ParseUnix(entry, context, line);
        default:
            break;
    }
    // The ';' test comes before the digit test, so a VMS line that starts with a digit still goes
    // to ParseVms.
    if (line.find(';') != std::string::npos)
        return ParseVms(entry, context, line);
    if (line[0] >= '0' && line[0] <= '9')
        return ParseMsDos(entry, context, line);
    return false;
}
