/*
 * Reads zip archives through minizip and extracts their entries below an extraction folder.
 * CZipExtractor keeps the open archive, a cursor in its directory (m_current) that Seek moves, and
 * the last entry record read (m_kept), so reading the same index again needs no directory walk.
 * ExtractItem checks the entry's name against the base folder and opens the target folder relative
 * to the base folder's descriptor. It refuses anything but a writable regular file at the target,
 * inflates into a sibling temp file with size and CRC checks, sets its mode and times, syncs it
 * and renames it over the target. The ZipHandle functions wrap one extractor behind a handle;
 * OpenZipArchive must come first and CloseZipArchive last.
 */
#include "installer/ZipExtractor.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include "core/base/ContainedPath.h"
#include "core/base/PathHelpers.h"
#include "installer/FolderWalk.h"

namespace installer {

namespace {

// The size of the transfer buffer, allocated by the first ReadData and freed by Close.
constexpr size_t kTransferSize = 16384;
constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ULL;  // 1970-01-01 in 100 ns since 1601
constexpr uint64_t kFileTimeSecond = 10000000ULL;

bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

uint64_t UnixSecondsToFileTime(int64_t seconds) {
    // 11644473600 is kUnixEpochAsFileTime expressed in seconds (116444736000000000 / 10000000), so
    // 0 Unix seconds becomes kUnixEpochAsFileTime.
    return static_cast<uint64_t>(seconds + 11644473600LL) * kFileTimeSecond;
}

timespec FileTimeToTimespec(uint64_t fileTime) {
    timespec ts{};
    // A zero time stands for unknown: UTIME_OMIT makes futimens leave that timestamp as it is.
    if (fileTime == 0) {
        ts.tv_nsec = UTIME_OMIT;
        return ts;
    }
    const int64_t units = static_cast<int64_t>(fileTime - kUnixEpochAsFileTime);
    int64_t seconds = units / static_cast<int64_t>(kFileTimeSecond);
    int64_t rest = units % static_cast<int64_t>(kFileTimeSecond);
    // Floor division for times before 1970: units -5 give seconds -1 and rest 9999995, that is
    // 999999500 ns.
    if (rest < 0) {
        rest += kFileTimeSecond;
        --seconds;
    }
    ts.tv_sec = static_cast<time_t>(seconds);
    ts.tv_nsec = static_cast<long>(rest * 100);
    return ts;
}

uint32_t ReadLe16(const unsigned char* p) {
    return p[0] | (p[1] << 8);
}
int32_t ReadLe32(const unsigned char* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

// Applies an extended-timestamp ("UT") record of the local extra field, when there is one.
void ApplyExtendedTimes(const std::vector<unsigned char>& extra, ZipEntry& entry) {
    size_t pos = 0;
    const size_t length = extra.size();
    // Each record is a 2-byte tag and a 2-byte size followed by its data. A record needs at least
    // 5 bytes left, so the flags byte can be read.
    while (length - pos >= 5) {
        const uint32_t tag = ReadLe16(&extra[pos]);
        const size_t size = ReadLe16(&extra[pos + 2]);
        const size_t data = pos + 4;
        if (tag == 0x5455) {
            // The record's size is clipped to what is left in the field.
            const size_t end = data + (size < length - data ? size : length - data);
            const unsigned flags = extra[data];
            size_t at = data + 1;
            // Flag bits 0, 1 and 2 select the write, access and creation times, in that order,
            // each as signed 32-bit Unix seconds present only when its bit is set. Example: flags
            // 3 with 9 data bytes reads the write time from bytes 1 to 4 and the access time from
            // bytes 5 to 8.
            uint64_t* targets[] = {&entry.writeTime, &entry.accessTime, &entry.creationTime};
            for (unsigned bit = 0; bit < 3; ++bit) {
                if (!(flags & (1u << bit)))
                    continue;
                if (at + 4 > end)
                    break;
                *targets[bit] = UnixSecondsToFileTime(ReadLe32(&extra[at]));
                at += 4;
            }
            // Only the first such record is used.
            return;
        }
        if (size > length - data)
            return;  // a record that runs past the field ends the walk
        pos = data + size;
    }
}

void DescribeAttributes(unsigned long versionMadeBy, unsigned long external, ZipEntry& entry) {
    // The host code is the high byte of versionMadeBy; for the listed codes, the low bits of
    // external are taken as the attributes.
    const unsigned host = (versionMadeBy >> 8) & 0xFF;
    const bool folderName =
        !entry.storedName.empty() && (entry.storedName.back() == '/' || entry.storedName.back() == '\\');
    const unsigned unixMode = static_cast<unsigned>((external >> 16) & 0xFFFF);
    const bool windowsHost = host == 0 || host == 7 || host == 11 || host == 14;
    if (windowsHost) {
        entry.attributes = static_cast<uint32_t>(external & 0x37);
        if (folderName)
            entry.attributes |= kZipAttrDirectory;
    } else {
        entry.attributes = kZipAttrArchive;
        if ((external & (1UL << 30)) || folderName)
            entry.attributes |= kZipAttrDirectory;
        if (!(external & (1UL << 23)))
            entry.attributes |= kZipAttrReadOnly;
    }
    // Unix permission bits, without set-id, sticky, group- or world-write bits. Windows hosts
    // carry them only when the tool that wrote the entry put a file type beside them.
    const unsigned type = unixMode & 0170000;
    const bool typed = type == 0100000 || type == 040000;
    // Example: Unix mode 0100775 is typed, so it gives 0775 & ~022 = 0755 and hasMode is set. A
    // mode of 0 leaves hasMode clear and falls back to 0644, or 0444 when read-only. A folder
    // always gets 0755.
    unsigned mode = (windowsHost && !typed) ? 0 : unixMode & 0777 & ~022u;
    entry.hasMode = mode != 0;
    if (mode == 0)
        mode = (entry.attributes & kZipAttrReadOnly) ? 0444 : 0644;
    entry.mode = (entry.attributes & kZipAttrDirectory) ? 0755 : mode;
}

}  // namespace

// The rules are applied again until none matches: drop a two-character drive prefix, leading
// slashes or backslashes, everything up to and including the first up-step found in kUpSteps
// order, a leading "../" or "..\", and a bare "..". Example: "C:/a/../b" becomes "/a/../b", then
// "a/../b", then "b".
std::string SanitizeZipEntryName(std::string name) {
    static const char* const kUpSteps[] = {"\\..\\", "\\../", "/../", "/..\\"};
    for (;;) {
        if (name.size() >= 2 && name[1] == ':') {
            name.erase(0, 2);
            continue;
        }
        if (!name.empty() && (name[0] == '\\' || name[0] == '/')) {
            name.erase(0, 1);
            continue;
        }
        bool cut = false;
        for (const char* step : kUpSteps) {
            const size_t at = name.find(step);
            if (at != std::string::npos) {
                name.erase(0, at + 4);
                cut = true;
                break;
            }
        }
        if (cut)
            continue;
        if (StartsWith(name, "..\\") || StartsWith(name, "../")) {
            name.erase(0, 3);
            continue;
        }
        if (name == "..")
            name.clear();
        return name;
    }
}

bool SplitZipEntryName(const std::string& base, const std::string& name, std::vector<std::string>& parts,
                       std::string* reason) {
    parts.clear();
    std::string joined;
    base::JoinRefusal refusal = base::JoinRefusal::None;
    // The join is done only as a check; joined is not used afterwards.
    if (!base::JoinUnderRoot(base, name, joined, &refusal)) {
        if (reason)
            *reason = std::string("the entry name is refused: ") + base::JoinRefusalText(refusal);
        return false;
    }
    // Raw lengths are counted: a 100-character base and a 20-character name make 121.
    if (base.size() + 1 + name.size() > kZipMaxPath) {
        if (reason)
            *reason = "the target path is too long";
        return false;
    }
    std::string part;
    // Both slash kinds split the name, and empty or "." parts are dropped, so "bin//./tool" gives
    // bin and tool.
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/' || name[i] == '\\') {
            if (!part.empty() && part != ".")
                parts.push_back(part);
            part.clear();
        } else {
            part += name[i];
        }
    }
    if (parts.empty()) {
        if (reason)
            *reason = "the entry name names no file";
        return false;
    }
    return true;
}

// A DOS date holds years since 1980 in bits 9 to 15, the month in bits 5 to 8 and the day in bits
// 0 to 4. The time holds hours in bits 11 to 15, minutes in bits 5 to 10 and seconds halved in
// bits 0 to 4, so (13<<11)|(45<<5)|15 is 13:45:30. The value is read as local time, and mktime
// works out daylight saving. A failure gives 0, which FileTimeToTimespec treats as unknown.
uint64_t DosDateTimeToFileTime(unsigned date, unsigned time) {
    std::tm local{};
    local.tm_year = static_cast<int>(1980 + (date >> 9)) - 1900;
    local.tm_mon = static_cast<int>((date >> 5) & 15) - 1;
    local.tm_mday = static_cast<int>(date & 31);
    local.tm_hour = static_cast<int>(time >> 11);
    local.tm_min = static_cast<int>((time >> 5) & 63);
    local.tm_sec = static_cast<int>((time & 31) * 2);
    local.tm_isdst = -1;
    const time_t utc = std::mktime(&local);
    if (utc == static_cast<time_t>(-1))
        return 0;
    return UnixSecondsToFileTime(static_cast<int64_t>(utc));
}

// Returns kZipOk when nothing is at the target yet or when a writable regular file is there. Links
// are examined, not followed. Any other finding, or a failed examination, returns kZipNoFile with
// the reason.
unsigned CheckFileTarget(int folderFd, const std::string& fileName, std::string* reason) {
    struct stat st {};
    if (::fstatat(folderFd, fileName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return kZipOk;
        if (reason)
            *reason = std::string("cannot examine the target: ") + std::strerror(errno);
        return kZipNoFile;
    }
    const char* why = nullptr;
    if (S_ISLNK(st.st_mode))
        why = "a symbolic link stands where the file goes";
    else if (S_ISDIR(st.st_mode))
        why = "a folder stands where the file goes";
    else if (!S_ISREG(st.st_mode))
        why = "something that is not a file stands where the file goes";
    else if (!(st.st_mode & S_IWUSR))
        why = "the existing file is read-only";
    if (!why)
        return kZipOk;
    if (reason)
        *reason = why;
    return kZipNoFile;
}

namespace {

// The mode a file extracted over fileName gets: its own, or, for an entry that carries none, the
// permission bits of the file it replaces (a program stays executable).
unsigned ModeReplacing(int folderFd, const std::string& fileName, const ZipEntry& entry) {
    // Example: an entry without a mode that replaces a 0755 file gets 0755, or 0555 when the entry
    // is marked read-only.
    struct stat st {};
    if (entry.hasMode || ::fstatat(folderFd, fileName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode))
        return entry.mode;
    unsigned mode = static_cast<unsigned>(st.st_mode) & 0777;
    if (entry.attributes & kZipAttrReadOnly)
        mode &= ~0222u;
    return mode;
}

}  // namespace

CZipExtractor::CZipExtractor() = default;

CZipExtractor::~CZipExtractor() {
    Close();
}

unsigned CZipExtractor::Fail(unsigned code, const std::string& text) {
    m_error = text;
    return code;
}

unsigned CZipExtractor::Open(const std::string& path) {
    if (m_zip)
        return Fail(kZipAlreadyOpen, "an archive is already open");
    unzFile zip = unzOpen64(path.c_str());
    if (!zip)
        return Fail(kZipNoFile, "cannot open the archive " + path);
    unz_global_info64 info{};
    // The entry count must fit m_count, an int.
    if (unzGetGlobalInfo64(zip, &info) != UNZ_OK || info.number_entry > static_cast<ZPOS64_T>(INT_MAX)) {
        unzClose(zip);
        return Fail(kZipNoFile, "cannot read the archive's directory " + path);
    }
    m_zip = zip;
    m_count = static_cast<int>(info.number_entry);
    m_current = -1;
    // Clearing m_kept keeps a record from an earlier archive from being returned as a cached one.
    m_kept = ZipEntry();
    // Extraction goes into the current folder until SetExtractFolder names another.
    m_base = base::GetCurrentFolder();
    return kZipOk;
}

void CZipExtractor::CloseEntry() {
    if (m_entryOpen) {
        unzCloseCurrentFile(static_cast<unzFile>(m_zip));
        m_entryOpen = false;
    }
}

void CZipExtractor::Close() {
    if (!m_zip)
        return;
    CloseEntry();
    unzClose(static_cast<unzFile>(m_zip));
    m_zip = nullptr;
    m_count = 0;
    m_current = -1;
    m_kept = ZipEntry();
    m_buffer.clear();
    m_buffer.shrink_to_fit();
}

unsigned CZipExtractor::SetExtractFolder(const std::string& folder) {
    if (!m_zip)
        return Fail(kZipNotArchive, "no archive is open");
    m_base = folder;
    // A trailing slash lets base and entry name be joined directly: "/opt/app" becomes
    // "/opt/app/".
    if (m_base.empty() || m_base.back() != '/')
        m_base += '/';
    return kZipOk;
}

unsigned CZipExtractor::Seek(int index) {
    unzFile zip = static_cast<unzFile>(m_zip);
    // minizip only steps forward, so a step backward, or a lost position, starts again at the
    // first entry. Example: moving from 5 to 3 goes to the first entry, then steps twice. A
    // failure sets m_current to -1 so the next Seek starts over.
    if (m_current < 0 || index < m_current) {
        if (unzGoToFirstFile(zip) != UNZ_OK) {
            m_current = -1;
            return Fail(kZipReadFailed, "cannot read the archive's directory");
        }
        m_current = 0;
    }
    while (m_current < index) {
        if (unzGoToNextFile(zip) != UNZ_OK) {
            m_current = -1;
            return Fail(kZipReadFailed, "cannot read the archive's directory");
        }
        ++m_current;
    }
    return kZipOk;
}

unsigned CZipExtractor::ReadItem(int index, ZipEntry& entry) {
    if (!m_zip)
        return Fail(kZipNotArchive, "no archive is open");
    if (index < -1 || index >= m_count)
        return Fail(kZipBadIndex, "no such entry");
    // Closing any open entry first means no entry stays open across calls, even on a cache hit.
    CloseEntry();
    if (index == m_kept.index && index >= 0) {
        entry = m_kept;
        return kZipOk;
    }
    // Index -1 gives an empty record whose index is the entry count.
    if (index == -1) {
        entry = ZipEntry();
        entry.index = m_count;
        return kZipOk;
    }
    if (unsigned code = Seek(index))
        return code;

    unzFile zip = static_cast<unzFile>(m_zip);
    unz_file_info64 info{};
    std::vector<char> name(65536);
    if (unzGetCurrentFileInfo64(zip, &info, name.data(), name.size(), nullptr, 0, nullptr, 0) != UNZ_OK)
        return Fail(kZipReadFailed, "cannot read the entry's record");
    ZipEntry record;
    record.index = index;
    // The stored name is cut to the buffer's 65536 bytes.
    record.storedName.assign(name.data(),
                             info.size_filename < name.size() ? info.size_filename : name.size());

    int method = 0, level = 0;
    // The last argument opens the entry raw, without inflating, only to reach its local header and
    // extra field.
    const int opened = unzOpenCurrentFile2(zip, &method, &level, 1);
    if (opened == UNZ_BADZIPFILE)
        return Fail(kZipCorrupt, "the entry's local header does not match its record");
    if (opened != UNZ_OK)
        return Fail(kZipReadFailed, "cannot read the entry's local header");
    m_entryOpen = true;
    std::vector<unsigned char> extra;
    const int extraSize = unzGetLocalExtrafield(zip, nullptr, 0);
    bool extraFailed = extraSize < 0;
    if (extraSize > 0) {
        extra.resize(static_cast<size_t>(extraSize));
        extraFailed = unzGetLocalExtrafield(zip, extra.data(), static_cast<unsigned>(extra.size())) < 0;
    }
    if (extraFailed) {
        CloseEntry();
        return Fail(kZipReadFailed, "cannot read the entry's extra field");
    }
    // The entry is closed again; ReadData reopens it to inflate the data.
    CloseEntry();

    record.name = SanitizeZipEntryName(record.storedName);
    DescribeAttributes(info.version, info.external_fa, record);
    const uint64_t dosTime = DosDateTimeToFileTime((info.dosDate >> 16) & 0xFFFF, info.dosDate & 0xFFFF);
    // The DOS time serves for all three times until a UT record replaces some of them.
    record.accessTime = record.creationTime = record.writeTime = dosTime;
    ApplyExtendedTimes(extra, record);
    record.compressedSize = static_cast<int64_t>(info.compressed_size);
    record.uncompressedSize = static_cast<int64_t>(info.uncompressed_size);
    record.crc = static_cast<uint32_t>(info.crc);
    record.encrypted = (info.flag & 1) != 0;
    m_kept = record;
    entry = record;
    return kZipOk;
}

unsigned CZipExtractor::ReadData(int index, const std::function<bool(const char*, size_t)>& sink) {
    ZipEntry entry;
    if (unsigned code = ReadItem(index, entry))
        return code;
    if (entry.encrypted)
        return Fail(kZipPassword, "the entry is encrypted");
    // Seek is needed again because a cached record comes back without moving the cursor.
    if (unsigned code = Seek(index))
        return code;
    unzFile zip = static_cast<unzFile>(m_zip);
    const int opened = unzOpenCurrentFile(zip);
    if (opened == UNZ_BADZIPFILE)
        return Fail(kZipCorrupt, "the entry's local header does not match its record");
    if (opened != UNZ_OK)
        return Fail(kZipInflateFailed, "cannot read the entry's data");
    m_entryOpen = true;
    if (m_buffer.empty())
        m_buffer.resize(kTransferSize);

    uLong crc = crc32(0L, Z_NULL, 0);
    int64_t total = 0;
    for (;;) {
        const int got = unzReadCurrentFile(zip, m_buffer.data(), static_cast<unsigned>(m_buffer.size()));
        if (got < 0) {
            CloseEntry();
            return Fail(kZipInflateFailed, "the entry's data is damaged");
        }
        if (got == 0)
            break;
        total += got;
        // The recorded size is checked inside the loop, so an entry that inflates past its record
        // stops before more data reaches the sink.
        if (total > entry.uncompressedSize) {
            CloseEntry();
            return Fail(kZipInflateFailed, "the entry's data is longer than its recorded size");
        }
        crc = crc32(crc, reinterpret_cast<const Bytef*>(m_buffer.data()), static_cast<uInt>(got));
        if (!sink(m_buffer.data(), static_cast<size_t>(got))) {
            CloseEntry();
            return Fail(kZipWriteFailed, "writing the entry's data failed");
        }
    }
    // m_entryOpen is cleared first, so the close below is the only one done for this entry.
    m_entryOpen = false;
    const int closed = unzCloseCurrentFile(zip);
    if (total != entry.uncompressedSize)
        return Fail(kZipInflateFailed, "the entry's data is shorter than its recorded size");
    // The CRC computed here and minizip's own check must both agree.
    if (static_cast<uint32_t>(crc) != entry.crc || closed == UNZ_CRCERROR)
        return Fail(kZipInflateFailed, "the entry's CRC does not match its data");
    if (closed != UNZ_OK)
        return Fail(kZipInflateFailed, "the entry's data is damaged");
    return kZipOk;
}

unsigned CZipExtractor::ExtractToTemp(int index, int folderFd, const std::string& fileName,
                                      std::string& tempName) {
    ZipEntry entry;
    if (unsigned code = ReadItem(index, entry))
        return code;
    if (entry.encrypted)
        return Fail(kZipPassword, "the entry is encrypted");
    // The temp file sits beside the target, so renameat can replace the target within one folder.
    // O_EXCL refuses an existing name, and mode 0600 holds until fchmod.
    tempName = MakeSiblingTempName(fileName);
    CUniqueFd file(
        ::openat(folderFd, tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.IsValid())
        return Fail(kZipNoFile, std::string("cannot create the file: ") + std::strerror(errno));
    // discard closes and deletes the temp file and clears tempName, so a caller never sees a
    // leftover temp name.
    auto discard = [&](unsigned code) {
        file.Reset();
        ::unlinkat(folderFd, tempName.c_str(), 0);
        tempName.clear();
        return code;
    };
    int writeError = 0;
    const unsigned code = ReadData(index, [&](const char* data, size_t size) {
        while (size > 0) {
            const ssize_t written = ::write(file.Get(), data, size);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                // A write that returns 0 is recorded as ENOSPC.
                writeError = written < 0 ? errno : ENOSPC;
                return false;
            }
            data += written;
            size -= static_cast<size_t>(written);
        }
        return true;
    });
    if (code) {
        // The write error text is added to the message ReadData left in m_error.
        if (code == kZipWriteFailed)
            m_error += std::string(": ") + std::strerror(writeError);
        return discard(code);
    }
    const timespec times[2] = {FileTimeToTimespec(entry.accessTime), FileTimeToTimespec(entry.writeTime)};
    // Mode, times, sync and close are done in that order; Release hands the descriptor to close so
    // it is not closed a second time.
    if (::fchmod(file.Get(), ModeReplacing(folderFd, fileName, entry)) != 0 ||
        ::futimens(file.Get(), times) != 0 || ::fsync(file.Get()) != 0 || ::close(file.Release()) != 0)
        return discard(
            Fail(kZipWriteFailed, std::string("writing the file failed: ") + std::strerror(errno)));
    return kZipOk;
}

unsigned CZipExtractor::ExtractItem(const std::string& name, int index) {
    if (!m_zip)
        return Fail(kZipNotArchive, "no archive is open");
    CloseEntry();
    if (index < 0 || index >= m_count)
        return Fail(kZipBadIndex, "no such entry");
    ZipEntry entry;
    if (unsigned code = ReadItem(index, entry))
        return code;
    std::vector<std::string> parts;
    std::string reason;
    if (!SplitZipEntryName(m_base, name, parts, &reason))
        return Fail(kZipNoFile, reason);

    // The result of CreateFolderTree is not checked; a missing base folder shows up when
    // OpenBaseFolder fails.
    base::CreateFolderTree(m_base, 0755);
    CUniqueFd base = OpenBaseFolder(m_base, &reason);
    if (!base.IsValid())
        return Fail(kZipNoFile, reason);
    if (entry.attributes & kZipAttrDirectory) {
        // For a folder entry, every part is opened and created as needed, and no file is written.
        CUniqueFd folder = OpenFolderBelow(base.Get(), parts, parts.size(), true, nullptr, &reason);
        return folder.IsValid() ? kZipOk : Fail(kZipNoFile, reason);
    }
    // For a file, every part but the last is a folder.
    CUniqueFd folder = OpenFolderBelow(base.Get(), parts, parts.size() - 1, true, nullptr, &reason);
    if (!folder.IsValid())
        return Fail(kZipNoFile, reason);
    const std::string& fileName = parts.back();
    if (CheckFileTarget(folder.Get(), fileName, &reason))
        return Fail(kZipNoFile, reason);
    std::string tempName;
    if (unsigned code = ExtractToTemp(index, folder.Get(), fileName, tempName))
        return code;
    // renameat replaces the target in one step. When it fails, the temp file is removed and the
    // target is left as it was.
    if (::renameat(folder.Get(), tempName.c_str(), folder.Get(), fileName.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(folder.Get(), tempName.c_str(), 0);
        return Fail(kZipNoFile, std::string("cannot put the file in place: ") + std::strerror(error));
    }
    return kZipOk;
}

struct ZipHandle {
    int kind = 1;  // an archive opened for reading
    CZipExtractor extractor;
};

namespace {
CZipExtractor* Extractor(ZipHandle* handle) {
    // Returns nullptr for a null handle or a handle of another kind, which the callers turn into
    // kZipNotArchive.
    return handle && handle->kind == 1 ? &handle->extractor : nullptr;
}
}  // namespace

ZipHandle* OpenZipArchive(const std::string& path) {
    auto handle = std::make_unique<ZipHandle>();
    // On failure the unique_ptr frees the handle, and the extractor's error text is lost with it.
    if (handle->extractor.Open(path) != kZipOk)
        return nullptr;
    return handle.release();
}

unsigned SetExtractFolder(ZipHandle* handle, const std::string& folder) {
    CZipExtractor* zip = Extractor(handle);
    return zip ? zip->SetExtractFolder(folder) : kZipNotArchive;
}

unsigned ReadZipItem(ZipHandle* handle, int index, ZipEntry& entry) {
    CZipExtractor* zip = Extractor(handle);
    return zip ? zip->ReadItem(index, entry) : kZipNotArchive;
}

unsigned ExtractZipItem(ZipHandle* handle, const std::string& name, int index) {
    CZipExtractor* zip = Extractor(handle);
    return zip ? zip->ExtractItem(name, index) : kZipNotArchive;
}

void CloseZipArchive(ZipHandle* handle) {
    // Deleting the handle runs the extractor's destructor, which closes the archive; a null handle
    // is allowed.
    delete handle;
}

}  // namespace installer
