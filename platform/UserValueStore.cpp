/*
 * Stores each value as one file named after the value, in nested folders named after the key's
 * parts under the root. A file holds four magic bytes, the type as four little-endian bytes, then
 * the value's bytes. SetValue writes through a temporary file and rename. GetValue reads with a
 * size limit and does not follow a symbolic link at the value's path.
 */
#include "platform/UserValueStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <vector>

#include "platform/FileContents.h"
#include "platform/KnownFolders.h"

namespace platform {

namespace {

const char kMagic[] = "GUVS";  // file header, then the type as 4 little-endian bytes

// Splits a key at '\' and '/' into parts; false when a part is "." or ".." or holds a NUL.
bool SplitKey(const std::string& key, std::vector<std::string>& parts) {
    std::string part;
    for (size_t i = 0; i <= key.size(); ++i) {
        // A separator past the end flushes the last part. Empty parts from a leading, doubled or
        // trailing separator are skipped, so "Software\A//B\" gives Software, A and B.
        const char c = i < key.size() ? key[i] : '\\';
        if (c == '\\' || c == '/') {
            if (part == "." || part == "..")
                return false;
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        } else if (c == '\0') {
            return false;
        } else {
            part += c;
        }
    }
    return true;
}

bool MakeFolders(const std::string& path) {
    // Creates each prefix that ends before a '/', then the whole path, with mode 0700. EEXIST is
    // accepted, so the final stat checks that the path really is a folder.
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/')
            continue;
        const std::string folder = path.substr(0, at);
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

UserValueStore::UserValueStore(std::string root) : m_root(std::move(root)) {
    if (m_root.empty()) {
        const std::string appData = GetAppDataFolder();
        if (!appData.empty())
            m_root = appData + "Orvane Soft/registry/";
    }
    if (!m_root.empty() && m_root.back() != '/')
        m_root += '/';
}

std::string UserValueStore::ValuePath(const std::string& key, const std::string& name) const {
    if (m_root.empty() || name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
        return "";
    std::vector<std::string> parts;
    if (!SplitKey(key, parts))
        return "";
    std::string path = m_root;
    // With root "/r/", key "A\B" and name "v" the path is /r/A/B/v.
    for (const std::string& part : parts)
        path += part + "/";
    return path + name;
}

bool UserValueStore::SetValue(const std::string& key, const std::string& name, uint32_t type,
                              const std::string& bytes) {
    const std::string path = ValuePath(key, name);
    if (path.empty())
        return false;
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    if (!MakeFolders(folder))
        return false;

    std::random_device random;
    // The temporary file sits in the value's folder, so rename replaces the value within one file
    // system; O_EXCL makes an existing file of that name fail the call.
    const std::string temp = folder + "." + name + "." + std::to_string(random()) + ".~tmp";
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::string content(kMagic, 4);
    for (int i = 0; i < 4; ++i)
        content += static_cast<char>((type >> (8 * i)) & 0xff);
    content += bytes;
    // fsync runs before rename, so the file that replaces the old value already holds its content;
    // a failed close also fails the write.
    bool ok = WriteAll(fd, content.data(), content.size()) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok)
        ok = rename(temp.c_str(), path.c_str()) == 0;
    // On any failure the temporary file is removed and the previous value stays as it was.
    if (!ok)
        unlink(temp.c_str());
    return ok;
}

bool UserValueStore::GetValue(const std::string& key, const std::string& name, uint32_t& type,
                              std::string& bytes) const {
    const std::string path = ValuePath(key, name);
    if (path.empty())
        return false;
    std::string content;
    ReadFileOptions options;
    // 1 MiB; a larger file fails to read, and GetValue returns false.
    options.maxBytes = 1u << 20;  // no value of ours is this large
    options.followLinks = false;
    const bool ok = ReadFileContents(path, content, options);
    if (!ok || content.size() < 8 || content.compare(0, 4, kMagic, 4) != 0)
        return false;
    type = 0;
    for (int i = 0; i < 4; ++i)
        type |= static_cast<uint32_t>(static_cast<unsigned char>(content[4 + i])) << (8 * i);
    // A file of exactly 8 bytes gives an empty value.
    bytes = content.substr(8);
    return true;
}

bool UserValueStore::DeleteValue(const std::string& key, const std::string& name) {
    const std::string path = ValuePath(key, name);
    // True only when a file was removed; a missing value gives false.
    return !path.empty() && unlink(path.c_str()) == 0;
}

bool UserValueStore::SetQword(const std::string& key, const std::string& name, uint64_t value) {
    std::string bytes;
    // Little-endian: 0x0102 becomes 02 01 followed by six zero bytes.
    for (int i = 0; i < 8; ++i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xff);
    return SetValue(key, name, kQword, bytes);
}

bool UserValueStore::GetQword(const std::string& key, const std::string& name, uint64_t& value) const {
    uint32_t type = 0;
    std::string bytes;
    if (!GetValue(key, name, type, bytes) || type != kQword || bytes.size() != 8)
        return false;
    value = 0;
    for (int i = 0; i < 8; ++i)
        value |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    return true;
}

}  // namespace platform
