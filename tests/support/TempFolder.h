// Test helpers: a temporary folder removed with its contents, the one file read/write pair, a
// child process in which a check runs with changed limits or as an unprivileged user, and a
// helper program started and waited for until it is ready.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

// Runs body in a forked child and returns its result (an exit code 0..255), or -1 when the child
// died or did not end within the bound (it is then killed).
inline int RunInChild(const std::function<int()>& body, int boundSeconds = 60) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0)
        ::_exit(body() & 0xFF);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(boundSeconds);
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid)
            break;
        if (r < 0 || std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts a program (args[0] is its path) with its output on a pipe and waits, within the bound,
// for the first byte it writes there: the sign that it is ready. Returns its process id, or -1
// when it cannot be started or is not ready in time (it is then killed).
inline pid_t StartWhenReady(const std::vector<std::string>& args, int boundSeconds = 60) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    pollfd ready{fds[0], POLLIN, 0};
    char byte = 0;
    const bool ok =
        spawned == 0 && ::poll(&ready, 1, boundSeconds * 1000) == 1 && ::read(fds[0], &byte, 1) == 1;
    ::close(fds[0]);
    if (spawned == 0 && !ok) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    return ok ? pid : -1;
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
