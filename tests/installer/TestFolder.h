// Checks of modes and whole trees for the installer's tests.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/TempFolder.h"

#include <map>
#include <string>

namespace installer_test {

using testutil::Exists;
using testutil::ReadFile;
using testutil::TempFolder;
using testutil::WriteFile;

// lstat reports a link's own mode, not its target's. The mask keeps the permission, setuid, setgid
// and sticky bits. A path that cannot be stat'ed gives 0.
inline unsigned ModeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Everything under root: relative path -> kind, mode and content (or a link's target).
inline std::map<std::string, std::string> Snapshot(const std::string& root, const std::string& sub = "") {
    std::map<std::string, std::string> tree;
    DIR* dir = ::opendir((root + "/" + sub).c_str());
    // A root that cannot be opened, such as one that does not exist, yields an empty map; tests
    // rely on this to check that nothing was created there.
    if (!dir)
        return tree;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string rel = sub.empty() ? name : sub + "/" + name;
        const std::string full = root + "/" + rel;
        struct stat st {};
        // Entries that vanish or cannot be stat'ed are left out of the map.
        if (::lstat(full.c_str(), &st) != 0)
            continue;
        const std::string mode = std::to_string(st.st_mode & 07777);
        if (S_ISLNK(st.st_mode)) {
            char target[4096] = {};
            // One byte is kept back from the buffer, and a failed readlink gives an empty target.
            const ssize_t n = ::readlink(full.c_str(), target, sizeof target - 1);
            tree[rel] = "link:" + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
        } else if (S_ISDIR(st.st_mode)) {
            tree[rel] = "dir:" + mode;
            // Subfolders recurse with rel as the new sub, so every key stays relative to the first
            // root, e.g. "lib/readme.txt".
            for (auto& [path, what] : Snapshot(root, rel))
                tree[path] = what;
        } else {
            tree[rel] = "file:" + mode + ":" + testutil::ReadFile(full);
        }
    }
    ::closedir(dir);
    return tree;
}

}  // namespace installer_test
