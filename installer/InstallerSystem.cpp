/*
 * Carries out the installer's system tasks on Linux. It checks whether a folder is writable and
 * finds running copies of a program through /proc. It starts programs, with or without waiting for
 * them, and reruns this program through pkexec for raised rights. RunProgram and RunSelfElevated
 * both start through platform::StartProgram and turn the wait status into one number with
 * WaitForExit. IsElevatedCopy is the check the pkexec-started copy makes on itself.
 */
#include "installer/InstallerSystem.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/base/PathHelpers.h"
#include "platform/Process.h"

namespace installer {

namespace {

// Retries when a signal interrupts the wait. A normal exit returns its code, and a signal death
// returns 128 plus the signal number, so SIGKILL (9) gives 137. Anything else gives -1.
int WaitForExit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// Splits PATH at ':' and skips empty entries, so "a::b" tries a and b. Without PATH it uses
// "/usr/bin:/bin". It returns the first executable regular file and "" when there is none.
std::string FindInPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // The <= lets the text after the last ':' be tried too.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (!dir.empty()) {
            const std::string candidate = dir + "/" + name;
            struct stat st {};
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        start = end + 1;
    }
    return "";
}

}  // namespace

bool CInstallerSystem::IsFolderWritable(const std::string& folder) {
    return base::IsFolderWritable(folder);
}

// Matches on device and inode rather than on path, so a copy started through another path or link
// still counts. A process whose exe cannot be read is not seen.
bool CInstallerSystem::IsProgramRunning(const std::string& path) {
    struct stat program {};
    if (::stat(path.c_str(), &program) != 0)
        return false;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return false;
    const pid_t self = ::getpid();
    bool running = false;
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Skips non-numeric entries, text such as "12x", and this process itself.
        if (pid <= 0 || *end != '\0' || pid == self)
            continue;
        struct stat image {};
        const std::string exe = std::string("/proc/") + entry->d_name + "/exe";
        if (::stat(exe.c_str(), &image) == 0 && image.st_dev == program.st_dev &&
            image.st_ino == program.st_ino) {
            // A process that has ended but was not yet reaped by its parent no longer runs.
            const std::string stat = std::string("/proc/") + entry->d_name + "/stat";
            FILE* file = std::fopen(stat.c_str(), "re");
            char state = 'R';
            if (file) {
                char buffer[512] = {};
                const size_t got = std::fread(buffer, 1, sizeof buffer - 1, file);
                std::fclose(file);
                // The state comes after the last ')', because the command name in parentheses may
                // itself hold spaces or ')'. For "7 (a) b) Z" it reads 'Z'. An unreadable stat
                // file keeps 'R', which counts as running.
                const char* close = std::strrchr(buffer, ')');
                if (got > 0 && close && close[1] == ' ')
                    state = close[2];
            }
            if (state != 'Z' && state != 'X') {
                running = true;
                break;
            }
        }
    }
    ::closedir(proc);
    return running;
}

void CInstallerSystem::Sleep(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bool CInstallerSystem::StartProgram(const std::vector<std::string>& args, const std::string& workingFolder) {
    // platform::StartProgram returns a pid, so only a positive value means the program started.
    return platform::StartProgram(args, workingFolder) > 0;
}

int CInstallerSystem::RunProgram(const std::vector<std::string>& args, const std::string& workingFolder) {
    const pid_t pid = platform::StartProgram(args, workingFolder);
    return pid > 0 ? WaitForExit(pid) : -1;
}

int CInstallerSystem::RunSelfElevated(const std::vector<std::string>& args) {
    const std::string pkexec = FindInPath("pkexec");
    const std::string self = base::GetModulePath();
    if (pkexec.empty() || self.empty())
        return kElevationUnavailable;
    std::vector<std::string> command{pkexec, self};
    command.insert(command.end(), args.begin(), args.end());
    const pid_t pid = platform::StartProgram(command, base::GetCurrentFolder());
    if (pid <= 0)
        return kElevationUnavailable;
    const int status = WaitForExit(pid);
    // 126 and 127 are pkexec's own exit codes when it will not run the program, so they mean
    // refused. Any other status, including 128 plus a signal number, is the elevated copy's
    // result.
    if (status == 126 || status == 127)
        return kElevationRefused;
    return status < 0 ? kElevationRefused : status;
}

bool CInstallerSystem::IsElevatedCopy() {
    // pkexec replaces itself with this program, so the elevated copy's parent is the run that
    // asked for it. A pkexec environment inherited from elsewhere has another parent.
    if (!std::getenv("PKEXEC_UID"))
        return false;
    struct stat self {};
    struct stat parent {};
    const std::string parentExe = "/proc/" + std::to_string(::getppid()) + "/exe";
    // Only true when both stats succeed and the parent runs the same file as this process.
    return ::stat("/proc/self/exe", &self) == 0 && ::stat(parentExe.c_str(), &parent) == 0 &&
           self.st_dev == parent.st_dev && self.st_ino == parent.st_ino;
}

}  // namespace installer
