/*
 * Implements the owned descriptor and the folder walk that never follows a link below the base.
 * OpenBaseFolder gives the starting descriptor, and OpenFolderBelow walks down from it with
 * openat, one part at a time. Each step's descriptor replaces the one before it in a CUniqueFd,
 * which closes the previous folder as it goes.
 */
#include "installer/FolderWalk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/base/PathHelpers.h"

namespace installer {

CUniqueFd& CUniqueFd::operator=(CUniqueFd&& other) noexcept {
    if (this != &other)
        Reset(other.Release());
    return *this;
}

// Hands the descriptor to the caller and leaves this object empty, so its destructor closes
// nothing.
int CUniqueFd::Release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

void CUniqueFd::Reset(int fd) {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

CUniqueFd OpenBaseFolder(const std::string& path, std::string* error) {
    CUniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.IsValid() && error)
        *error = "cannot open folder " + path + ": " + std::strerror(errno);
    return fd;
}

std::string JoinParts(const std::vector<std::string>& parts, size_t count) {
    std::string path;
    for (size_t i = 0; i < count && i < parts.size(); ++i) {
        if (i)
            path += '/';
        path += parts[i];
    }
    return path;
}

CUniqueFd OpenFolderBelow(int baseFd, const std::vector<std::string>& parts, size_t count, bool create,
                          std::vector<std::string>* created, std::string* error) {
    // A duplicate lets the walk close each step's descriptor, the first included, without closing
    // the caller's baseFd.
    CUniqueFd current(::fcntl(baseFd, F_DUPFD_CLOEXEC, 0));
    if (!current.IsValid()) {
        if (error)
            *error = std::strerror(errno);
        return current;
    }
    for (size_t i = 0; i < count && i < parts.size(); ++i) {
        const std::string& part = parts[i];
        int fd = ::openat(current.Get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Only ENOENT leads to creating the folder; a link or file in the way gives another errno
        // and falls through to the error below.
        if (fd < 0 && errno == ENOENT && create) {
            if (::mkdirat(current.Get(), part.c_str(), 0755) == 0) {
                if (created)
                    created->push_back(JoinParts(parts, i + 1));
            } else if (errno != EEXIST) {
                if (error)
                    *error = "cannot create folder " + JoinParts(parts, i + 1) + ": " + std::strerror(errno);
                return CUniqueFd();
            }
            // The reopen keeps O_NOFOLLOW, so a link that appeared in the meantime is still
            // refused.
            fd = ::openat(current.Get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (fd < 0) {
            if (error) {
                struct stat st {};
                // Tells a symbolic link apart from other failures so error names the real cause.
                const bool isLink = ::fstatat(current.Get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                                    S_ISLNK(st.st_mode);
                *error = isLink
                             ? "a symbolic link stands in the way: " + JoinParts(parts, i + 1)
                             : "cannot open folder " + JoinParts(parts, i + 1) + ": " + std::strerror(errno);
            }
            return CUniqueFd();
        }
        current.Reset(fd);
    }
    return current;
}

// For a 200-character name this gives "." plus its first 160 characters, ".", and the temp part;
// the leading dot hides the file.
std::string MakeSiblingTempName(const std::string& name) {
    // Keep the name within a file name's limit whatever the length of name.
    return "." + name.substr(0, 160) + "." + base::MakeTempFileName();
}

}  // namespace installer
