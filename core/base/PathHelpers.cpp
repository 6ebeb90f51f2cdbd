/*
 * Provides file-system helpers on top of POSIX calls: path splitting and cleaning, folder creation
 * and removal, and checks of whether a folder or file can be written. The FindWritable functions
 * try a list of platform roots in order and create the sub-folder where needed. Temporary files
 * are created exclusively under names that end with the creating process id, so that later calls
 * can recognise and remove those left by processes that have ended. ReplaceFileWithBackup copies a
 * source into such a file beside the target, keeps the old target under a hard-linked backup name
 * and swaps the names. Before each replace, it clears what an interrupted earlier replace left
 * behind. The remaining helpers build and split command lines.
 */
#include "core/base/PathHelpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>
#include <utility>

#include "core/base/StringHelpers.h"
#include "platform/KnownFolders.h"

namespace base {

namespace {

// These characters force quoting in JoinCommandLineArgs and separate the program from its
// arguments in GetCommandLineArgs.
constexpr const char* kCmdBlanks = " \t\n\v\r";
constexpr size_t kCopyBlock = 10240;

// An empty path stays empty, so that it is not turned into the root folder.
std::string WithSlash(std::string path) {
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path;
}

// stat follows symbolic links, so a link to a folder counts as a folder.
bool IsFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// lstat does not follow links, so a dangling symbolic link still exists.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> Components(const std::string& path) {
    std::vector<std::string> parts;
    Split(path, "/", -1, parts);
    return parts;
}

// Loops because write may take only part of the data, and restarts after interrupting signals.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write of zero bytes would make the loop spin, so it is reported as an I/O error.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

ssize_t ReadSome(int fd, char* data, size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}

// target + ".~bak", else ".1.~bak", ".2.~bak" ...: the first name that is not an existing file.
// A folder of that name ends the search (the rename to it then fails).
std::string BackupName(const std::string& target) {
    std::string name = target + ".~bak";
    for (int i = 1; i < 100000; ++i) {
        struct stat st {};
        // Any lstat failure ends the search, not only a missing name.
        if (::lstat(name.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
            break;
        name = target + "." + std::to_string(i) + ".~bak";
    }
    return name;
}

// An empty range is not a number, so "tmp--5-7.~tmp" is rejected.
bool IsDigits(const std::string& text, size_t begin, size_t end) {
    if (begin >= end)
        return false;
    for (size_t i = begin; i < end; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

// The process id in a MakeTempFileName() name ("tmp-R-MS-PID.~tmp"); 0 for other names.
pid_t TempFileOwner(const std::string& name) {
    const std::string prefix = "tmp-", suffix = ".~tmp";
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return 0;
    const size_t end = name.size() - suffix.size();
    // Example: "tmp-123-456-789.~tmp" has its dashes at 3 and 7; the three digit fields are 123,
    // 456 and 789, and 789 is returned.
    const size_t first = name.find('-', prefix.size());
    const size_t second = first == std::string::npos ? first : name.find('-', first + 1);
    if (second == std::string::npos || !IsDigits(name, prefix.size(), first) ||
        !IsDigits(name, first + 1, second) || !IsDigits(name, second + 1, end))
        return 0;
    const long pid = std::strtol(name.c_str() + second + 1, nullptr, 10);
    return pid > 0 && pid <= 0x7FFFFFFF ? static_cast<pid_t>(pid) : 0;
}

bool IsProcessAlive(pid_t pid) {
    // Signal 0 only checks the process; EPERM means it exists but belongs to another user, so it
    // still counts as alive.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

// Whether name is one of the backup names of the file named base: base + ".~bak" or
// base + ".<number>.~bak".
bool IsBackupName(const std::string& name, const std::string& base) {
    const std::string suffix = ".~bak";
    if (name.size() < base.size() + suffix.size() || name.compare(0, base.size(), base) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    const size_t middle = base.size(), end = name.size() - suffix.size();
    // With base "a.txt": "a.txt.~bak" and "a.txt.3.~bak" match, "a.txt.x.~bak" does not.
    return middle == end || (name[middle] == '.' && IsDigits(name, middle + 1, end));
}

using FileId = std::pair<dev_t, ino_t>;

std::vector<std::string> FolderNames(const std::string& folder, bool& ok) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    ok = dir != nullptr;
    if (!dir)
        return names;
    // readdir returns null both at the end and on error; errno is cleared first so that the two
    // can be told apart. The list includes "." and "..".
    errno = 0;
    while (const dirent* entry = ::readdir(dir))
        names.emplace_back(entry->d_name);
    if (errno != 0)
        ok = false;
    ::closedir(dir);
    return names;
}

// The files in dir (ending with '/') named like MakeTempFileName() whose process has ended.
std::vector<std::pair<std::string, FileId>> StaleTempFiles(const std::string& dir, bool& ok) {
    std::vector<std::pair<std::string, FileId>> stale;
    for (const std::string& name : FolderNames(dir, ok)) {
        const pid_t owner = TempFileOwner(name);
        struct stat st {};
        // lstat keeps symbolic links out, and the device and inode are recorded so that backups
        // can be matched to the same file.
        if (owner != 0 && !IsProcessAlive(owner) && ::lstat((dir + name).c_str(), &st) == 0 &&
            S_ISREG(st.st_mode))
            stale.push_back({dir + name, {st.st_dev, st.st_ino}});
    }
    return stale;
}

// Removes what interrupted replaces of target left in its folder: temporary files whose process
// has ended, and backups of target that are the same file as target or as one of those temporary
// files (a replace links the backup to the old file, whose other name is then target or its
// temporary file). Other backups may hold the only copy of something and stay. What cannot be
// removed now is tried again at the next replace.
void RemoveReplaceLeftovers(const std::string& target) {
    const std::string folder = GetFolderPart(target);
    bool listed = false;
    const auto stale = StaleTempFiles(folder, listed);
    std::set<FileId> ours;
    for (const auto& file : stale)
        ours.insert(file.second);
    struct stat st {};
    // The target's own file is included, since a backup linked to it is a second name of the live
    // file.
    if (::stat(target.c_str(), &st) == 0)
        ours.insert({st.st_dev, st.st_ino});
    const std::string base = GetFileNamePart(target);
    for (const std::string& name : FolderNames(folder, listed)) {
        if (IsBackupName(name, base) && ::lstat((folder + name).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ours.count({st.st_dev, st.st_ino}) != 0)
            ::unlink((folder + name).c_str());
    }
    for (const auto& file : stale)
        ::unlink(file.first.c_str());
}

// Flushes a folder's entries (a rename in it) to disk.
bool SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL;  // EINVAL: nothing to flush there
    ::close(fd);
    return ok;
}

// Each folder of subPath under root is a real folder of ours that nobody else may write.
bool IsPrivateChain(const std::string& root, const std::string& subPath) {
    std::string folder = WithSlash(root);
    for (const std::string& part : Components(subPath)) {
        folder += part;
        struct stat st {};
        // lstat makes a symbolic link fail the check. Each level must be owned by the effective
        // user and carry no group or other write bit; the root itself is not checked.
        if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
            (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            return false;
        folder += '/';
    }
    return true;
}

std::string ReadModulePath() {
    std::vector<char> buffer(4096);
    for (;;) {
        // readlink does not add a terminator; a result that fills the whole buffer may be cut
        // short, so the buffer is doubled and the read repeated.
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return {};
        if (static_cast<size_t>(n) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

std::string GetCurrentFolder() {
    std::vector<char> buffer(4096);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()))
            return WithSlash(buffer.data());
        // Only ERANGE means the buffer was too small; any other failure gives "".
        if (errno != ERANGE)
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::string GetModulePath() {
    // Read once, on first use; later calls return the cached value.
    static const std::string path = ReadModulePath();
    return path;
}

std::string GetModuleFolder() {
    static const std::string folder = [] {
        const std::string path = GetModulePath();
        const size_t slash = path.rfind('/');
        return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    }();
    return folder;
}

bool CreateFolderTree(const std::string& path, mode_t mode) {
    // An absolute path keeps its leading slash; each component is then checked or created in turn
    // from the top.
    std::string prefix = !path.empty() && path[0] == '/' ? "/" : "";
    for (const std::string& name : Components(path)) {
        prefix += name;
        struct stat st {};
        if (::stat(prefix.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return false;
        } else if (::mkdir(prefix.c_str(), mode) != 0 && !(errno == EEXIST && IsFolder(prefix))) {
            return false;
        }
        prefix += '/';
    }
    return true;
}

// Removes the folders of subPath from the deepest one upward, stopping at the first that cannot be
// removed, for example one that is not empty; root itself is kept.
bool RemoveFolderTree(const std::string& root, const std::string& subPath) {
    if (root.empty())
        return false;
    const std::string top = WithSlash(root);
    std::vector<std::string> parts = Components(subPath);
    while (!parts.empty()) {
        if (::rmdir((top + Join(parts, "/")).c_str()) != 0)
            return false;
        parts.pop_back();
    }
    return true;
}

// Spaces become '_' and any other character outside letters, digits, '.', '-' and '_' is dropped:
// "My file (1).txt" gives "My_file_1.txt".
std::string MakeSafeFileName(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == ' ')
            c = '_';
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
            c == '-' || c == '_')
            out += c;
    }
    return out;
}

std::string MakeSafeFolderName(const std::string& text) {
    std::string out = MakeSafeFileName(text);
    // A single dot also becomes '_': "notes.txt" gives "notes_txt".
    ReplaceAll(out, ".", "_");
    return out;
}

// Returns the first existing non-folder in the order app data, all users, current folder, or ""
// when there is none.
std::string FindDataFile(const std::string& relativePath) {
    const std::string roots[] = {platform::GetAppDataFolder(), platform::GetAllUsersFolder(),
                                 GetCurrentFolder()};
    for (const std::string& root : roots) {
        if (root.empty())
            continue;
        const std::string path = WithSlash(root) + relativePath;
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
            return path;
    }
    return {};
}

std::string FindWritableFolder(const std::vector<std::string>& roots, const std::string& subPath,
                               bool privateFolder) {
    for (const std::string& candidate : roots) {
        if (candidate.empty())
            continue;
        const std::string root = WithSlash(candidate);
        std::string folder = root;
        if (!subPath.empty())
            folder = WithSlash(folder + subPath);
        bool created = false;
        // A missing sub-folder is created; a missing root with no sub-folder is skipped, because
        // roots themselves are never created.
        if (!IsFolder(folder)) {
            if (subPath.empty())
                continue;
            // A private folder is created with mode 0700, so that the owner check in
            // IsPrivateChain can pass.
            if (!CreateFolderTree(folder, privateFolder ? 0700 : 0777))
                continue;
            created = true;
        }
        if ((!privateFolder || IsPrivateChain(root, subPath)) && IsFolderWritable(folder))
            return folder;
        // A folder created here that fails the checks is taken down again, so that a rejected root
        // keeps no empty folders.
        if (created)
            RemoveFolderTree(root, subPath);
    }
    return {};
}

std::string FindWritableCommonFolder(const std::string& subPath) {
    // The common folder prefers the all-users root and must be private.
    return FindWritableFolder(
        {platform::GetAllUsersFolder(), platform::GetAppDataFolder(), GetCurrentFolder()}, subPath, true);
}

std::string FindWritableDataFolder(const std::string& subPath) {
    // The data folder prefers the per-user root and is not checked for privacy.
    return FindWritableFolder(
        {platform::GetAppDataFolder(), GetCurrentFolder(), platform::GetAllUsersFolder()}, subPath);
}

std::string FindWritableTempFolder(const std::string& subPath) {
    return FindWritableFolder({platform::GetTempFolder(), GetCurrentFolder()}, subPath, true);
}

std::string GetFolderPart(const std::string& path) {
    const size_t slash = path.rfind('/');
    // A bare file name gets "./": "a/b.txt" gives "a/", "b.txt" gives "./".
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string GetFileNamePart(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string GetFileExtension(const std::string& path) {
    // The last dot anywhere in the path is used, and the extension is lower-cased: "a/b.TXT" gives
    // "txt".
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return {};
    std::string ext = path.substr(dot + 1);
    return ToLower(ext);
}

// Changes path in place and returns a copy of the result.
std::string NormalizePath(std::string& path) {
    if (path.empty()) {
        path = "./";
        return path;
    }
    // A path without any dot is taken as a folder and gets a trailing slash: "a//b" becomes
    // "a/b/".
    if (path.find('.') == std::string::npos && path.back() != '/')
        path += '/';
    ReplaceAll(path, "//", "/");
    return path;
}

bool GetFileWriteTime(const std::string& path, FileTime& time, int attempts) {
    // Tries up to attempts times, 10 ms apart; attempts of 0 or less gives false.
    for (int i = 0; i < attempts; ++i) {
        if (i > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) {
            // The time is in nanoseconds since the epoch.
            time = static_cast<FileTime>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
            return true;
        }
    }
    return false;
}

bool IsFolderWritable(const std::string& folder) {
    std::string copy = folder;
    NormalizePath(copy);
    std::string probe;
    const int fd = CreateTempFile(copy, probe);
    if (fd < 0)
        return false;
    const char zero = 0;
    // One byte is written and the close checked as well, since a full disk or quota may only show
    // at either step.
    bool ok = WriteAll(fd, &zero, 1);
    if (::close(fd) != 0)
        ok = false;
    ::unlink(probe.c_str());
    return ok;
}

bool IsFileWritable(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return false;
        // O_NONBLOCK keeps the open from waiting for a reader when the path is a FIFO.
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return false;
        ::close(fd);
        return true;
    }
    // Only a missing file is probed by creating it; any other stat error gives false.
    if (errno != ENOENT)
        return false;
    // The probe is created exclusively so that a file appearing meanwhile is never removed by the
    // unlink below.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const char zero = 0;
    bool ok = WriteAll(fd, &zero, 1);
    if (::close(fd) != 0)
        ok = false;
    ::unlink(path.c_str());
    return ok;
}

std::string MakeTempFileName() {
    std::uint64_t random = 0;
    if (::getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        // No system randomness: fall back to the clock; the exclusive creation still guards.
        random =
            static_cast<std::uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    }
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    const long long ms = static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    // Example: "tmp-123-456-789.~tmp". The process id comes last, where TempFileOwner reads it.
    return "tmp-" + std::to_string(random) + "-" + std::to_string(ms) + "-" + std::to_string(::getpid()) +
           ".~tmp";
}

int CreateTempFile(const std::string& folder, std::string& path, mode_t mode) {
    const std::string dir = WithSlash(folder);
    // Up to 100 fresh names are tried; only a name clash leads to another try, and any other error
    // gives -1 at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = dir + MakeTempFileName();
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            path = name;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// ok is set by the folder listing, and turns false again when a stale file exists but cannot be
// removed.
bool RemoveStaleTempFiles(const std::string& folder) {
    bool ok = false;
    for (const auto& file : StaleTempFiles(WithSlash(folder), ok))
        if (::unlink(file.first.c_str()) != 0 && errno != ENOENT)
            ok = false;
    return ok;
}

bool ReplaceFileWithBackup(const std::string& linkOrTarget, const std::string& source) {
    // A target that is a symbolic link is replaced where the link points.
    std::string target = linkOrTarget;
    struct stat lst {};
    // realpath resolves every link in the chain; if it fails, the link's own path is used.
    if (::lstat(target.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        if (char* real = ::realpath(target.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    RemoveReplaceLeftovers(target);

    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    // The new text is written beside the target, so that it can be renamed over it.
    std::string temp;
    // An existing target's copy starts at 0600 and receives the old mode bits through fchmod
    // before any data goes in; a new file starts at 0666, reduced by the umask.
    int out = CreateTempFile(GetFolderPart(target), temp, exists ? 0600 : 0666);
    std::string backup;
    auto fail = [&]() {
        const int error = errno;  // the reason, kept through the clean-up
        ::close(in);
        if (out >= 0)
            ::close(out);
        if (!temp.empty())
            ::unlink(temp.c_str());
        if (!backup.empty())
            ::unlink(backup.c_str());
        errno = error;
        return false;
    };
    if (out < 0 || (exists && ::fchmod(out, st.st_mode & 07777) != 0))
        return fail();

    struct stat sst {};
    if (::fstat(in, &sst) != 0)
        return fail();
    // The size is taken before copying; a source that grows or shrinks during the copy makes
    // copied differ below.
    const off_t size = sst.st_size;
    off_t copied = 0;
    if (size > 0) {
        // Allocate the final size at once, so that a full disk or a size limit shows here.
        const int r = ::posix_fallocate(out, 0, size);
        // posix_fallocate returns its error instead of setting errno. EOPNOTSUPP and EINVAL mean
        // the file system cannot preallocate, and the copy continues without it.
        if (r != 0 && r != EOPNOTSUPP && r != EINVAL) {
            errno = r;
            return fail();
        }
        std::vector<char> block(kCopyBlock);
        for (;;) {
            const ssize_t n = ReadSome(in, block.data(), block.size());
            if (n < 0)
                return fail();
            if (n == 0)
                break;
            if (!WriteAll(out, block.data(), static_cast<size_t>(n)))
                return fail();
            copied += n;
        }
    }
    if (copied != size) {
        errno = EIO;  // the source changed while it was copied
        return fail();
    }
    // The data reaches the disk before any rename, so the target never names a file that is only
    // partly written.
    if (::fsync(out) != 0)
        return fail();
    const int closed = ::close(out);
    out = -1;
    if (closed != 0)
        return fail();

    bool exchanged = false;
    if (exists) {
        // The backup is a second name of the old file, so the target itself never goes away.
        backup = BackupName(target);
        // EPERM, EOPNOTSUPP and EMLINK mean this file system cannot add the link; any other error
        // aborts before the target is touched.
        if (::link(target.c_str(), backup.c_str()) != 0) {
            if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) {
                backup.clear();
                return fail();
            }
            backup.clear();  // no hard links on this file system: no backup
        }
        // Swapping the names keeps the old file under the temporary name until the end, where a
        // later replace recognises its backup if this one is interrupted.
        exchanged = ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0;
        // EINVAL or ENOSYS means the exchange is not supported, and the plain rename below is used
        // instead.
        if (!exchanged && errno != EINVAL && errno != ENOSYS)
            return fail();
    }
    // Without the exchange, rename puts the new file over the target in one step.
    if (!exchanged && ::rename(temp.c_str(), target.c_str()) != 0)
        return fail();
    ::close(in);
    // The new file is in place from here on; a folder that cannot be flushed does not undo that.
    SyncFolder(GetFolderPart(target));
    if (!backup.empty())
        ::unlink(backup.c_str());
    // After an exchange, the temporary name holds the old file, which is no longer needed.
    if (exchanged)
        ::unlink(temp.c_str());
    return true;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
    // RENAME_NOREPLACE lets the kernel refuse an existing destination.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // Only EINVAL and ENOSYS lead to the fallback; any other error, including EEXIST, is returned
    // as it is.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // The file system cannot refuse the replacement itself.
    if (Exists(to)) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool MoveFileWithBackup(const std::string& target, const std::string& source) {
    // The source is removed only after the target has been replaced successfully.
    if (!ReplaceFileWithBackup(target, source))
        return false;
    ::unlink(source.c_str());
    return true;
}

std::string JoinCommandLineArgs(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& arg : args) {
        if (!text.empty())
            text += ' ';
        // Empty arguments and arguments with blanks are wrapped in double quotes: {"a", "b c", ""}
        // gives a "b c" "".
        if (arg.empty() || arg.find_first_of(kCmdBlanks) != std::string::npos)
            text += '"' + arg + '"';
        else
            text += arg;
    }
    return text;
}

std::string GetCommandLineArgs() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    size_t start = 0;
    // Arguments are separated by NUL bytes; the final NUL moves start to the end, so no empty
    // argument is added.
    while (start < raw.size()) {
        size_t end = raw.find('\0', start);
        if (end == std::string::npos)
            end = raw.size();
        args.push_back(raw.substr(start, end - start));
        start = end + 1;
    }
    // The first entry is the program itself and is dropped.
    if (!args.empty())
        args.erase(args.begin());
    return JoinCommandLineArgs(args);
}

std::string GetCommandLineArgs(const std::string& commandLine) {
    const std::string& text = commandLine;
    // Text starting with '-' or '/' is taken to hold only arguments and is returned whole.
    if (text.empty() || text[0] == '-' || text[0] == '/')
        return text;
    size_t i;
    if (text[0] == '"') {
        i = 1;
        // A backslash skips the next character, so an escaped quote does not end the program name.
        while (i < text.size() && text[i] != '"')
            i += (text[i] == '\\' && i + 1 < text.size()) ? 2 : 1;
        // An unclosed quote gives "".
        if (i >= text.size())
            return {};
        ++i;
    } else {
        // A program name with no blank after it has no arguments.
        i = text.find_first_of(kCmdBlanks);
        if (i == std::string::npos)
            return {};
    }
    // Blanks between the program and its arguments are skipped: "prog  -x" gives "-x", and "\"a
    // b\" -x" also gives "-x".
    i = text.find_first_not_of(kCmdBlanks, i);
    return i == std::string::npos ? std::string() : text.substr(i);
}

}  // namespace base
