// The per-site connection records: how each configured site is reached, through a local folder
// or a remote server spoken to by FTP, FTPS or SFTP. The manager is shared between threads; it
// hands out copies of its records and takes every change through its setters, so no caller ever
// holds a record that another thread could remove. It also keeps the user's answers on which
// folders pages opened from files may use.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/Lockable.h"

struct ConnectionRecord {
    enum Type { kNone = 0, kLocal = 1, kFtp = 2 };
    enum Protocol {
        kProtocolFtp = 0,
        kProtocolFtpsImplicit = 1,
        kProtocolFtpsExplicit = 2,
        kProtocolSftp = 3
    };

    std::string name;  // the site key: lower case, trimmed
    int type = kNone;
    std::string ftp_server;
    std::string ftp_username;
    std::string ftp_password;  // plain text in memory only
    int protocol = kProtocolFtp;
    int port = 0;           // 0 or less: the protocol's default port
    bool remember = false;  // the account is written to the settings file
    std::string base_dir;   // local folder ending in '/', or remote folder ending in '/'

    bool operator==(const ConnectionRecord& other) const;
    bool operator!=(const ConnectionRecord& other) const { return !(*this == other); }
};

class CConnectionTypeManager : public base::CLockable {
public:
    CConnectionTypeManager() = default;
    ~CConnectionTypeManager() override;

    // Site names are compared after lower-casing and trimming white space at both ends.
    static std::string NormalizeName(const std::string& site);
    // A local folder gets one final '/', a remote folder '/' separators and one final '/';
    // an empty folder stays empty.
    static std::string NormalizeLocalFolder(const std::string& folder);
    static std::string NormalizeRemoteFolder(const std::string& folder);

    std::optional<ConnectionRecord> FindConnection(const std::string& site) const;
    // 1 when the site's record was removed, 0 when there was none.
    int RemoveConnection(const std::string& site);

    // Find or create the site's record and make it a local folder; the account fields stay.
    ConnectionRecord SetLocalConnection(const std::string& site, const std::string& folder);
    // Find or create the site's record and make it a remote server.
    ConnectionRecord SetFtpConnection(const std::string& site, const std::string& folder,
                                      const std::string& server, const std::string& user,
                                      const std::string& password, int port, int protocol, bool remember);
    // Stores the account typed at a login prompt. False when the site has no record.
    bool SetAccount(const std::string& site, const std::string& user, const std::string& password,
                    bool remember);
    // Writes what the settings dialog edits (type, server, port, protocol, folder) into the
    // record named record.name; the account stays. False when there is no such record.
    bool UpdateConnection(const ConnectionRecord& record);

    // Copies of every record, in order of creation.
    std::vector<ConnectionRecord> GetConnections() const;
    void ClearConnections();

    // What the user answered when pages opened from files asked to use their folder, by the
    // pages' site key ("file:///home/u/site", compared exactly). Kept apart from the records.
    enum class FolderAccess { kUnasked, kAllowed, kRefused };
    FolderAccess GetFolderAccess(const std::string& fileBase) const;
    void SetFolderAccess(const std::string& fileBase, bool allowed);
    // Every answer (site key, allowed), in the order first given.
    std::vector<std::pair<std::string, bool>> GetFolderAccessList() const;

private:
    ConnectionRecord& FindOrCreate(const std::string& name);
    ConnectionRecord* Find(const std::string& name);

    std::vector<ConnectionRecord> m_records;                   // in order of creation; names are unique
    std::vector<std::pair<std::string, bool>> m_folderAccess;  // site keys are unique
};
