/*
 * Resolves the program's folders from environment variables with fixed fallbacks. Each result
 * passes through WithSlash, so a found folder ends in '/' and a missing one stays empty.
 */
#include "platform/KnownFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace platform {

namespace {

std::string FromEnv(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : std::string();
}

// The XDG variables count only with an absolute path.
std::string FromXdgEnv(const char* name) {
    // A relative value such as "config" is treated as unset, so the next fallback applies.
    std::string value = FromEnv(name);
    return !value.empty() && value[0] == '/' ? value : std::string();
}

std::string WithSlash(std::string path) {
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path;
}

}  // namespace

std::string GetHomeFolder() {
    std::string home = FromEnv("HOME");
    if (home.empty()) {
        // sysconf returns -1 when it sets no limit; the buffer then gets 16384 bytes.
        long size = sysconf(_SC_GETPW_R_SIZE_MAX);
        std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
        passwd pw{};
        passwd* result = nullptr;
        // getpwuid_r returns 0 with result null when the uid has no entry, so both are checked
        // before pw_dir is read.
        if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &result) == 0 && result && pw.pw_dir)
            home = pw.pw_dir;
    }
    return WithSlash(home);
}

std::string GetAppDataFolder() {
    std::string folder = FromEnv("APPDATA");
    if (folder.empty())
        folder = FromXdgEnv("XDG_CONFIG_HOME");
    if (folder.empty()) {
        const std::string home = GetHomeFolder();
        // With HOME=/home/u this gives /home/u/.config, since GetHomeFolder already added the
        // slash.
        if (!home.empty())
            folder = home + ".config";
    }
    return WithSlash(folder);
}

std::string GetAllUsersFolder() {
    std::string folder = FromEnv("ALLUSERSPROFILE");
    if (folder.empty())
        folder = "/var/lib";
    return WithSlash(folder);
}

std::string GetTempFolder() {
    std::string folder = FromEnv("TEMP");
    if (folder.empty())
        folder = FromEnv("TMPDIR");
    if (folder.empty())
        folder = FromXdgEnv("XDG_RUNTIME_DIR");
    if (folder.empty()) {
        const std::string home = GetHomeFolder();
        if (!home.empty())
            folder = home + ".cache";
    }
    return WithSlash(folder);
}

}  // namespace platform
