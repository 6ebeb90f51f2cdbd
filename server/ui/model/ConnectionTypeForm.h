// What the connection-type dialog shows and stores, without any window: the protocol list, which
// method and groups are on, how a record fills the fields and how the fields become a record.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "server/ConnectionTypeManager.h"

class ConnectionTypeForm {
public:
    enum class Method { kNone, kLocal, kRemote };

    struct ProtocolItem {
        const char* text;
        int code;         // the record's protocol code
        int defaultPort;  // the port its list text names
    };
    // The protocol list in the order shown.
    static const std::vector<ProtocolItem>& Protocols();
    // The list index of a protocol code; 0 for an unknown code.
    static int ProtocolIndexOf(int code);
    // The port field's number: its decimal digits, 0 for text that is no number.
    static int ParsePort(const std::string& text);

    // Filled from the site's record, or for a site without one.
    explicit ConnectionTypeForm(const std::optional<ConnectionRecord>& existing);

    // A click on one of the method's radio buttons.
    void ChooseMethod(Method method);
    // Another protocol chosen in the list: a port that held the previous protocol's default
    // takes the new one's; any other port stays as the user typed it.
    void ChooseProtocol(int index);

    Method method = Method::kNone;
    bool localEnabled = false;
    bool remoteEnabled = false;
    bool okEnabled = false;
    int protocolIndex = 0;
    int port = 0;  // the spin's position, 0..65535
    std::string localFolder;
    std::string server;
    std::string remoteFolder;
    std::string user;
    std::string password;
    bool remember = false;

    // OK: stores the choice under site in records and returns the record; nothing when no
    // method is chosen. portText is the port field's text.
    std::optional<ConnectionRecord> Commit(CConnectionTypeManager& records, const std::string& site,
                                           const std::string& portText) const;
};
