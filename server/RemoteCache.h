// The local cache of one remote site's style sheets: the site's folder in the data root, the
// refresh of cached copies from the site's server, and the upload of a changed copy.
//
// A cached copy is never thrown away or overwritten while it may hold an edit that has not
// reached the server: the cache remembers the write time of every copy it downloaded or
// uploaded itself, and a copy whose time differs holds an edit. A copy from an earlier run of the
// program counts as edited when it is newer than the server's file. Those same records tell the
// session that a change of a copy was the cache's own download, which is not sent back.
//
// Every relative path given here is joined under the cache folder by base::JoinUnderRoot; a path
// that would leave it is refused and nothing is read, written or deleted for it. Remote paths are
// built from the same cleaned relative path, with its case kept.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/PathHelpers.h"
#include "core/remote/FtpBase.h"

class CRemoteCache {
public:
    // The cache folder of every site, under the data root.
    static const char* const kCacheRoot;  // "Orvane Soft/Glimmora/ftp/cache/"

    // The name of a site's folder in the cache: the site key made safe for a file name with every
    // '.' turned into '_', then '-' and a digest of the exact key, so that distinct sites (say
    // "a.b" and "a_b") never share a folder.
    static std::string MakeFolderName(const std::string& siteBase);
    // The site's cache folder (created when missing) under the first writable data root,
    // ending with '/'; "" when none can be written.
    static std::string FindFolder(const std::string& siteBase);

    // A remote folder (ending with '/' or empty for the login folder) and a cleaned relative
    // path: the remote path. An empty result names the login folder itself (".").
    static std::string RemotePath(const std::string& remoteFolder, const std::string& relative);

    // What a refresh did with each file (relative paths as given).
    struct Report {
        std::vector<std::string> downloaded;         // new or changed copy written
        std::vector<std::string> unchanged;          // the server's file equals the cached copy
        std::vector<std::string> kept;               // the copy holds an edit: left as it is
        std::vector<std::string> removed;            // gone from the server: the copy was deleted
        std::vector<std::string> failed;             // listed but the download failed
        std::map<std::string, std::string> reasons;  // failed file -> why
        std::vector<std::string> unlisted;           // its folder could not be listed: left as it is
        std::vector<std::string> refused;            // the path would leave the cache folder
    };

    enum class RefreshResult {
        kDone,
        kReconnectFailed,  // the link was not logged in and could not log in again
        kConnectionLost,   // the link dropped during the refresh
    };

    enum class UploadResult {
        kUploaded,
        kNoFile,           // the copy is not a file (any more): nothing sent
        kUploadFailed,     // failed, and failed again after logging in again
        kReconnectFailed,  // failed, and the link could not log in again
    };

    // folder: the site's cache folder, ending with '/'.
    explicit CRemoteCache(std::string folder);
    CRemoteCache(const CRemoteCache&) = delete;
    CRemoteCache& operator=(const CRemoteCache&) = delete;

    const std::string& GetFolder() const { return m_folder; }

    // Joins a relative path under the cache folder; false when it is refused.
    bool CachedPath(const std::string& relative, std::string& path) const;

    // Brings the cached copies of files (paths relative to the site) up to date from the link,
    // whose files live under remoteFolder. Each remote folder is listed once. A file that the
    // listing does not hold loses its cached copy; a listed file is downloaded, and the copy is
    // replaced only when the content differs. Copies that hold an edit, and the files of a folder
    // whose listing failed, are left alone.
    RefreshResult Refresh(IFtpBase& link, const std::string& remoteFolder,
                          const std::vector<std::string>& files, Report* report = nullptr);

    // Uploads the copy at path (inside the cache folder) to remotePath. A failed upload is tried
    // once more after the link logged in again.
    UploadResult Upload(IFtpBase& link, const std::string& path, const std::string& remotePath);

    // Whether the copy at path is, as it stands, what the cache itself last wrote or sent.
    bool IsOwnWrite(const std::string& path);
    // Whether the copy at path holds an edit that has not reached the server. listedTime: the
    // server's modification time (seconds), 0 when unknown.
    bool HoldsEdit(const std::string& path, int64_t listedTime);

private:
    void Remember(const std::string& path);
    void Forget(const std::string& path);

    const std::string m_folder;
    std::mutex m_lock;                               // guards m_synced
    std::map<std::string, base::FileTime> m_synced;  // path -> write time after our own transfer
};
