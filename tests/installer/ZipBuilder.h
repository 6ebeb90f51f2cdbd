// Builds real ZIP archives for the installer's tests with minizip's writer, including damaged
// and hostile ones (names that leave the folder, a wrong CRC or size, encrypted entries).
#pragma once

#include <minizip/zip.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace installer_test {

struct ZipItem {
    std::string name;
    std::string data;
    unsigned unixMode = 0100644;  // file type and permission bits (the high word); 0 for none
    unsigned dosAttributes = 0;   // the low byte of the external attributes
    int host = -1;                // "version made by" host; -1: Unix (3) with a unixMode, else MS-DOS (0)
    std::string localExtra;       // the local header's extra field
    bool stored = false;          // no compression
    bool forceCrc = false;        // write crc (and uncompressedSize) instead of the true values
    unsigned long crc = 0;
    unsigned long uncompressedSize = 0;
    const char* password = nullptr;

    static ZipItem File(std::string name, std::string data, unsigned mode = 0100644) {
        ZipItem item;
        item.name = std::move(name);
        item.data = std::move(data);
        item.unixMode = mode;
        return item;
    }
    static ZipItem Folder(std::string name) {
        ZipItem item;
        item.name = std::move(name);
        item.unixMode = 040755;
        return item;
    }
};

// Writes the archive; false when minizip refused something.
inline bool WriteZip(const std::string& path, const std::vector<ZipItem>& items) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    bool ok = true;
    for (const ZipItem& item : items) {
        zip_fileinfo info{};
        info.tmz_date.tm_year = 2020;
        info.tmz_date.tm_mon = 0;
        info.tmz_date.tm_mday = 2;
        info.tmz_date.tm_hour = 3;
        info.tmz_date.tm_min = 4;
        info.tmz_date.tm_sec = 6;
        const unsigned host = item.host >= 0 ? static_cast<unsigned>(item.host) : item.unixMode ? 3u : 0u;
        const unsigned long madeBy = 20 | (host << 8);
        info.external_fa = (static_cast<uLong>(item.unixMode) << 16) | item.dosAttributes;
        if ((item.unixMode & 0170000) == 040000)
            info.external_fa |= 0x10;
        const unsigned long trueCrc =
            crc32(0L, reinterpret_cast<const Bytef*>(item.data.data()), static_cast<uInt>(item.data.size()));
        const bool raw = item.forceCrc;
        const int method = (item.stored || raw) ? 0 : Z_DEFLATED;
        ok = ok && zipOpenNewFileInZip4_64(zip, item.name.c_str(), &info,
                                           item.localExtra.empty() ? nullptr : item.localExtra.data(),
                                           static_cast<uInt>(item.localExtra.size()), nullptr, 0, nullptr,
                                           method, method ? Z_DEFAULT_COMPRESSION : 0, raw ? 1 : 0,
                                           -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, item.password,
                                           trueCrc, madeBy, 0, 0) == ZIP_OK;
        if (!item.data.empty())
            ok = ok && zipWriteInFileInZip(zip, item.data.data(), static_cast<unsigned>(item.data.size())) ==
                           ZIP_OK;
        if (raw)
            ok = ok && zipCloseFileInZipRaw64(zip, item.uncompressedSize, item.crc) == ZIP_OK;
        else
            ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// A local extra-field record: tag, little-endian size, data.
inline std::string ExtraRecord(const char tag[2], const std::string& data) {
    std::string record(tag, 2);
    record += static_cast<char>(data.size() & 0xFF);
    record += static_cast<char>((data.size() >> 8) & 0xFF);
    return record + data;
}

inline std::string Le32(long value) {
    const unsigned long v = static_cast<unsigned long>(value);
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                       static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
}

}  // namespace installer_test
