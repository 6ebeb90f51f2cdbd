/*
 * Holds one site session's state: a map from relative folders to local folders, a process-wide id,
 * the teardown of its watcher and link, and its page connection ids. Both sides of the folder map
 * go through base::NormalizePath before being stored or compared. The map functions work on Fields
 * and expect the caller to hold the session lock through a Use. The client functions take only
 * m_clientLock.
 */
#include "server/sessions/ServerInfo.h"

#include <algorithm>
#include <atomic>

#include "core/base/PathHelpers.h"
#include "core/remote/FtpBase.h"
#include "server/RemoteCache.h"

namespace {

// With everyLeadingSlash, every leading '/' of the normalised key is cut, so "///x" gives "x".
// Otherwise only the first '/' is cut.
std::string RelativeKey(const std::string& folder, bool everyLeadingSlash) {
    std::string key = folder;
    base::NormalizePath(key);
    if (everyLeadingSlash) {
        size_t first = key.find_first_not_of('/');
        key.erase(0, first == std::string::npos ? key.size() : first);
    } else if (!key.empty() && key[0] == '/') {
        key.erase(0, 1);
    }
    return key;
}

std::string LocalKey(const std::string& folder) {
    std::string key = folder;
    return base::NormalizePath(key);
}

}  // namespace

void ServerInfo::Fields::MapFile(const std::string& relativeFolder, const std::string& localFolder) {
    // emplace leaves an existing key untouched, so the first local folder recorded for a relative
    // folder wins.
    folderMap.emplace(RelativeKey(relativeFolder, false), LocalKey(localFolder));
}

void ServerInfo::Fields::RemapFile(const std::string& relativeFolder, const std::string& localFolder) {
    std::string mapped;
    const std::string wanted = LocalKey(localFolder);
    if (FindLocalPath(relativeFolder, mapped) && mapped != wanted) {
        // Erases every entry that points at the old local folder, relativeFolder's own entry
        // included, so that MapFile then inserts. Example: {"a/"->"/x/","b/"->"/x/"} remapped for
        // "a/" to "/y/" leaves {"a/"->"/y/"}.
        for (auto it = folderMap.begin(); it != folderMap.end();)
            it = it->second == mapped ? folderMap.erase(it) : std::next(it);
    }
    MapFile(relativeFolder, localFolder);
}

bool ServerInfo::Fields::FindLocalPath(const std::string& relativeFolder, std::string& localFolder) const {
    auto it = folderMap.find(RelativeKey(relativeFolder, true));
    if (it == folderMap.end())
        return false;
    localFolder = it->second;
    return true;
}

bool ServerInfo::Fields::FindRelativePath(const std::string& localFolder, std::string& relativeFolder) const {
    const std::string key = LocalKey(localFolder);
    for (const auto& entry : folderMap) {
        if (entry.second == key) {
            relativeFolder = entry.first;
            return true;
        }
    }
    return false;
}

namespace {
uint64_t NextSessionId() {
    // Shared by all threads and starting at 1, so each call returns a different id.
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1);
}
}  // namespace

ServerInfo::ServerInfo(std::string protocol, std::string base, comm::CWebSocketServer* webSocketServer,
                       CGlimmoraServer* server)
    : id(NextSessionId()),
      protocol(std::move(protocol)),
      base(std::move(base)),
      webSocketServer(webSocketServer),
      server(server) {}

ServerInfo::~ServerInfo() {
    ReleaseLinks();
}

void ServerInfo::ReleaseLinks() {
    std::unique_ptr<base::CFileChangeWatcher> watcher;
    std::shared_ptr<IFtpBase> link;
    {
        // The pointers are only moved out under the lock. Destroying them here would hold the lock
        // while the watcher waits for a callback that takes it.
        Use use(*this);
        watcher = std::move(use->watcher);
        link = std::move(use->link);
    }
    watcher.reset();  // stops its thread (and waits for a running callback) before the link goes
    // A second call, such as the destructor after Release, finds both pointers null and does
    // nothing.
    link.reset();
}

bool ServerInfo::HasClient(int clientId) const {
    std::lock_guard<std::mutex> lock(m_clientLock);
    return std::find(m_clients.begin(), m_clients.end(), clientId) != m_clients.end();
}

bool ServerInfo::AddClient(int clientId) {
    std::lock_guard<std::mutex> lock(m_clientLock);
    if (std::find(m_clients.begin(), m_clients.end(), clientId) != m_clients.end())
        return false;
    m_clients.push_back(clientId);
    return true;
}

bool ServerInfo::EraseClient(int clientId) {
    std::lock_guard<std::mutex> lock(m_clientLock);
    auto it = std::find(m_clients.begin(), m_clients.end(), clientId);
    if (it == m_clients.end())
        return false;
    m_clients.erase(it);
    return true;
}

std::vector<int> ServerInfo::Clients() const {
    std::lock_guard<std::mutex> lock(m_clientLock);
    // Returns a copy, so the caller walks the ids without the lock.
    return m_clients;
}
