// Test helpers: a temporary folder removed with its contents, the one file read/write pair, and
// the step a child takes to run a check as an unprivileged user (children: ChildProcess.h).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

namespace testutil {

// Removes path and everything under it; links are removed, never followed.
inline void RemoveTree(const std::string& path) {
    ::nftw(
        path.c_str(), [](const char* p, const struct stat*, int, FTW*) { return ::remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

// A new folder (mode 0755, so that an unprivileged child reaches it) under the system's
// temporary folder; removed with its contents by the destructor.
class TempFolder {
public:
    TempFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/glimmora-test-XXXXXX";
        if (::mkdtemp(pattern.data())) {
            ::chmod(pattern.c_str(), 0755);
            m_path = pattern + "/";
        }
    }
    ~TempFolder() {
        if (!m_path.empty())
            RemoveTree(m_path);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder, ending with '/'; empty when it could not be made.
    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + name; }

private:
    std::string m_path;
};

// Writes content to path with the given mode, making missing parent folders; false on failure.
inline bool WriteFile(const std::string& path, const std::string& content, unsigned mode = 0644) {
    const std::string::size_type slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        std::error_code error;
        std::filesystem::create_directories(path.substr(0, slash), error);
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    const bool moded = ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
    return ::close(fd) == 0 && written && moded;
}

// The bytes of path; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();  // a read error (a /proc file whose process ended) ends the text, never throws
    return text.str();
}

// A file holding content in a temporary folder of its own; both are removed by the destructor.
class TempFile {
public:
    explicit TempFile(const std::string& content) : m_path(m_folder / "file") { WriteFile(m_path, content); }
    const std::string& Path() const { return m_path; }

private:
    TempFolder m_folder;
    std::string m_path;
};

// Whether path names anything, a dangling link included.
inline bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The names in a folder, without "." and "..".
inline std::set<std::string> ListFolder(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.insert(name);
        }
        ::closedir(dir);
    }
    return names;
}

// In a child: when running as root, become the unprivileged user "nobody". False on failure.
inline bool DropToNobody() {
    if (::geteuid() != 0)
        return true;
    uid_t uid = 65534;
    gid_t gid = 65534;
    if (const passwd* pw = ::getpwnam("nobody")) {
        uid = pw->pw_uid;
        gid = pw->pw_gid;
    }
    return ::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0 && ::geteuid() == uid;
}

}  // namespace testutil
