/*
 * Checks an update host for a newer version, then downloads and MD5-verifies its package on the
 * updater thread, and later hands the verified package to an installer. The update folder is
 * process-wide state behind g_folderMutex; each CUpdater copies it in its constructor, so it must
 * be prepared before any updater is built. CheckForUpdate fills m_newVersion and m_kind under the
 * object lock. RequestDownload starts the thread, whose OnEvent(0) runs DownloadUpdate; that
 * reports through the callback and writes the ready marker. At the next start, IsUpdateReady,
 * RunInstaller and CleanupAfterUpdate act on the marker, the cleanup list and the installer copy
 * in that folder.
 */
#include "core/update/Updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

#include "core/base/FailureLog.h"
#include "core/base/Md5.h"
#include "core/base/PathHelpers.h"
#include "core/base/StringHelpers.h"
#include "core/comm/HttpSocketClient.h"
#include "platform/Process.h"
#include "platform/UserValueStore.h"

#ifndef GLIMMORA_UPDATE_URL
#define GLIMMORA_UPDATE_URL "https://updates.glimmora.example"
#endif

namespace base {

namespace {

using Client = comm::CHttpSocketClient;

const char kTrimmed[] = " \t\r\n";
// Indexed by Kind: kKindSetup (1) gives "setup" and "exe", kKindZip (2) gives "zip" and "zip";
// index 0 belongs to kKindNone.
const char* const kKindFolders[] = {"", "setup", "zip"};
const char* const kKindExtensions[] = {"", "exe", "zip"};

std::mutex g_folderMutex;
std::string g_updateFolder;  // the process-wide update folder, ends with '/'
// Tells an empty g_updateFolder apart: before preparation it means not known yet, after it means
// no writable folder was found.
bool g_folderPrepared = false;

// Adds '/' unless the path is empty or already ends with one, so names can be appended: "a/b"
// gives "a/b/", and "" stays "" so it still means no folder.
std::string WithSlash(std::string path) {
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path;
}

bool IsRegularFile(const std::string& path) {
    // lstat, so a symbolic link never counts as a regular file, even when it points to one.
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    // Unlike IsRegularFile, stat follows symbolic links.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A version as hosts publish them: numbers separated by dots. Anything else (an empty answer,
// an error page, quotes or separators) is no version; it also becomes part of file names and
// of the installer's command line.
bool IsVersionText(const std::string& text) {
    // The trailing-dot test also keeps text[i + 1] below inside the string. For example, "1.2.10"
    // passes, while "1..2", ".1" and "1.2-b" fail.
    if (text.empty() || text.size() > 64 || text.front() == '.' || text.back() == '.')
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.') {
            if (text[i + 1] == '.')
                return false;
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// A name of a file directly in the update folder.
bool IsPlainFileName(const std::string& name) {
    // Keeps a name read from the marker file inside the update folder: it has no '/' and no NUL,
    // and is neither "." nor "..".
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

bool WriteWhole(const std::string& path, const std::string& content, bool append) {
    // O_NOFOLLOW makes open fail on a symbolic link at path, and a new file is owner-only (0600).
    // The marker is truncated and replaced; the cleanup list is appended to.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    const int fd = open(path.c_str(), flags, 0600);
    if (fd < 0)
        return false;
    bool ok = true;
    size_t done = 0;
    while (ok && done < content.size()) {
        const ssize_t n = write(fd, content.data() + done, content.size() - done);
        // A short write continues where it stopped; a result of 0 or -1 ends the loop as a
        // failure.
        ok = n > 0;
        if (ok)
            done += static_cast<size_t>(n);
    }
    // The descriptor is closed in every case; success needs every byte written and a successful
    // close.
    return close(fd) == 0 && ok;
}

bool WriteReadyMarker(const std::string& folder, const std::string& packageName) {
    // The marker holds only the package's file name, without a line end.
    return WriteWhole(folder + CUpdater::kReadyFile, packageName, false);
}

bool AppendToCleanup(const std::string& folder, const std::string& path) {
    // One path per line, as CleanupAfterUpdate reads them.
    return WriteWhole(folder + CUpdater::kCleanupFile, path + "\n", true);
}

// Reads one line of at most 259 characters (without its line end); false at the end of the file.
bool ReadLine(FILE* file, std::string& line) {
    // A longer line comes back in pieces of at most 259 characters, each read as a line of its
    // own.
    char buffer[260];
    if (!fgets(buffer, sizeof buffer, file))
        return false;
    line = buffer;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return true;
}

// The package named by "update-ready.dat"; "" when the marker cannot be read.
bool ReadReadyMarker(const std::string& folder, std::string& packageName) {
    FILE* file = fopen((folder + CUpdater::kReadyFile).c_str(), "rbe");
    if (!file)
        return false;
    packageName.clear();
    // Only the first line counts; an empty file leaves packageName empty and still returns true.
    ReadLine(file, packageName);
    fclose(file);
    return true;
}

int64_t Now() {
    return static_cast<int64_t>(time(nullptr));
}

// A text whose status must be 200; reason says why not.
bool Fetch(const std::string& url, Client::CHttpResultText& result, const std::string& caFile,
           int connectTimeoutMs, const CEvent* cancel, std::string& reason) {
    Client::CHttpResquestText request;
    request.caFile = caFile;
    request.connectTimeoutMs = connectTimeoutMs;
    request.cancelEvent = cancel;
    Client client;
    // The cancel event goes with the request, so Cancel interrupts a slow connect or read.
    if (!client.Request(url.c_str(), result, request)) {
        reason = client.GetLastFailureReason();
        return false;
    }
    if (result.status != 200) {
        // For example "status 404 Not Found".
        reason = "status " + std::to_string(result.status) + " " + result.reason;
        return false;
    }
    return true;
}

}  // namespace

const char* DefaultUpdateUrl() {
    return GLIMMORA_UPDATE_URL;
}

CUpdater::CUpdater(const UpdaterConfig& config)
    : m_serverUrl(ToLowerCopy(config.serverUrl)),
      m_version(config.version),
      m_productName(ToLowerCopy(config.productName)),
      m_productId(config.productId),
      m_callback(config.callback),
      m_context(config.context),
      m_caFile(config.caFile),
      m_connectTimeoutMs(config.connectTimeoutMs) {
    // Host paths start with '/', so trailing slashes go: a base ending in "/" plus "/7/zip/x" then
    // joins with a single slash.
    while (!m_serverUrl.empty() && m_serverUrl.back() == '/')
        m_serverUrl.pop_back();
    {
        std::lock_guard<std::mutex> lock(g_folderMutex);
        // The folder is copied once, so a later SetUpdateFolder does not affect this updater.
        // m_noWritableFolder is true only when preparation ran and left the folder empty.
        m_updateFolder = g_updateFolder;
        m_noWritableFolder = g_folderPrepared && g_updateFolder.empty();
    }
    std::string programFolder = config.programFolder;
    // Decided once here and passed to every callback.
    m_programFolderReadOnly = !IsFolderWritable(WithSlash(NormalizePath(programFolder)));
}

CUpdater::~CUpdater() {
    // Cancel comes first, so a check or download in progress returns before Stop ends the thread.
    Cancel();
    Stop();
}

void CUpdater::Cancel() {
    m_cancel.Set();
}

std::string CUpdater::VersionPath(int kind) const {
    // Blanks are removed from the lowercased name. For example, name "My App", id 7 and kKindZip
    // give "/7/zip/myapp-latest.txt".
    std::string name = m_productName;
    ReplaceAll(name, " ", "");
    return "/" + std::to_string(m_productId) + "/" + kKindFolders[kind] + "/" + name + "-latest.txt";
}

std::string CUpdater::ChecksumPath(int kind, const std::string& version) const {
    std::string name = m_productName;
    ReplaceAll(name, " ", "");
    return "/" + std::to_string(m_productId) + "/" + kKindFolders[kind] + "/" + name + "-" + version + ".md5";
}

std::string CUpdater::PackagePath(int kind, const std::string& version) const {
    std::string name = m_productName;
    ReplaceAll(name, " ", "");
    // The extension follows the kind: version "1.2" of kKindSetup for the same product gives
    // "/7/setup/myapp-1.2.exe".
    return "/" + std::to_string(m_productId) + "/" + kKindFolders[kind] + "/" + name + "-" + version + "." +
           kKindExtensions[kind];
}

std::string CUpdater::GetLastFailureReason() const {
    CScopedLock lock(this);
    return m_failure;
}

void CUpdater::Failed(const std::string& what, const std::string& reason) {
    {
        CScopedLock lock(this);
        // The reason is stored under the lock, and logging happens after the lock is released.
        m_failure = reason;
    }
    LogFailure("update", what, reason);
}

std::string CUpdater::RegistryKey() const {
    // The key under which the time of the last check is kept, per lowercased product name.
    return "Software\\Orvane Soft\\" + m_productName + "\\";
}

bool CUpdater::CheckForUpdate() {
    {
        CScopedLock lock(this);
        // Once a version is found, later checks return true without asking the host again.
        if (m_kind != kKindNone)
            return true;
        m_failure.clear();  // the reason, if any, is this check's
        // The time is stored before the host is asked, so a failed or cancelled check also counts
        // as a check.
        platform::UserValueStore().SetQword(RegistryKey(), "last_update_check", static_cast<uint64_t>(Now()));
    }
    // An updater built before the folder was prepared, or a cancelled one, does not ask. One whose
    // search found no folder still asks; only the download reports the missing folder.
    if ((m_updateFolder.empty() && !m_noWritableFolder) || m_cancel.IsSet())
        return false;
    // The host is asked without the lock: a host that never answers holds only this thread.
    std::string reason;
    // Zip is asked first. A failed fetch moves on to setup and keeps its reason for the final
    // failure.
    for (int kind : {kKindZip, kKindSetup}) {
        Client::CHttpResultText result;
        if (!Fetch(m_serverUrl + VersionPath(kind), result, m_caFile, m_connectTimeoutMs, &m_cancel,
                   reason)) {
            if (m_cancel.IsSet())
                return false;
            continue;
        }
        // The first answer decides.
        std::string latest = result.body;
        Trim(latest, kTrimmed);
        if (!IsVersionText(latest)) {
            Failed("checking for an update", latest.empty()
                                                 ? "the published version is empty"
                                                 : "the published version is not a version: " + latest);
            return false;
        }
        // Equal text means up to date; any other valid version text counts as new.
        if (latest == m_version)
            return false;
        CScopedLock lock(this);
        if (m_kind == kKindNone) {  // a check that ran meanwhile may have found it first
            m_newVersion = latest;
            m_kind = kind;
        }
        return true;
    }
    // Reached only when both fetches failed; reason is that of the last one (setup).
    Failed("checking for an update", reason);
    return false;
}

std::string CUpdater::GetNewVersion() const {
    CScopedLock lock(this);
    return m_newVersion;
}

unsigned CUpdater::GetDaysSinceLastCheck() {
    CScopedLock lock(this);
    platform::UserValueStore store;
    uint64_t stored = 0;
    if (!store.GetQword(RegistryKey(), "last_update_check", stored)) {
        store.SetQword(RegistryKey(), "last_update_check", static_cast<uint64_t>(Now()));
        return 0;
    }
    // Whole days by integer division of seconds by 86400: 3 days and 23 hours gives 3.
    const int64_t days = (Now() - static_cast<int64_t>(stored)) / 86400;
    return static_cast<unsigned>(static_cast<uint32_t>(days));
}

void CUpdater::RequestDownload() {
    // Serializes requests, so two callers cannot both pass the tests below and start the thread
    // twice.
    std::lock_guard<std::mutex> guard(m_requestMutex);
    if (m_updateFolder.empty() && !m_noWritableFolder)
        return;
    if (m_downloading || m_cancel.IsSet())
        return;
    // A thread that ended after its download is joined before the next one starts.
    if (IsRunning())
        Stop();
    m_downloading = true;
    // Signalling event 0 makes the thread run OnEvent(0), which performs the download.
    Start(1, -1);
    SignalEvent(0);
}

bool CUpdater::OnEvent(int index) {
    if (index == 0) {
        DownloadUpdate();
        // Cleared only after the download and its report, so RequestDownload refuses new requests
        // until then.
        m_downloading = false;
    }
    return false;
}

void CUpdater::Report(int result) {
    if (m_callback)
        m_callback(result, m_programFolderReadOnly, m_context);
}

void CUpdater::DownloadUpdate() {
    std::string version;
    int kind;
    {
        CScopedLock lock(this);
        version = m_newVersion;
        kind = m_kind;
    }
    // Without a found version, the download first checks on this thread; no newer version reports
    // kResultNoUpdate.
    if (version.empty() || kind == kKindNone) {
        if (!CheckForUpdate())
            return Report(kResultNoUpdate);
        CScopedLock lock(this);
        version = m_newVersion;
        kind = m_kind;
    }
    const std::string folder = m_updateFolder;
    const std::string what = "downloading version " + version;
    if (m_noWritableFolder || folder.empty()) {
        Failed(what, "no update folder can be written");
        return Report(kResultNoFolder);
    }
    // A missing folder is created owner-only (0700), and the folder must be writable for the
    // package, marker and cleanup list.
    if ((!IsFolder(folder) && !CreateFolderTree(folder, 0700)) || !IsFolderWritable(folder)) {
        Failed(what, "the update folder " + folder + " cannot be written");
        return Report(kResultNoFolder);
    }

    // A failed checksum fetch does not stop the download; checksumReason explains the failure once
    // the package is there.
    std::string published;
    std::string checksumReason;
    {
        Client::CHttpResultText result;
        if (Fetch(m_serverUrl + ChecksumPath(kind, version), result, m_caFile, m_connectTimeoutMs, &m_cancel,
                  checksumReason)) {
            published = result.body;
            Trim(published, kTrimmed);
            ToLower(published);  // hexadecimal digits in either case
            if (published.empty())
                checksumReason = "it is empty";
        }
    }

    // The local file takes the last part of the host path, for example "myapp-1.2.zip".
    const std::string packageName = GetFileNamePart(PackagePath(kind, version));
    const std::string package = folder + packageName;
    // A package already in the folder from an earlier run is not fetched again, only verified.
    if (!IsRegularFile(package)) {
        // Listed before the transfer starts, so the path is in the cleanup list even when the
        // transfer is cut off.
        AppendToCleanup(folder, package + ".download");
        Client::CHttpResquestBinary request;
        request.caFile = m_caFile;
        request.connectTimeoutMs = m_connectTimeoutMs;
        request.cancelEvent = &m_cancel;
        Client::CHttpResultBinary result(folder, packageName);
        Client client;
        if (!client.Request((m_serverUrl + PackagePath(kind, version)).c_str(), result, request)) {
            // A cancelled download reports kResultFailed without recording a reason.
            if (!m_cancel.IsSet())
                Failed(what, "the package: " + client.GetLastFailureReason());
            return Report(kResultFailed);
        }
        // The package is listed too, so CleanupAfterUpdate deletes it later.
        AppendToCleanup(folder, package);
    }
    if (!IsRegularFile(package)) {
        Failed(what, "the package " + package + " is not a file");
        return Report(kResultFailed);
    }

    // Only a package whose digest matches the published one is handed on.
    const std::string actual = GetFileMd5(&m_cancel, package);
    // An empty checksum or digest fails. When cancelled, no reason is recorded.
    if (published.empty() || actual.empty()) {
        if (!m_cancel.IsSet())
            Failed(what, published.empty() ? "the checksum: " + checksumReason
                                           : "the package's checksum cannot be computed");
        return Report(kResultFailed);
    }
    if (published != actual) {
        // The mismatching file is deleted, so the next download fetches it anew instead of reusing
        // it.
        unlink(package.c_str());
        Failed(what, "the package's MD5 checksum " + actual + " is not the published " + published);
        return Report(kResultFailed);
    }
    // The marker is written last, only after the package matched its checksum.
    if (!WriteReadyMarker(folder, packageName)) {
        Failed(what, std::string("cannot write ") + kReadyFile + " in " + folder);
        return Report(kResultNoFolder);
    }
    Report(kResultReady);
}

void CUpdater::PrepareUpdateFolder() {
    // An empty result becomes "" after WithSlash and, with g_folderPrepared set, means no writable
    // folder.
    const std::string folder = FindWritableCommonFolder("Orvane Soft/Glimmora/Update");
    std::lock_guard<std::mutex> lock(g_folderMutex);
    g_updateFolder = WithSlash(folder);
    g_folderPrepared = true;
}

void CUpdater::SetUpdateFolder(const std::string& folder) {
    std::string path = folder;
    // An empty argument stays empty and marks no writable folder; any other is normalized and ends
    // with '/'.
    if (!path.empty())
        path = WithSlash(NormalizePath(path));
    std::lock_guard<std::mutex> lock(g_folderMutex);
    g_updateFolder = path;
    g_folderPrepared = true;
}

std::string CUpdater::GetUpdateFolder() {
    std::lock_guard<std::mutex> lock(g_folderMutex);
    return g_updateFolder;
}

bool CUpdater::IsUpdateReady() {
    const std::string folder = GetUpdateFolder();
    if (folder.empty())
        return false;
    std::string name;
    if (!ReadReadyMarker(folder, name))
        return false;
    // A marker naming nothing, a path or a missing file is stale; it is removed so later starts do
    // not try it again.
    if (IsPlainFileName(name) && IsRegularFile(folder + name))
        return true;
    unlink((folder + kReadyFile).c_str());
    return false;
}

bool CUpdater::RunInstaller(const std::string& programFolder, const std::string& installerSource) {
    const std::string folder = GetUpdateFolder();
    if (folder.empty())
        return false;
    std::string target = programFolder;
    target = WithSlash(NormalizePath(target));
    // A read-only program folder starts nothing, and the marker is kept.
    if (!IsFolderWritable(target))
        return false;

    std::string name;
    if (!ReadReadyMarker(folder, name) || !IsPlainFileName(name) || !IsRegularFile(folder + name))
        return false;

    const std::string copy = folder + kInstallerName;
    // Any earlier copy is removed first. O_EXCL with O_NOFOLLOW then fails instead of writing
    // through a file or link that appears at that path.
    if (IsRegularFile(copy))
        unlink(copy.c_str());
    const int out = open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (out < 0) {
        // When the copy cannot be created the marker is dropped, so later starts do not try again.
        unlink((folder + kReadyFile).c_str());
        return false;
    }
    // Without a given source, the installer beside the running module is copied.
    const std::string source = installerSource.empty() ? GetModuleFolder() + kInstallerName : installerSource;
    const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        close(out);
        unlink(copy.c_str());
        return false;
    }
    bool copied = true;
    char buffer[1024];
    for (;;) {
        const ssize_t n = read(in, buffer, sizeof buffer);
        // A read of 0 ends the copy as success, -1 as failure.
        if (n <= 0) {
            copied = n == 0;
            break;
        }
        // A short write counts as failure, and the partial copy is deleted below.
        if (write(out, buffer, static_cast<size_t>(n)) != n) {
            copied = false;
            break;
        }
    }
    close(in);
    copied = close(out) == 0 && copied;
    if (!copied) {
        unlink(copy.c_str());
        return false;
    }

    // The installer gets the package, the target folder, and the program to run afterwards with
    // "/update_cleanup".
    const std::vector<std::string> args = {copy,   "-src",          folder + name, "-dst",           target,
                                           "-run", GetModulePath(), "-run_args",   "/update_cleanup"};
    // The result of StartProgram must be positive; on failure the marker stays for the next start.
    if (platform::StartProgram(args, folder) <= 0)
        return false;
    // Only after a successful start is the copy listed for cleanup and the marker removed.
    AppendToCleanup(folder, copy);
    unlink((folder + kReadyFile).c_str());
    return true;
}

bool CUpdater::CleanupAfterUpdate() {
    const std::string folder = GetUpdateFolder();
    if (folder.empty())
        return false;
    const std::string listPath = folder + kCleanupFile;
    FILE* list = fopen(listPath.c_str(), "rbe");
    if (!list)
        return false;
    // Empty lines are counted over the whole list, not per run; reading stops at the 102nd.
    int emptyLines = 0;
    std::string line;
    while (ReadLine(list, line)) {
        Trim(line, kTrimmed);
        if (line.empty()) {
            if (++emptyLines >= 102)
                break;
            continue;
        }
        // Paths that are gone, folders or symbolic links are skipped, so a link is never deleted.
        if (!IsRegularFile(line))
            continue;
        // Up to 11 attempts, 100 ms apart, for a file that cannot be deleted at once.
        for (int attempt = 0; attempt < 11; ++attempt) {
            if (unlink(line.c_str()) == 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    fclose(list);
    // The list is removed even when some files could not be deleted.
    unlink(listPath.c_str());
    return true;
}

}  // namespace base
