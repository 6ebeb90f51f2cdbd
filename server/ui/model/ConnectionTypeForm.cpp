/*
 * Keeps the connection-type dialog's state as plain fields and turns it to and from a
 * ConnectionRecord. The constructor fills the fields from a site's record, ChooseMethod and
 * ChooseProtocol change them as the user clicks, and Commit stores the result through
 * CConnectionTypeManager. protocolIndex indexes the static protocol list, so every use of it is
 * range-checked first.
 */
#include "server/ui/model/ConnectionTypeForm.h"

#include <charconv>

const std::vector<ConnectionTypeForm::ProtocolItem>& ConnectionTypeForm::Protocols() {
    // A function-local static is built on the first call and shared after it; its order is the
    // order protocolIndex counts in.
    static const std::vector<ProtocolItem> items = {
        {"FTP - File Transfer Protocol (Port 21)", ConnectionRecord::kProtocolFtp, 21},
        {"FTPS - FTP over Explict TLS/SSL (Port 21)", ConnectionRecord::kProtocolFtpsExplicit, 21},
        {"FTPS - FTP over Implict TLS/SSL (Port 21)", ConnectionRecord::kProtocolFtpsImplicit, 21},
        {"SFTP - SSH File Transfer Protocol (Port 22)", ConnectionRecord::kProtocolSftp, 22},
    };
    return items;
}

int ConnectionTypeForm::ProtocolIndexOf(int code) {
    const std::vector<ProtocolItem>& items = Protocols();
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].code == code)
            return static_cast<int>(i);
    // An unknown code selects the first entry rather than leaving the list without a selection.
    return 0;
}

int ConnectionTypeForm::ParsePort(const std::string& text) {
    size_t start = 0;
    // std::from_chars accepts no leading whitespace, so spaces and tabs are skipped here first.
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t'))
        ++start;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), value);
    (void)end;
    // Trailing text is ignored, so "21x" gives 21; "-5", "0" and a value too large for int all
    // give 0.
    return error == std::errc() && value > 0 ? value : 0;
}

ConnectionTypeForm::ConnectionTypeForm(const std::optional<ConnectionRecord>& existing) {
    if (existing && existing->type == ConnectionRecord::kLocal) {
        ChooseMethod(Method::kLocal);
        localFolder = existing->base_dir;
        return;
    }
    if (existing && existing->type == ConnectionRecord::kFtp) {
        ChooseMethod(Method::kRemote);
        remember = existing->remember;
        protocolIndex = ProtocolIndexOf(existing->protocol);
        // Only the low 16 bits are kept, so the spin's range holds: 65537 becomes 1.
        port = existing->port & 0xFFFF;
        server = existing->ftp_server;
        remoteFolder = existing->base_dir;
        user = existing->ftp_username;
        password = existing->ftp_password;
        return;
    }
    // Only a site without a record gets 21, the first entry's port; a record of another type
    // leaves method kNone and port 0.
    if (!existing)
        port = 21;
}

void ConnectionTypeForm::ChooseMethod(Method chosen) {
    method = chosen;
    localEnabled = chosen == Method::kLocal;
    remoteEnabled = chosen == Method::kRemote;
    okEnabled = chosen != Method::kNone;
}

void ConnectionTypeForm::ChooseProtocol(int index) {
    const std::vector<ProtocolItem>& items = Protocols();
    if (index < 0 || index >= static_cast<int>(items.size()))
        return;
    // With port 21 and FTP chosen, picking SFTP moves the port to 22; a typed 2121 stays.
    if (protocolIndex >= 0 && protocolIndex < static_cast<int>(items.size()) &&
        port == items[static_cast<size_t>(protocolIndex)].defaultPort)
        port = items[static_cast<size_t>(index)].defaultPort;
    protocolIndex = index;
}

std::optional<ConnectionRecord> ConnectionTypeForm::Commit(CConnectionTypeManager& records,
                                                           const std::string& site,
                                                           const std::string& portText) const {
    if (method == Method::kLocal)
        return records.SetLocalConnection(site, localFolder);
    if (method == Method::kRemote) {
        const int index =
            protocolIndex >= 0 && protocolIndex < static_cast<int>(Protocols().size()) ? protocolIndex : 0;
        // The port comes from portText, what the field shows, not from the port member.
        return records.SetFtpConnection(site, remoteFolder, server, user, password, ParsePort(portText),
                                        Protocols()[static_cast<size_t>(index)].code, remember);
    }
    return std::nullopt;
}
