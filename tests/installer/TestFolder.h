// Temporary folders and small file helpers for the installer's tests.
#pragma once

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace installer_test {

class CTempFolder {
public:
    CTempFolder() {
        char pattern[] = "/tmp/installer-test-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        m_path = made ? made : "";
    }
    ~CTempFolder() {
        if (!m_path.empty())
            ::nftw(
                m_path.c_str(),
                [](const char* path, const struct stat*, int, FTW*) { return ::remove(path); }, 16,
                FTW_DEPTH | FTW_PHYS);
    }
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline void WriteFile(const std::string& path, const std::string& data, unsigned mode = 0644) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << data;
    }
    ::chmod(path.c_str(), mode);
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

inline unsigned ModeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Everything under root: relative path -> kind, mode and content (or a link's target).
inline std::map<std::string, std::string> Snapshot(const std::string& root, const std::string& sub = "") {
    std::map<std::string, std::string> tree;
    DIR* dir = ::opendir((root + "/" + sub).c_str());
    if (!dir)
        return tree;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string rel = sub.empty() ? name : sub + "/" + name;
        const std::string full = root + "/" + rel;
        struct stat st {};
        if (::lstat(full.c_str(), &st) != 0)
            continue;
        const std::string mode = std::to_string(st.st_mode & 07777);
        if (S_ISLNK(st.st_mode)) {
            char target[4096] = {};
            const ssize_t n = ::readlink(full.c_str(), target, sizeof target - 1);
            tree[rel] = "link:" + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
        } else if (S_ISDIR(st.st_mode)) {
            tree[rel] = "dir:" + mode;
            for (auto& [path, what] : Snapshot(root, rel))
                tree[path] = what;
        } else {
            tree[rel] = "file:" + mode + ":" + ReadFile(full);
        }
    }
    ::closedir(dir);
    return tree;
}

}  // namespace installer_test
