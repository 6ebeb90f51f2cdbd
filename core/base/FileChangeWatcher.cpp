/*
 * Keeps a list of folders, each with the names and last-write times of the files watched in it,
 * plus a thread that waits on an inotify handle and on an eventfd used as the stop signal. Start
 * creates both handles and the thread, and AddFile records a file's time and adds an inotify watch
 * for its folder. Run drains notifications, re-reads the times of the files in each touched
 * folder, waits the report delay and then calls the callback for each changed file. Stop removes
 * every watch, signals the eventfd, joins the thread and closes the handles. m_folderLock guards
 * the handles and is taken before m_scanLock, which guards the folder list.
 */
#include "core/base/FileChangeWatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>

#include "core/base/MonotonicClock.h"

namespace base {

namespace {

// What makes a folder worth a re-scan: a file written and closed, its times changed by hand,
// a file renamed over a watched one (how most editors save), a file removed or moved away, and
// the folder itself going away.
constexpr std::uint32_t kWatchMask = IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                                     IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Passed to GetFileWriteTime as its attempt count for each read of a file's time.
constexpr int kTimeReadAttempts = 50;
// The pause after a failed poll, so that a lasting error does not spin the thread.
constexpr int kFailedWaitPauseMs = 100;

void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

CFileChangeWatcher::CFileChangeWatcher(int reportDelayMs)
    : m_reportDelayMs(reportDelayMs < 0 ? 0 : reportDelayMs) {}

CFileChangeWatcher::~CFileChangeWatcher() {
    Stop();
}

std::string CFileChangeWatcher::MakeFolderKey(const std::string& folder) {
    // "/tmp" gives "/tmp/", "/tmp/" stays as it is, and "" gives "./", so the key followed by a
    // name always forms a path.
    if (folder.empty())
        return "./";
    std::string key = folder;
    if (key.back() != '/')
        key += '/';
    return key;
}

bool CFileChangeWatcher::Start(FileChangeCallback callback, void* context) {
    // Stop takes m_startStop itself, so it has to run before the guard here.
    Stop();
    std::lock_guard<std::mutex> guard(m_startStop);
    // m_thread is still joinable only when Stop returned without joining, which happens when it
    // runs on the watcher's own thread.
    if (m_thread.joinable())
        return false;  // called from a callback: the old thread still runs
    int notifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (notifyFd < 0)
        return false;
    int stopFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (stopFd < 0) {
        close(notifyFd);
        return false;
    }
    m_callback = callback;
    m_context = context;
    {
        // The handles are set under m_folderLock because IsStarted and AddFile read them under it.
        std::lock_guard<std::mutex> folders(m_folderLock);
        m_notifyFd = notifyFd;
        m_stopFd = stopFd;
    }
    m_thread = std::thread(&CFileChangeWatcher::Run, this);
    return true;
}

void CFileChangeWatcher::Stop() {
    std::lock_guard<std::mutex> guard(m_startStop);
    if (!m_thread.joinable())
        return;
    RemoveAll();
    std::uint64_t one = 1;
    // The eventfd is never read, so once written it stays readable, and every later poll of it, in
    // Run or WaitForStop, returns at once.
    if (write(m_stopFd, &one, sizeof one) < 0) {
        // An eventfd write only fails on counter overflow, which one write cannot reach.
    }
    if (std::this_thread::get_id() == m_thread.get_id()) {
        // From a callback: the thread ends once the callback returns; the owner joins it later.
        return;
    }
    // The handles are closed only after the join, so Run never polls a closed descriptor.
    m_thread.join();
    CloseHandles();
}

void CFileChangeWatcher::CloseHandles() {
    std::lock_guard<std::mutex> folders(m_folderLock);
    if (m_notifyFd >= 0)
        close(m_notifyFd);
    if (m_stopFd >= 0)
        close(m_stopFd);
    m_notifyFd = -1;
    m_stopFd = -1;
}

bool CFileChangeWatcher::IsStarted() const {
    std::lock_guard<std::mutex> folders(m_folderLock);
    return m_notifyFd >= 0;
}

int CFileChangeWatcher::AddFolderWatch(const std::string& key) {
    return inotify_add_watch(m_notifyFd, key.c_str(), kWatchMask);
}

bool CFileChangeWatcher::AddFile(const std::string& name, const std::string& folder) {
    if (!IsStarted())
        return false;
    const std::string key = MakeFolderKey(folder);
    FileTime time = 0;
    // The time is read before any lock is taken, since the read may be retried many times.
    if (!GetFileWriteTime(key + name, time, kTimeReadAttempts))
        return false;

    std::lock_guard<std::mutex> folders(m_folderLock);
    if (m_notifyFd < 0)
        return false;  // stopped meanwhile
    auto found = m_byKey.find(key);
    Folder* record = found == m_byKey.end() ? nullptr : found->second;
    // A folder whose watch was dropped (watch -1) is watched again here and keeps its file list.
    if (!record || record->watch < 0) {
        int watch = AddFolderWatch(key);
        if (watch < 0)
            return false;
        std::lock_guard<std::mutex> scan(m_scanLock);
        if (!record) {
            // m_folders is a std::list, so the pointer stored in m_byKey stays valid as more
            // folders are pushed.
            m_folders.push_back(Folder{key, watch, {}});
            record = &m_folders.back();
            m_byKey[key] = record;
        }
        record->watch = watch;
    }
    std::lock_guard<std::mutex> scan(m_scanLock);
    auto& files = record->files;
    bool known =
        std::any_of(files.begin(), files.end(), [&](const WatchedFile& f) { return f.name == name; });
    // A name already watched keeps its stored time, so adding it again does not hide a pending
    // change.
    if (!known)
        files.push_back(WatchedFile{name, time});
    return true;
}

void CFileChangeWatcher::RemoveAll() {
    std::lock_guard<std::mutex> folders(m_folderLock);
    if (m_notifyFd < 0)
        return;
    std::lock_guard<std::mutex> scan(m_scanLock);
    std::vector<int> removed;
    for (const Folder& folder : m_folders) {
        // inotify gives two keys that name the same folder the same descriptor, so each descriptor
        // is removed once.
        if (folder.watch < 0 || std::find(removed.begin(), removed.end(), folder.watch) != removed.end())
            continue;
        inotify_rm_watch(m_notifyFd, folder.watch);
        removed.push_back(folder.watch);
    }
    m_byKey.clear();
    m_folders.clear();
}

size_t CFileChangeWatcher::GetFolderCount() const {
    std::lock_guard<std::mutex> scan(m_scanLock);
    return m_folders.size();
}

size_t CFileChangeWatcher::GetFileCount() const {
    std::lock_guard<std::mutex> scan(m_scanLock);
    size_t count = 0;
    for (const Folder& folder : m_folders)
        count += folder.files.size();
    return count;
}

bool CFileChangeWatcher::WaitForStop(int timeoutMs) {
    pollfd stop{m_stopFd, POLLIN, 0};
    const CDeadline deadline(std::max(0, timeoutMs));
    for (;;) {
        // RemainingMs sets the poll's wait; a result above 0 means the stop handle is readable.
        int result = poll(&stop, 1, deadline.RemainingMs());
        if (result > 0)
            return true;
        if (result == 0)
            return false;
        if (errno != EINTR) {
            SleepMs(kFailedWaitPauseMs);
            if (deadline.HasPassed())
                return false;
        }
    }
}

bool CFileChangeWatcher::ReadNotifications(std::vector<int>& touched, bool& overflow) {
    alignas(inotify_event) char buffer[16 * 1024];
    bool any = false;
    for (;;) {
        // The handle is non-blocking, so the loop reads until no event is left. Each event is a
        // header followed by len name bytes, which is how at moves forward.
        ssize_t length = read(m_notifyFd, buffer, sizeof buffer);
        if (length <= 0)
            break;
        any = true;
        for (char* at = buffer; at < buffer + length;) {
            auto* event = reinterpret_cast<inotify_event*>(at);
            if (event->mask & IN_Q_OVERFLOW)
                overflow = true;
            // An overflow event carries wd -1 and only sets the flag.
            if (event->wd >= 0 && std::find(touched.begin(), touched.end(), event->wd) == touched.end())
                touched.push_back(event->wd);
            // A dropped watch is recorded as -1 - wd: wd 3 becomes -4, which no live descriptor
            // can equal.
            if (event->mask & IN_IGNORED)
                touched.push_back(-1 - event->wd);  // the watch is gone
            at += sizeof(inotify_event) + event->len;
        }
    }
    return any;
}

void CFileChangeWatcher::ScanFolder(Folder& folder, std::vector<Change>& changes) {
    auto& files = folder.files;
    for (auto file = files.begin(); file != files.end();) {
        FileTime time = 0;
        // A file whose time cannot be read, because it was removed or moved away, leaves the list
        // without a report.
        if (!GetFileWriteTime(folder.key + file->name, time, kTimeReadAttempts)) {
            file = files.erase(file);
            continue;
        }
        if (time != file->time) {
            file->time = time;
            changes.push_back(Change{folder.key, file->name});
        }
        ++file;
    }
}

void CFileChangeWatcher::Run() {
    for (;;) {
        pollfd waits[2] = {{m_stopFd, POLLIN, 0}, {m_notifyFd, POLLIN, 0}};
        int result = poll(waits, 2, -1);
        if (result < 0) {
            if (errno != EINTR)
                SleepMs(kFailedWaitPauseMs);
            continue;
        }
        // The stop handle is checked first, so a stop wins over pending notifications.
        if (waits[0].revents)
            break;
        if (!waits[1].revents)
            continue;

        std::vector<int> touched;
        bool overflow = false;
        if (!ReadNotifications(touched, overflow))
            continue;

        std::vector<Change> changes;
        {
            std::lock_guard<std::mutex> scan(m_scanLock);
            for (Folder& folder : m_folders) {
                if (folder.watch < 0)
                    continue;
                // On overflow some events may have been lost, so every watched folder is scanned.
                bool hit =
                    overflow || std::find(touched.begin(), touched.end(), folder.watch) != touched.end();
                if (!hit)
                    continue;
                ScanFolder(folder, changes);
                if (std::find(touched.begin(), touched.end(), -1 - folder.watch) != touched.end())
                    folder.watch = -1;  // the folder went away; AddFile watches it again
            }
        }
        // Callbacks run after m_scanLock is released, so a callback may call AddFile.
        if (changes.empty())
            continue;
        // Changes found before a stop are dropped: the files have left the watch by then.
        if (WaitForStop(m_reportDelayMs))
            break;
        bool stopped = false;
        for (const Change& change : changes) {
            // Each callback is preceded by a zero-wait stop check, so none runs once Stop has
            // signalled.
            stopped = WaitForStop(0);
            if (stopped)
                break;
            if (m_callback)
                m_callback(change.folder, change.name, m_context);
        }
        if (stopped)
            break;
    }
}

}  // namespace base
