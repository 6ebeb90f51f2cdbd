// One session of the session server: the pages of one site (base and protocol, compared
// exactly), its style sheets, the folders where they live on this computer, the link to the
// site's server and the watcher of the local copies.
//
// What changes during the session's life is reached only through a Use, which holds the session
// lock for its scope:
//
//   {
//       ServerInfo::Use use(*session);
//       use->files.push_back(path);
//       use->MapFile(relativeFolder, localFolder);
//   }
//
// The pages' connection ids have a small lock of their own, held for nothing but the list
// itself, so that the server's walks under its own lock can read them (no session lock is taken
// under the server lock).
#pragma once

#include <cstdint>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/FileChangeWatcher.h"
#include "core/base/Lockable.h"
#include "server/sessions/SessionTypes.h"

namespace comm {
class CWebSocketServer;
}
class IFtpBase;
class CRemoteCache;
class CGlimmoraServer;

class ServerInfo : public base::CLockObject {
public:
    // What the session lock guards.
    struct Fields {
        std::unique_ptr<base::CFileChangeWatcher> watcher;
        std::vector<std::string> files;  // the session's style sheets, each once
        // Null unless the site is remote; shared with a transfer that runs without the lock.
        std::shared_ptr<IFtpBase> link;
        // Relative folder -> local folder, both in comparison form.
        std::map<std::string, std::string> folderMap;
        // The folder under which the session's files live on this computer ("" until the worker
        // found it), and the site's cache when the files come from its server.
        std::string localRoot;
        std::shared_ptr<CRemoteCache> cache;

        // An existing entry keeps its folder.
        void MapFile(const std::string& relativeFolder, const std::string& localFolder);
        // As MapFile, but a relative folder mapped to another local folder (its site was
        // configured anew) moves there, with every folder that shared its old place.
        void RemapFile(const std::string& relativeFolder, const std::string& localFolder);
        bool FindLocalPath(const std::string& relativeFolder, std::string& localFolder) const;
        // The first relative folder (in key order) mapped to localFolder.
        bool FindRelativePath(const std::string& localFolder, std::string& relativeFolder) const;
    };

    // One use of the session: its lock, held for the scope, and its fields.
    class Use {
    public:
        explicit Use(ServerInfo& session) : m_use(&session), m_fields(session.m_fields) {}
        Fields* operator->() const { return &m_fields; }
        Fields& operator*() const { return m_fields; }

    private:
        base::CScopedUse m_use;
        Fields& m_fields;
    };

    ServerInfo(std::string protocol, std::string base, comm::CWebSocketServer* webSocketServer,
               CGlimmoraServer* server);
    ~ServerInfo() override;

    // Stops and deletes the watcher (outside the lock, since its callback takes it), then the link.
    void Release() override { ReleaseLinks(); }
    void ReleaseLinks();

    // The pages of the session; never the local session's pseudo client.
    bool HasClient(int clientId) const;
    // False when the id was there already.
    bool AddClient(int clientId);
    // False when the id was not there.
    bool EraseClient(int clientId);
    std::vector<int> Clients() const;

    // Fixed at creation: read without a lock. The id is never given to another session of the
    // process, so views and threads name a session by it.
    const uint64_t id;
    const std::string protocol;  // "http", "https", "file", "smb" or "local"
    const std::string base;      // the site key, "Computer" for the local session
    comm::CWebSocketServer* const webSocketServer;
    CGlimmoraServer* const server;

private:
    mutable std::mutex m_clientLock;
    std::vector<int> m_clients;  // connection ids, each once
    Fields m_fields;
};

// Creates the link of a remote site for a record's protocol code (null: none).
using SessionLinkFactory = std::function<std::unique_ptr<IFtpBase>(int protocol)>;
