// Keeps the program up to date from the maker's update host: asks whether a newer version is
// published, downloads its package beside the published MD5 checksum into the per-user update
// folder, and announces a package that matched its checksum through "update-ready.dat" and a
// callback. At the next start the installer is copied into the update folder and started with
// the package; after the update the program deletes what is listed in "update-clenup.dat".
//
// Host layout under the base URL: /<id>/<kind>/<name>-latest.txt, <name>-<version>.md5 and
// <name>-<version>.<zip|exe>, kind "zip" asked first, then "setup".
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "core/base/Event.h"
#include "core/base/Lockable.h"
#include "core/base/Thread.h"

namespace base {

// result: one of CUpdater::Result; runs on the updater thread for downloads.
using UpdateCallback = void (*)(int result, bool programFolderReadOnly, void* context);

struct UpdaterConfig {
    std::string serverUrl;    // base URL of the update host
    std::string productName;  // may contain blanks
    std::string version;      // the running version, compared as text
    std::string programFolder;
    int productId = 0;
    UpdateCallback callback = nullptr;
    void* context = nullptr;
    std::string caFile;           // https: a PEM file of further trusted roots ("" for the system's alone)
    int connectTimeoutMs = 8000;  // for each connection to the host
};

// The update host's base URL unless the settings name another.
const char* DefaultUpdateUrl();

class CUpdater : public CThread, public CLockable {
public:
    enum Result {
        kResultFailed = 0,    // download failed, package missing, checksum missing or not matching
        kResultNoFolder = 1,  // the update folder could not be created or written
        kResultNoUpdate = 2,  // no newer version, or the host could not be asked
        kResultReady = 3,     // the package matched its checksum and "update-ready.dat" names it
    };
    enum Kind { kKindNone = 0, kKindSetup = 1, kKindZip = 2 };

    static constexpr const char* kReadyFile = "update-ready.dat";
    static constexpr const char* kCleanupFile = "update-clenup.dat";
    static constexpr const char* kInstallerName = "OrvaneUpdateInstaller";

    explicit CUpdater(const UpdaterConfig& config);
    ~CUpdater() override;

    // True when a new version is known; asks the host on the calling thread. No lock is held
    // while it talks to the host, so the state can be read meanwhile.
    bool CheckForUpdate();
    // Ends a check or download in progress at once (its connect or read fails) and refuses
    // later ones; the program calls it when it ends.
    void Cancel();
    // Downloads and verifies the package on the updater thread and reports through the
    // callback. Does nothing without an update folder or while a download runs.
    void RequestDownload();
    std::string GetNewVersion() const;
    // Why the last check or download failed (the HTTP client's words, the server's status, a
    // checksum that did not match); each failure is also logged.
    std::string GetLastFailureReason() const;
    // Whole days since the stored time of the last check (0 when none is stored, which then
    // stores now).
    unsigned GetDaysSinceLastCheck();

    // Finds the per-user update folder; called once at start-up before any updater is built.
    static void PrepareUpdateFolder();
    // Uses folder as the update folder (tests and tools; "" means none is writable).
    static void SetUpdateFolder(const std::string& folder);
    static std::string GetUpdateFolder();
    // Whether "update-ready.dat" names a package that is there; a stale marker is deleted.
    static bool IsUpdateReady();
    // Deletes every regular file listed in "update-clenup.dat", then the list.
    static bool CleanupAfterUpdate();
    // Copies the installer (installerSource, or the one beside this program) into the update
    // folder and starts it with the ready package; true when it started. The caller then ends.
    static bool RunInstaller(const std::string& programFolder, const std::string& installerSource = "");

    // The host paths of a kind, for the version found.
    std::string VersionPath(int kind) const;
    std::string ChecksumPath(int kind, const std::string& version) const;
    std::string PackagePath(int kind, const std::string& version) const;

protected:
    bool OnStart() override { return true; }
    bool OnEvent(int index) override;
    bool OnTimeout() override { return true; }
    void OnExit() override {}

private:
    void DownloadUpdate();
    void Report(int result);
    // Keeps reason and logs the failure of what.
    void Failed(const std::string& what, const std::string& reason);
    std::string RegistryKey() const;

    std::string m_serverUrl;
    std::string m_version;
    std::string m_productName;
    int m_productId;
    std::string m_updateFolder;
    bool m_noWritableFolder;  // the search at start-up found no folder
    std::string m_newVersion;
    UpdateCallback m_callback;
    void* m_context;
    bool m_programFolderReadOnly;
    int m_kind = kKindNone;
    std::string m_caFile;
    int m_connectTimeoutMs;
    std::string m_failure;

    CEvent m_cancel;  // set when the updater is cancelled: stops a check, a download and a digest
    std::mutex m_requestMutex;
    std::atomic<bool> m_downloading{false};
};

}  // namespace base
