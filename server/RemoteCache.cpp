/*
 * Maps each site to a cache folder named from its key, then keeps the copies under it in step with
 * the server. Refresh lists each remote folder once. It downloads into a temporary file beside the
 * copy and compares the two before it replaces the copy, and it deletes copies of files the server
 * no longer lists. Upload and Refresh record in m_synced the write time each copy had after the
 * cache's own transfer. HoldsEdit and IsOwnWrite compare against that record, so an edit made
 * locally is never overwritten and a download is not sent back.
 */
#include "server/RemoteCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

#include "core/base/ContainedPath.h"
#include "core/base/StringHelpers.h"

const char* const CRemoteCache::kCacheRoot = "Orvane Soft/Glimmora/ftp/cache/";

namespace {

// A listed time and a cached copy's time may differ by this much (listings give minutes).
constexpr int64_t kListingSlackSeconds = 60;
// Longest safe part of a folder name; the digest and '-' follow it.
constexpr size_t kMaxSafeNameLength = 160;

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link never counts as a regular file here.
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ReadTime(const std::string& path, base::FileTime& time) {
    return base::GetFileWriteTime(path, time, 1);
}

bool SameContent(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    // Sizes are compared first. A file that cannot be stat'ed or opened makes the answer
    // "different".
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0 || sa.st_size != sb.st_size)
        return false;
    FILE* fa = std::fopen(a.c_str(), "rb");
    FILE* fb = fa ? std::fopen(b.c_str(), "rb") : nullptr;
    bool same = fa && fb;
    char bufA[8192], bufB[8192];
    while (same) {
        const size_t na = std::fread(bufA, 1, sizeof bufA, fa);
        const size_t nb = std::fread(bufB, 1, sizeof bufB, fb);
        // The two files are read in 8 KiB blocks until a block differs or both reads return
        // nothing at the same time.
        if (na != nb || std::char_traits<char>::compare(bufA, bufB, na) != 0)
            same = false;
        else if (na == 0)
            break;
    }
    if (fa)
        std::fclose(fa);
    if (fb)
        std::fclose(fb);
    return same;
}

// Gives a new copy the server's time (seconds since the epoch). Watchers see a change only by
// the write time, so a copy that replaces one of the same second differs in its nanoseconds.
void SetWriteTime(const std::string& path, int64_t seconds, const std::string& replaced) {
    struct timespec times[2]{};
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
    struct stat old {};
    // If the copy being replaced has the same whole second, the nanoseconds become its own plus
    // one, wrapping at one billion.
    if (::stat(replaced.c_str(), &old) == 0 && old.st_mtim.tv_sec == times[1].tv_sec)
        times[0].tv_nsec = times[1].tv_nsec = (old.st_mtim.tv_nsec + 1) % 1000000000;
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// 64-bit FNV-1a of text, as 16 hexadecimal digits.
std::string Digest(const std::string& text) {
    uint64_t hash = 1469598103934665603ULL;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    static const char digits[] = "0123456789abcdef";
    std::string out(16, '0');
    // The digits are filled from the last one backwards, taking four bits of the hash at a time.
    for (int i = 15; i >= 0; --i, hash >>= 4)
        out[static_cast<size_t>(i)] = digits[hash & 0xF];
    return out;
}

// Splits a cleaned relative path into its folder (up to and including the last '/', or "") and
// its name.
void SplitRelative(const std::string& relative, std::string& folder, std::string& name) {
    // "css/a.css" gives "css/" and "a.css"; "a.css" gives "" and "a.css".
    const size_t slash = relative.rfind('/');
    folder = slash == std::string::npos ? std::string() : relative.substr(0, slash + 1);
    name = slash == std::string::npos ? relative : relative.substr(slash + 1);
}

}  // namespace

std::string CRemoteCache::MakeFolderName(const std::string& siteBase) {
    std::string safe = base::MakeSafeFolderName(siteBase);
    // Truncating keeps the folder name bounded. Keys that share a truncated prefix still differ by
    // their digest.
    if (safe.size() > kMaxSafeNameLength)
        safe.resize(kMaxSafeNameLength);
    return safe + "-" + Digest(siteBase);
}

std::string CRemoteCache::FindFolder(const std::string& siteBase) {
    return base::FindWritableDataFolder(std::string(kCacheRoot) + MakeFolderName(siteBase) + "/");
}

std::string CRemoteCache::RemotePath(const std::string& remoteFolder, const std::string& relative) {
    std::string path = remoteFolder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += relative;
    // "pub" and "css/a.css" give "pub/css/a.css". An empty folder with an empty path gives ".".
    return path.empty() ? "." : path;
}

CRemoteCache::CRemoteCache(std::string folder) : m_folder(std::move(folder)) {}

bool CRemoteCache::CachedPath(const std::string& relative, std::string& path) const {
    return base::JoinUnderRoot(m_folder, relative, path);
}

bool CRemoteCache::HoldsEdit(const std::string& path, int64_t listedTime) {
    // A path that is not a regular file, or whose time cannot be read, never counts as holding an
    // edit.
    if (!IsRegularFile(path))
        return false;
    base::FileTime now = 0;
    if (!ReadTime(path, now))
        return false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_synced.find(path);
        if (it != m_synced.end())
            return it->second != now;
    }
    // Left by an earlier run: downloads take the server's time, so a newer copy was edited here.
    if (listedTime <= 0)
        return true;
    // The file time is divided into seconds. With a listed time of 1000, a copy at 1059 s is not
    // an edit, while one at 1061 s is.
    const int64_t seconds = now / 1000000000;
    return seconds > listedTime + kListingSlackSeconds;
}

bool CRemoteCache::IsOwnWrite(const std::string& path) {
    base::FileTime now = 0;
    if (!ReadTime(path, now))
        return false;
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_synced.find(path);
    // True only for a recorded path whose current time equals the recorded one.
    return it != m_synced.end() && it->second == now;
}

void CRemoteCache::Remember(const std::string& path) {
    base::FileTime now = 0;
    // Without a readable time nothing is recorded, so the copy is later judged by the listed time.
    if (!ReadTime(path, now))
        return;
    std::lock_guard<std::mutex> lock(m_lock);
    m_synced[path] = now;
}

void CRemoteCache::Forget(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_synced.erase(path);
}

CRemoteCache::RefreshResult CRemoteCache::Refresh(IFtpBase& link, const std::string& remoteFolder,
                                                  const std::vector<std::string>& files, Report* report) {
    Report local;
    // When no report is given, results go into a local one that is thrown away.
    Report& out = report ? *report : local;
    // A reconnect is tried only when the link is not already logged in.
    if (!link.IsLoggedIn() && !link.Reconnect(nullptr, nullptr))
        return RefreshResult::kReconnectFailed;

    // Listing of each remote folder of this refresh; nothing when its listing failed.
    std::map<std::string, std::optional<FtpFileTimeMap>> listings;
    // The folder with one trailing '/', so that cutting it off a joined path leaves the relative
    // part.
    const std::string top = m_folder.empty() || m_folder.back() == '/' ? m_folder : m_folder + '/';

    for (const std::string& file : files) {
        std::string cached;
        // A path is refused when the join fails, when it names the cache folder itself, or when it
        // ends in '/' and so names a folder.
        if (!CachedPath(file, cached) || cached.size() <= top.size() || cached.back() == '/') {
            out.refused.push_back(file);
            continue;
        }
        const std::string relative = cached.substr(top.size());
        std::string folder, name;
        SplitRelative(relative, folder, name);

        // A failed listing is stored too, so the other files of that folder are reported unlisted
        // without asking the server again.
        auto listing = listings.find(folder);
        if (listing == listings.end()) {
            FtpFileTimeMap entries;
            bool listed = link.List(RemotePath(remoteFolder, folder).c_str(), entries) != 0;
            // A second listing is tried only when the first failed and also dropped the login.
            if (!listed && !link.IsLoggedIn()) {
                // The listing took the connection with it: once more after logging in again.
                if (!link.Reconnect(nullptr, nullptr))
                    return RefreshResult::kConnectionLost;
                entries.clear();
                listed = link.List(RemotePath(remoteFolder, folder).c_str(), entries) != 0;
                if (!listed && !link.IsLoggedIn() && !link.Reconnect(nullptr, nullptr))
                    return RefreshResult::kConnectionLost;
            }
            listing = listings
                          .emplace(folder,
                                   listed ? std::optional<FtpFileTimeMap>(std::move(entries)) : std::nullopt)
                          .first;
        }
        if (!listing->second) {
            out.unlisted.push_back(file);
            continue;
        }

        // The entry is looked up by the lower-cased name.
        const auto entry = listing->second->find(base::ToLowerCopy(name));
        if (entry == listing->second->end()) {
            // Gone from the server.
            if (IsRegularFile(cached)) {
                // With no listed time, an unrecorded copy counts as an edit and is kept. A
                // recorded one is kept only if its time has moved.
                if (HoldsEdit(cached, 0)) {
                    out.kept.push_back(file);
                } else if (::unlink(cached.c_str()) == 0) {
                    Forget(cached);
                    out.removed.push_back(file);
                }
            }
            continue;
        }
        const int64_t listedTime = entry->second;
        if (HoldsEdit(cached, listedTime)) {
            out.kept.push_back(file);
            continue;
        }

        const std::string cachedFolder = base::GetFolderPart(cached);
        std::string temp;
        // The temporary file sits in the copy's own folder, so the rename below only moves it
        // within that folder.
        const int fd = base::CreateFolderTree(cachedFolder) ? base::CreateTempFile(cachedFolder, temp) : -1;
        if (fd < 0) {
            out.failed.push_back(file);
            out.reasons[file] = "cannot write in " + cachedFolder + ": " + std::strerror(errno);
            continue;
        }
        ::close(fd);
        const std::string remotePath = RemotePath(remoteFolder, relative);
        bool fetched = link.Download(temp.c_str(), remotePath.c_str()) != 0;
        if (!fetched && !link.IsLoggedIn()) {
            // A refused transfer ends an FTP connection too: log in again and try once more.
            if (!link.Reconnect(nullptr, nullptr)) {
                ::unlink(temp.c_str());
                return RefreshResult::kConnectionLost;
            }
            fetched = link.Download(temp.c_str(), remotePath.c_str()) != 0;
            if (!fetched && !link.IsLoggedIn() && !link.Reconnect(nullptr, nullptr)) {
                ::unlink(temp.c_str());
                return RefreshResult::kConnectionLost;
            }
        }
        if (!fetched) {
            // The link's failure text is taken before any further call on the link.
            out.reasons[file] = link.GetFailureText();
            ::unlink(temp.c_str());
            // No copy is left of a file that cannot be fetched (an edit would have been kept).
            if (IsRegularFile(cached) && ::unlink(cached.c_str()) == 0)
                Forget(cached);
            out.failed.push_back(file);
            continue;
        }
        if (IsRegularFile(cached) && SameContent(cached, temp)) {
            ::unlink(temp.c_str());
            // Equal content makes the copy the cache's own once more, unless it holds an edit, for
            // instance an older copy from an earlier run.
            if (!HoldsEdit(cached, listedTime))
                Remember(cached);
            out.unchanged.push_back(file);
            continue;
        }
        // An edit saved while the file was on its way wins over the download.
        if (HoldsEdit(cached, listedTime)) {
            ::unlink(temp.c_str());
            out.kept.push_back(file);
            continue;
        }
        // With no listed time, the new copy keeps the time the download gave it.
        if (listedTime > 0)
            SetWriteTime(temp, listedTime, cached);
        // rename puts the new copy over the old one in a single step.
        if (::rename(temp.c_str(), cached.c_str()) != 0) {
            out.reasons[file] = "cannot replace " + cached + ": " + std::strerror(errno);
            ::unlink(temp.c_str());
            out.failed.push_back(file);
            continue;
        }
        // Remember comes after the rename, so a watcher reporting this change finds it through
        // IsOwnWrite.
        Remember(cached);
        out.downloaded.push_back(file);
    }
    return RefreshResult::kDone;
}

CRemoteCache::UploadResult CRemoteCache::Upload(IFtpBase& link, const std::string& path,
                                                const std::string& remotePath) {
    if (!IsRegularFile(path))
        return UploadResult::kNoFile;
    // The time is read before the transfer: an edit saved meanwhile stays an edit to send.
    base::FileTime before = 0;
    // If the time cannot be read, nothing is recorded after the upload.
    const bool timed = ReadTime(path, before);
    bool sent = link.Upload(path.c_str(), remotePath.c_str()) != 0;
    // Unlike Refresh, any failed upload leads to a reconnect, whether or not the login was lost.
    if (!sent) {
        if (!link.Reconnect(nullptr, nullptr))
            return UploadResult::kReconnectFailed;
        // The time is read again after reconnecting. If it cannot be read, the result is kNoFile.
        if (!timed || !ReadTime(path, before))
            return UploadResult::kNoFile;
        sent = link.Upload(path.c_str(), remotePath.c_str()) != 0;
        if (!sent)
            return UploadResult::kUploadFailed;
    }
    if (timed) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_synced[path] = before;
    }
    return UploadResult::kUploaded;
}
