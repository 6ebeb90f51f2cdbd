/*
 * Keeps each session's map from folders as pages name them to folders on this computer. Both sides
 * pass through NormalizePath. A stored key loses one leading slash, while a lookup key loses every
 * leading slash. For example, a folder stored as "/css" becomes "css", and a lookup for "css" or
 * "/css" reaches it. The reverse lookup scans the map for the first entry whose local folder
 * matches. Destroying a session releases its watcher before its link.
 */
#include "core/base/PathHelpers.h"
#include "core/remote/FtpBase.h"
#include "server/GlimmoraServer.h"

namespace {

// everyLeadingSlash is true for lookups and false for storing. A normalized key that still begins
// with "//" keeps one slash when stored, but has none when looked up.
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

CGlimmoraServer::ServerInfo::ServerInfo(std::string protocol, std::string base, CGlimmoraServer* server)
    : protocol(std::move(protocol)),
      base(std::move(base)),
      webSocketServer(server ? &server->GetWebSocketServer() : nullptr),
      server(server) {}

// ReleaseLinks runs on destruction, so the watcher and the link go in the same order there as on
// an explicit release.
CGlimmoraServer::ServerInfo::~ServerInfo() {
    ReleaseLinks();
}

void CGlimmoraServer::ServerInfo::ReleaseLinks() {
    // The watcher goes before the link.
    watcher.reset();  // stops its thread (and waits for a running callback) before the link goes
    link.reset();
}

void CGlimmoraServer::ServerInfo::MapFile(const std::string& relativeFolder, const std::string& localFolder) {
    folderMap.emplace(RelativeKey(relativeFolder, false), LocalKey(localFolder));
}

bool CGlimmoraServer::ServerInfo::FindLocalPath(const std::string& relativeFolder,
                                                std::string& localFolder) const {
    auto it = folderMap.find(RelativeKey(relativeFolder, true));
    if (it == folderMap.end())
        return false;
    localFolder = it->second;
    return true;
}

bool CGlimmoraServer::ServerInfo::FindRelativePath(const std::string& localFolder,
                                                   std::string& relativeFolder) const {
    const std::string key = LocalKey(localFolder);
    // A linear scan that stops at the first entry with the given local folder. When several
    // relative folders share that folder, the one returned depends on map order.
    for (const auto& entry : folderMap) {
        if (entry.second == key) {
            relativeFolder = entry.first;
            return true;
        }
    }
    return false;
}
