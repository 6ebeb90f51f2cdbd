/*
 * Keeps the per-site connection records and the folder-access answers in two vectors, guarded by
 * the manager's own lock. Public methods first normalize the site name, which needs no shared
 * state, then take the lock and use the private Find and FindOrCreate. Those two take no lock and
 * return references into m_records. Callers only receive copies, made before the lock is released,
 * so no reference into the vector escapes.
 */
#include "server/ConnectionTypeManager.h"

#include <algorithm>

#include "core/base/StringHelpers.h"

namespace {

constexpr const char* kNameBlanks = " \t\r\n\v\f";

// "a/b" gives "a/b/", "a/b/" stays as it is, and "" stays empty, so an unset folder is not turned
// into the root.
std::string WithFinalSeparator(std::string folder) {
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

}  // namespace

// Every field, the password included, takes part in the comparison.
bool ConnectionRecord::operator==(const ConnectionRecord& other) const {
    return name == other.name && type == other.type && ftp_server == other.ftp_server &&
           ftp_username == other.ftp_username && ftp_password == other.ftp_password &&
           protocol == other.protocol && port == other.port && remember == other.remember &&
           base_dir == other.base_dir;
}

// Takes the lock so the clearing waits for any holder still inside a method.
CConnectionTypeManager::~CConnectionTypeManager() {
    ClearConnections();
}

// "  Example.COM\n" gives "example.com"; only the two ends are trimmed, so inner blanks are kept.
std::string CConnectionTypeManager::NormalizeName(const std::string& site) {
    std::string name = site;
    base::ToLower(name);
    base::Trim(name, kNameBlanks);
    return name;
}

std::string CConnectionTypeManager::NormalizeLocalFolder(const std::string& folder) {
    return WithFinalSeparator(folder);
}

std::string CConnectionTypeManager::NormalizeRemoteFolder(const std::string& folder) {
    std::string remote = folder;
    // Backslashes become '/' first: "dir\sub" gives "dir/sub/".
    std::replace(remote.begin(), remote.end(), '\\', '/');
    return WithFinalSeparator(remote);
}

// Takes no lock, so the caller must hold it. A linear scan; names are unique, so the first match
// is the only one.
ConnectionRecord* CConnectionTypeManager::Find(const std::string& name) {
    for (ConnectionRecord& record : m_records)
        if (record.name == name)
            return &record;
    return nullptr;
}

// The push_back may reallocate, which invalidates any reference taken earlier. Each caller uses
// only the returned reference and copies the record before unlocking.
ConnectionRecord& CConnectionTypeManager::FindOrCreate(const std::string& name) {
    if (ConnectionRecord* record = Find(name))
        return *record;
    ConnectionRecord created;
    created.name = name;
    m_records.push_back(created);
    return m_records.back();
}

// The name is normalized outside the lock, since NormalizeName touches no member.
std::optional<ConnectionRecord> CConnectionTypeManager::FindConnection(const std::string& site) const {
    const std::string name = NormalizeName(site);
    base::CScopedLock lock(this);
    for (const ConnectionRecord& record : m_records)
        if (record.name == name)
            return record;
    return std::nullopt;
}

int CConnectionTypeManager::RemoveConnection(const std::string& site) {
    const std::string name = NormalizeName(site);
    base::CScopedLock lock(this);
    // Names are unique, so removing the first match removes the site's only record.
    auto found = std::find_if(m_records.begin(), m_records.end(),
                              [&](const ConnectionRecord& record) { return record.name == name; });
    if (found == m_records.end())
        return 0;
    m_records.erase(found);
    return 1;
}

ConnectionRecord CConnectionTypeManager::SetLocalConnection(const std::string& site,
                                                            const std::string& folder) {
    const std::string name = NormalizeName(site);
    base::CScopedLock lock(this);
    ConnectionRecord& record = FindOrCreate(name);
    record.base_dir = NormalizeLocalFolder(folder);
    record.type = ConnectionRecord::kLocal;
    // Protocol, port and remember are reset, so a record that was remote no longer asks to keep
    // its account.
    record.protocol = 0;
    record.port = 0;
    record.remember = false;
    // Returns a copy made while the lock is still held.
    return record;
}

ConnectionRecord CConnectionTypeManager::SetFtpConnection(const std::string& site, const std::string& folder,
                                                          const std::string& server, const std::string& user,
                                                          const std::string& password, int port, int protocol,
                                                          bool remember) {
    const std::string name = NormalizeName(site);
    base::CScopedLock lock(this);
    ConnectionRecord& record = FindOrCreate(name);
    record.base_dir = NormalizeRemoteFolder(folder);
    record.type = ConnectionRecord::kFtp;
    record.ftp_server = server;
    record.ftp_username = user;
    record.ftp_password = password;
    record.port = port;
    record.protocol = protocol;
    record.remember = remember;
    return record;
}

bool CConnectionTypeManager::SetAccount(const std::string& site, const std::string& user,
                                        const std::string& password, bool remember) {
    const std::string name = NormalizeName(site);
    base::CScopedLock lock(this);
    // Unlike the Set*Connection methods, no record is created here.
    ConnectionRecord* record = Find(name);
    if (!record)
        return false;
    record->ftp_username = user;
    record->ftp_password = password;
    record->remember = remember;
    return true;
}

// The account and remember are left as they are. The folder is normalized by the new type, and a
// type that is neither local nor remote keeps the folder exactly as given.
bool CConnectionTypeManager::UpdateConnection(const ConnectionRecord& changed) {
    const std::string name = NormalizeName(changed.name);
    base::CScopedLock lock(this);
    ConnectionRecord* record = Find(name);
    if (!record)
        return false;
    record->type = changed.type;
    record->ftp_server = changed.ftp_server;
    record->port = changed.port;
    record->protocol = changed.protocol;
    if (changed.type == ConnectionRecord::kLocal)
        record->base_dir = NormalizeLocalFolder(changed.base_dir);
    else if (changed.type == ConnectionRecord::kFtp)
        record->base_dir = NormalizeRemoteFolder(changed.base_dir);
    else
        record->base_dir = changed.base_dir;
    return true;
}

std::vector<ConnectionRecord> CConnectionTypeManager::GetConnections() const {
    base::CScopedLock lock(this);
    // A copy of the whole vector, made under the lock.
    return m_records;
}

void CConnectionTypeManager::ClearConnections() {
    base::CScopedLock lock(this);
    m_records.clear();
}

CConnectionTypeManager::FolderAccess CConnectionTypeManager::GetFolderAccess(
    const std::string& fileBase) const {
    base::CScopedLock lock(this);
    // The key is compared exactly, without the name normalization used for records.
    for (const auto& entry : m_folderAccess)
        if (entry.first == fileBase)
            return entry.second ? FolderAccess::kAllowed : FolderAccess::kRefused;
    return FolderAccess::kUnasked;
}

void CConnectionTypeManager::SetFolderAccess(const std::string& fileBase, bool allowed) {
    base::CScopedLock lock(this);
    // An existing answer is overwritten in place, so the order of first answers is kept.
    for (auto& entry : m_folderAccess)
        if (entry.first == fileBase) {
            entry.second = allowed;
            return;
        }
    m_folderAccess.emplace_back(fileBase, allowed);
}

std::vector<std::pair<std::string, bool>> CConnectionTypeManager::GetFolderAccessList() const {
    base::CScopedLock lock(this);
    return m_folderAccess;
}
