// The installer's archive layer over minizip: opens a ZIP archive, describes each entry (its name
// made safe, attributes, times, sizes, file mode) and extracts an entry under a base folder.
// Names are refused when they would leave the base folder, and no path component is ever
// followed through a symbolic link.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace installer {

// Result codes of the archive operations.
constexpr unsigned kZipOk = 0;
constexpr unsigned kZipNoFile = 0x200;        // the archive or an output file could not be opened or created
constexpr unsigned kZipWriteFailed = 0x400;   // writing an output file failed
constexpr unsigned kZipCorrupt = 0x700;       // the local header does not match the central record
constexpr unsigned kZipReadFailed = 0x800;    // the local extra field could not be read
constexpr unsigned kZipPassword = 0x1000;     // the entry is encrypted
constexpr unsigned kZipBadIndex = 0x10000;    // the index is out of range
constexpr unsigned kZipNotArchive = 0x80000;  // the handle is not an archive opened for reading
constexpr unsigned kZipAlreadyOpen = 0x1000000;    // the extractor already holds an open archive
constexpr unsigned kZipInflateFailed = 0x5000000;  // inflating or reading the entry's data failed

// Attribute bits of an entry.
constexpr uint32_t kZipAttrReadOnly = 0x1;
constexpr uint32_t kZipAttrHidden = 0x2;
constexpr uint32_t kZipAttrSystem = 0x4;
constexpr uint32_t kZipAttrDirectory = 0x10;
constexpr uint32_t kZipAttrArchive = 0x20;

// Longest composed target path, in bytes (the platform's path limit less its terminator).
constexpr size_t kZipMaxPath = 4095;

struct ZipEntry {
    int index = -1;          // position in the archive; for the request with index -1 the entry count
    std::string name;        // made safe: never leaves the base folder
    std::string storedName;  // as the archive holds it
    uint32_t attributes = 0;
    // Windows file times (100 ns units since 1601-01-01), UTC.
    uint64_t accessTime = 0;
    uint64_t creationTime = 0;
    uint64_t writeTime = 0;
    int64_t compressedSize = 0;
    int64_t uncompressedSize = 0;
    uint32_t crc = 0;
    bool encrypted = false;
    unsigned mode = 0;     // permission bits a created file or folder gets
    bool hasMode = false;  // the archive gave the mode; without one a replaced file's bits stay
};

// The safe form of a stored name: drive prefixes, leading separators and ".." steps removed.
std::string SanitizeZipEntryName(std::string name);
// Splits a stored name into its path components under base ('/' and '\\' both separate; empty
// and "." parts are skipped). False, with a reason, for a name that would leave base (absolute,
// drive, "..", NUL, a link on the way that leads out) or names no file.
bool SplitZipEntryName(const std::string& base, const std::string& name, std::vector<std::string>& parts,
                       std::string* reason);
// The file time (UTC) of a DOS date and time given in local time.
uint64_t DosDateTimeToFileTime(unsigned date, unsigned time);
// kZipOk when fileName in folderFd may be replaced by a file: it is absent, or a regular file
// that is not read-only. A symbolic link, a folder or a read-only file gives kZipNoFile.
unsigned CheckFileTarget(int folderFd, const std::string& fileName, std::string* reason);

class CZipExtractor {
public:
    CZipExtractor();
    ~CZipExtractor();
    CZipExtractor(const CZipExtractor&) = delete;
    CZipExtractor& operator=(const CZipExtractor&) = delete;

    // Opens the archive and reads its central directory; the base folder becomes the current folder.
    unsigned Open(const std::string& path);
    void Close();
    bool IsOpen() const { return m_zip != nullptr; }
    int GetCount() const { return m_count; }

    // The base folder gets a trailing '/' unless it has one.
    unsigned SetExtractFolder(const std::string& folder);
    const std::string& GetExtractFolder() const { return m_base; }

    unsigned ReadItem(int index, ZipEntry& entry);
    // Writes entry index to base folder + name: a new file replaces the old one only once whole.
    unsigned ExtractItem(const std::string& name, int index);

    // Streams the entry's data to sink and checks its size and CRC; sink returning false stops
    // the read with kZipWriteFailed.
    unsigned ReadData(int index, const std::function<bool(const char*, size_t)>& sink);

    // Writes entry index, whole and checked, to a new temporary file beside fileName in the
    // folder folderFd, with the entry's mode and times; its name goes to tempName. On failure
    // nothing is left behind.
    unsigned ExtractToTemp(int index, int folderFd, const std::string& fileName, std::string& tempName);

    // What went wrong in the last failed operation, in words.
    const std::string& GetLastError() const { return m_error; }

private:
    unsigned Seek(int index);
    unsigned Fail(unsigned code, const std::string& text);
    void CloseEntry();

    void* m_zip = nullptr;  // the minizip archive
    int m_count = 0;
    int m_current = -1;  // entry minizip is positioned on
    bool m_entryOpen = false;
    ZipEntry m_kept;  // last entry record read (index -1 none)
    std::vector<char> m_buffer;
    std::string m_base;
    std::string m_error;
};

// The handle form of the same operations, one handle per open archive.
struct ZipHandle;
ZipHandle* OpenZipArchive(const std::string& path);
unsigned SetExtractFolder(ZipHandle* handle, const std::string& folder);
unsigned ReadZipItem(ZipHandle* handle, int index, ZipEntry& entry);
unsigned ExtractZipItem(ZipHandle* handle, const std::string& name, int index);
void CloseZipArchive(ZipHandle* handle);

}  // namespace installer
