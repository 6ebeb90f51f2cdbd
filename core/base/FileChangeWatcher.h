// Watches named files, grouped by the folder that holds them, and reports each file whose
// last-write time changed through a callback on the watcher's own thread, a delay (one second)
// after the change was found. A file whose time can no longer be read leaves the watch quietly.
//
// Folder change notifications come from inotify; a notification makes the watcher re-read the
// times of that folder's watched files, so only watched files are ever reported.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/base/PathHelpers.h"

namespace base {

// Called on the watcher's thread with the folder key, the file name and the context of Start.
// The folder key followed by the name is the file's path. The callback must not call Start or
// Stop, nor destroy the watcher it belongs to; adding and removing files is allowed.
using FileChangeCallback = void (*)(const std::string& folder, const std::string& name, void* context);

class CFileChangeWatcher {
public:
    // reportDelayMs: the wait between finding changes and reporting them.
    explicit CFileChangeWatcher(int reportDelayMs = 1000);
    ~CFileChangeWatcher();
    CFileChangeWatcher(const CFileChangeWatcher&) = delete;
    CFileChangeWatcher& operator=(const CFileChangeWatcher&) = delete;

    // Stops a running watcher, then starts anew with the callback and context.
    // False when the system refuses the notification or event handles.
    bool Start(FileChangeCallback callback, void* context);
    // Forgets every file and ends the thread; waits for a callback that is running.
    void Stop();
    bool IsStarted() const;

    // Watches folder + name. True when the file is watched (or already was); false when the
    // watcher is not started, the file's time cannot be read or the folder cannot be watched.
    bool AddFile(const std::string& name, const std::string& folder);
    // Stops watching every file and folder; the thread keeps running.
    void RemoveAll();

    // The key under which a folder is kept: the folder with one final '/'; "./" for "".
    static std::string MakeFolderKey(const std::string& folder);

    // Number of folders and files being watched (for diagnostics and tests).
    size_t GetFolderCount() const;
    size_t GetFileCount() const;

private:
    struct WatchedFile {
        std::string name;
        FileTime time = 0;
    };
    struct Folder {
        std::string key;
        int watch = -1;  // inotify watch descriptor; -1 once the system dropped the watch
        std::vector<WatchedFile> files;
    };
    struct Change {
        std::string folder;
        std::string name;
    };

    int AddFolderWatch(const std::string& key);
    void Run();
    // Drains pending notifications into the set of touched watches; true when some were read.
    bool ReadNotifications(std::vector<int>& touched, bool& overflow);
    void ScanFolder(Folder& folder, std::vector<Change>& changes);
    bool WaitForStop(int timeoutMs);
    void CloseHandles();

    const int m_reportDelayMs;

    std::mutex m_startStop;           // serialises Start and Stop
    mutable std::mutex m_folderLock;  // taken before m_scanLock
    mutable std::mutex m_scanLock;    // guards m_folders and their file lists
    std::list<Folder> m_folders;      // in the order the folders were added
    std::map<std::string, Folder*> m_byKey;

    FileChangeCallback m_callback = nullptr;
    void* m_context = nullptr;
    int m_notifyFd = -1;
    int m_stopFd = -1;
    std::thread m_thread;
};

}  // namespace base
