/*
 * Moves connection records and folder-access answers between the settings file's
 * "connection_manager" section and a CConnectionTypeManager. Records use keys built as
 * "connection.<i>.<field>" and answers use keys built as "file_folder.<j>.<field>". Saving clears
 * the whole section first and writes indices 0..n-1 in the manager's order, which matches the way
 * loading reads them. Loading stops early at the first gap, so indices must stay contiguous.
 * Loading only adds or updates through the manager's setters, which normalize names and folders.
 */
#include "server/ConnectionRecordSettings.h"

#include <iterator>
#include <string>
#include <vector>

#include "core/base/Settings.h"
#include "server/ConnectionTypeManager.h"

namespace {

constexpr const char* kSection = "connection_manager";
constexpr int kDefaultFtpPort = 21;

// Protocol names in the file, by protocol code.
const char* const kProtocolNames[] = {"ftp", "ftp-implict-ssl", "ftp-explict-ssl", "ftp-ssh"};

// "ftp-ssl" is read as implicit FTPS. Any other name is looked up by index: "ftp-explict-ssl"
// gives 2 and "ftp-ssh" gives 3. An unknown or empty name falls back to plain FTP.
int ProtocolFromName(const std::string& name) {
    if (name == "ftp-ssl")
        return ConnectionRecord::kProtocolFtpsImplicit;
    for (int code = 0; code < static_cast<int>(std::size(kProtocolNames)); ++code)
        if (name == kProtocolNames[code])
            return code;
    return ConnectionRecord::kProtocolFtp;
}

// Key(3, "server") gives "connection.3.server".
std::string Key(int index, const char* field) {
    return "connection." + std::to_string(index) + "." + field;
}

constexpr const char* kFolderCount = "file_folder.count";

// FolderKey(0, "allowed") gives "file_folder.0.allowed".
std::string FolderKey(int index, const char* field) {
    return "file_folder." + std::to_string(index) + "." + field;
}

}  // namespace

void LoadConnectionRecords(CSettings& settings, CConnectionTypeManager& manager,
                           std::vector<std::string>* replaced) {
    CSettingsSection* section = settings.GetSection(kSection);
    // A missing count reads as 0, so no record is loaded.
    const int count = settings.GetLong(section, "count", 0);
    for (int i = 0; i < count; ++i) {
        const std::string name = settings.GetString(section, Key(i, "server").c_str(), "");
        // An empty name ends loading, even when count claims more records.
        if (name.empty())
            break;
        const std::string type = settings.GetString(section, Key(i, "type").c_str(), "");
        const std::string folder = settings.GetString(section, Key(i, "base_dir").c_str(), "");
        if (type == "ftp") {
            // When no server address is stored, the record's name is used as the address.
            const std::string server = settings.GetString(section, Key(i, "ftp_server").c_str(), name);
            const std::string user = settings.GetString(section, Key(i, "ftp_username").c_str(), "");
            const std::string password = settings.GetString(section, Key(i, "ftp_password").c_str(), "");
            const int protocol =
                ProtocolFromName(settings.GetString(section, Key(i, "ftp_protocol").c_str(), "ftp"));
            // A missing port reads as 21.
            int port = settings.GetLong(section, Key(i, "ftp_port").c_str(), kDefaultFtpPort);
            if (port < 0 || port > 65535) {
                // Never handed to a connect, which would reach another port.
                if (replaced)
                    replaced->push_back("the port " + std::to_string(port) + " of the connection to \"" +
                                        name +
                                        "\" is not a port (1 to 65535); the protocol's default port is used");
                // 0 makes the record use its protocol's default port.
                port = 0;
            }
            // remember is derived from the stored password: only remembered accounts have a
            // password written, so a non-empty one means the account was remembered.
            manager.SetFtpConnection(name, folder, server, user, password, port, protocol, !password.empty());
        } else if (type == "local") {
            // Records of any other type are not added.
            manager.SetLocalConnection(name, folder);
        }
    }
    const int folders = settings.GetLong(section, kFolderCount, 0);
    for (int j = 0; j < folders; ++j) {
        const std::string fileBase = settings.GetString(section, FolderKey(j, "base").c_str(), "");
        if (fileBase.empty())
            break;
        // A missing flag reads as 0, so the answer is a refusal.
        manager.SetFolderAccess(fileBase, settings.GetLong(section, FolderKey(j, "allowed").c_str(), 0) != 0);
    }
}

void SaveConnectionRecords(CSettings& settings, const CConnectionTypeManager& manager) {
    CSettingsSection* section = settings.GetSection(kSection);
    // Clearing first removes the keys of deleted records and of fields the new records no longer
    // have, such as an account that is no longer remembered.
    settings.ClearSection(section);
    const std::vector<ConnectionRecord> records = manager.GetConnections();
    settings.SetLong(section, "count", static_cast<int32_t>(records.size()));
    for (int i = 0; i < static_cast<int>(records.size()); ++i) {
        const ConnectionRecord& record = records[static_cast<size_t>(i)];
        settings.SetString(section, Key(i, "server").c_str(), record.name);
        // Local records get no port or protocol keys.
        if (record.type == ConnectionRecord::kLocal) {
            settings.SetString(section, Key(i, "type").c_str(), "local");
            settings.SetString(section, Key(i, "base_dir").c_str(), record.base_dir);
        } else if (record.type == ConnectionRecord::kFtp) {
            settings.SetString(section, Key(i, "type").c_str(), "ftp");
            settings.SetString(section, Key(i, "base_dir").c_str(), record.base_dir);
            settings.SetLong(section, Key(i, "ftp_port").c_str(), record.port);
            settings.SetString(section, Key(i, "ftp_server").c_str(), record.ftp_server);
            // An out-of-range protocol writes no key, so loading reads the default "ftp".
            if (record.protocol >= 0 && record.protocol < static_cast<int>(std::size(kProtocolNames)))
                settings.SetString(section, Key(i, "ftp_protocol").c_str(), kProtocolNames[record.protocol]);
            // Without remember no account keys are written, so loading reads an empty password and
            // the record comes back with remember false.
            if (record.remember) {
                settings.SetString(section, Key(i, "ftp_username").c_str(), record.ftp_username, true);
                settings.SetString(section, Key(i, "ftp_password").c_str(), record.ftp_password, true);
            }
        }
    }
    const std::vector<std::pair<std::string, bool>> folders = manager.GetFolderAccessList();
    // With no answers the folder count is not written, and loading reads its default of 0.
    if (folders.empty())
        return;
    settings.SetLong(section, kFolderCount, static_cast<int32_t>(folders.size()));
    for (int j = 0; j < static_cast<int>(folders.size()); ++j) {
        const auto& folder = folders[static_cast<size_t>(j)];
        settings.SetString(section, FolderKey(j, "base").c_str(), folder.first);
        settings.SetLong(section, FolderKey(j, "allowed").c_str(), folder.second ? 1 : 0);
    }
}
