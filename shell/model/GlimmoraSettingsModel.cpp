/*
 * Holds the Configure dialog's working state: edited copies of the connection records beside the
 * copies taken when the dialog opened, plus the update-interval index and the two ports. The
 * dialog builds its grid from GeneralRows, GroupRow, TypeRow and ConnectionRows. It reads values
 * through GetNumber and GetText and hands edits to SetNumber and SetText, which change only the
 * model. Apply then pushes to the connection manager just the fields that differ from the opened
 * copies and tells the host of changed settings. DeleteConnection removes a record from the
 * manager and the model at once and saves.
 */
#include "shell/model/GlimmoraSettingsModel.h"

#include <algorithm>

namespace {

// Targets from kType onward in the enum are fields of a connection record, so edits to them need a
// record; the earlier targets are general settings.
bool IsConnectionTarget(_PROPERTY_INFO::Target target) {
    return target >= _PROPERTY_INFO::kType;
}

// Returns the first record with exactly that name, or null; the pointer points into the vector and
// lasts only until that vector changes.
const ConnectionRecord* FindIn(const std::vector<ConnectionRecord>& records, const std::string& name) {
    auto found = std::find_if(records.begin(), records.end(),
                              [&](const ConnectionRecord& record) { return record.name == name; });
    return found == records.end() ? nullptr : &*found;
}

// The fields the dialog edits that differ between opened and edited, copied into current.
void CopyChangedFields(const ConnectionRecord& opened, const ConnectionRecord& edited,
                       ConnectionRecord& current) {
    // Each of the five fields is compared on its own, so a field the user left alone keeps
    // whatever value current already holds; fields outside these five, such as the name, are never
    // copied.
    if (edited.type != opened.type)
        current.type = edited.type;
    if (edited.ftp_server != opened.ftp_server)
        current.ftp_server = edited.ftp_server;
    if (edited.port != opened.port)
        current.port = edited.port;
    if (edited.protocol != opened.protocol)
        current.protocol = edited.protocol;
    if (edited.base_dir != opened.base_dir)
        current.base_dir = edited.base_dir;
}

}  // namespace

const std::vector<CGlimmoraSettingsModel::Interval>& CGlimmoraSettingsModel::Intervals() {
    // Built once on first call. Days ascend through the table, which IntervalIndexFor relies on,
    // and an entry's position is the index the grid stores.
    static const std::vector<Interval> intervals = {
        {"Never", -1},           {"Every Session", 0},    {"Every Day", 1},
        {"Every Second Day", 2}, {"Every Fourth Day", 4}, {"Every Week", 7},
        {"Every 2 Weeks", 14},   {"Every 3 Weeks", 21},   {"Every Month", 28}};
    return intervals;
}

const std::vector<std::string>& CGlimmoraSettingsModel::ConnectionTypeOptions() {
    static const std::vector<std::string> options = {"None", "Local", "Ftp"};
    return options;
}

const std::vector<std::string>& CGlimmoraSettingsModel::ProtocolOptions() {
    static const std::vector<std::string> options = {
        "FTP - File Transfer Protocol (Port 21)", "FTPS - FTP over Implict TLS/SSL (Port 21)",
        "FTPS - FTP over Explict TLS/SSL (Port 21)", "SFTP - SSH File Transfer Protocol (Port 22)"};
    return options;
}

int CGlimmoraSettingsModel::IntervalIndexFor(int32_t days) {
    // Scans the whole table and keeps the last entry whose days are not above the argument. For 10
    // days the entries up to 7 qualify, giving index 5, Every Week. For a value below -1 nothing
    // qualifies, and index 0, Never, stays.
    int index = 0;
    const auto& intervals = Intervals();
    for (size_t i = 0; i < intervals.size(); ++i)
        if (intervals[i].days <= days)
            index = static_cast<int>(i);
    return index;
}

// m_opened is copied from m_records, which works only because m_records is declared before it; the
// interval is held as a table index, not in days.
CGlimmoraSettingsModel::CGlimmoraSettingsModel(ISettingsHost& host, CConnectionTypeManager& connections)
    : m_host(host),
      m_connections(connections),
      m_records(connections.GetConnections()),
      m_opened(m_records),
      m_intervalIndex(IntervalIndexFor(host.GetUpdateInterval())),
      m_sessionPort(host.GetSessionPort()),
      m_resourcePort(host.GetResourcePort()) {}

std::vector<_PROPERTY_INFO> CGlimmoraSettingsModel::GeneralRows() const {
    using P = _PROPERTY_INFO;
    // General rows carry an empty record name, which CanDelete uses to keep them from being
    // deleted.
    return {{P::kGeneral, "", P::kOption, P::kUpdateInterval, "Update Check", "When to check for updates"},
            {P::kGeneral, "", P::kUnsigned, P::kSessionPort, "Incoming Connection Port",
             "Port to listen on for new Glimmora Sessions"},
            {P::kGeneral, "", P::kUnsigned, P::kResourcePort, "HTTP Resource Port",
             "Port to listen on for new HTTP requests to retrieve the glimmora.js"}};
}

_PROPERTY_INFO CGlimmoraSettingsModel::GroupRow(const ConnectionRecord& record) const {
    // A group row has no kind or target, so GetNumber answers 0 for it and both SetNumber and
    // SetText refuse it.
    return {_PROPERTY_INFO::kServerGroup, record.name, _PROPERTY_INFO::kNone, _PROPERTY_INFO::kNoTarget,
            "Server: " + record.name,     ""};
}

_PROPERTY_INFO CGlimmoraSettingsModel::TypeRow(const ConnectionRecord& record) const {
    return {_PROPERTY_INFO::kConnectionType,
            record.name,
            _PROPERTY_INFO::kOption,
            _PROPERTY_INFO::kType,
            "Connection Type",
            "Method of connecting to the source css documents"};
}

std::vector<_PROPERTY_INFO> CGlimmoraSettingsModel::ConnectionRows(const std::string& record, int type) {
    using P = _PROPERTY_INFO;
    // The Ftp rows read and write ftp_server, port, protocol and base_dir; the Local row shares
    // base_dir with the Ftp remote path, and any other type value, None included, gets no rows.
    if (type == ConnectionRecord::kFtp)
        return {
            {P::kConnectionField, record, P::kText, P::kFtpServer, "FTP Server", "Name of the FTP Server"},
            {P::kConnectionField, record, P::kInt, P::kPort, "FTP Port", "FTP Server connection Port"},
            {P::kConnectionField, record, P::kOption, P::kProtocol, "Protocol Type",
             "Server Connection Protocol"},
            {P::kConnectionField, record, P::kText, P::kRemoteFolder, "Remote Path", "Remote server Path"}};
    if (type == ConnectionRecord::kLocal)
        return {{P::kConnectionField, record, P::kText, P::kLocalFolder, "Local Path",
                 "Locate the server root on your filesystem"}};
    return {};
}

bool CGlimmoraSettingsModel::CanDelete(const _PROPERTY_INFO* info) {
    // True for group, type and field rows of a named record; false for null, for general rows and
    // for any row without a record name.
    return info && info->role != _PROPERTY_INFO::kGeneral && !info->record.empty();
}

ConnectionRecord* CGlimmoraSettingsModel::FindRecord(const std::string& name) {
    // m_records is not const here, so casting away the const that FindIn adds is allowed.
    return const_cast<ConnectionRecord*>(FindIn(m_records, name));
}

const ConnectionRecord* CGlimmoraSettingsModel::FindRecord(const std::string& name) const {
    return FindIn(m_records, name);
}

std::string CGlimmoraSettingsModel::GetText(const _PROPERTY_INFO& info) const {
    const ConnectionRecord* record = FindRecord(info.record);
    // Text fields come straight from the record and are empty when the row's record is gone. Every
    // other target, options included, shows as the decimal of GetNumber, so a group row shows 0.
    switch (info.target) {
        case _PROPERTY_INFO::kFtpServer:
            return record ? record->ftp_server : "";
        case _PROPERTY_INFO::kRemoteFolder:
        case _PROPERTY_INFO::kLocalFolder:
            return record ? record->base_dir : "";
        default:
            return std::to_string(GetNumber(info));
    }
}

long long CGlimmoraSettingsModel::GetNumber(const _PROPERTY_INFO& info) const {
    const ConnectionRecord* record = FindRecord(info.record);
    // General targets ignore record; record targets answer 0 when the named record no longer
    // exists.
    switch (info.target) {
        case _PROPERTY_INFO::kUpdateInterval:
            return m_intervalIndex;
        case _PROPERTY_INFO::kSessionPort:
            return m_sessionPort;
        case _PROPERTY_INFO::kResourcePort:
            return m_resourcePort;
        case _PROPERTY_INFO::kType:
            return record ? record->type : 0;
        case _PROPERTY_INFO::kPort:
            return record ? record->port : 0;
        case _PROPERTY_INFO::kProtocol:
            return record ? record->protocol : 0;
        default:
            return 0;
    }
}

bool CGlimmoraSettingsModel::SetNumber(const _PROPERTY_INFO& info, long long value) {
    // Accepts 0 to size-1 of a list: 0 to 2 for connection types, 0 to 3 for protocols.
    const auto inList = [value](const std::vector<std::string>& list) {
        return value >= 0 && value < static_cast<long long>(list.size());
    };
    ConnectionRecord* record = FindRecord(info.record);
    // After this check every record target below has a non-null record; general targets never use
    // it.
    if (IsConnectionTarget(info.target) && !record)
        return false;
    switch (info.target) {
        case _PROPERTY_INFO::kUpdateInterval:
            // The interval is kept as a table index from 0 to 8, and Apply turns it into days.
            if (value < 0 || value >= static_cast<long long>(Intervals().size()))
                return false;
            m_intervalIndex = static_cast<int>(value);
            return true;
        case _PROPERTY_INFO::kSessionPort:
        case _PROPERTY_INFO::kResourcePort:
            if (!IsValidPort(value))
                return false;
            (info.target == _PROPERTY_INFO::kSessionPort ? m_sessionPort : m_resourcePort) =
                static_cast<int>(value);
            return true;
        case _PROPERTY_INFO::kType: {
            if (!inList(ConnectionTypeOptions()))
                return false;
            // The type's rows show the record as the dialog opened with it.
            if (const ConnectionRecord* opened = FindIn(m_opened, record->name))
                *record = *opened;
            // The whole record, name included, is first reset from its opened copy and then given
            // the new type. Switching Ftp to Local and back therefore drops Ftp edits made before
            // the switch. Without an opened copy only the type changes.
            record->type = static_cast<int>(value);
            return true;
        }
        case _PROPERTY_INFO::kPort:
            if (!IsValidPort(value))
                return false;
            record->port = static_cast<int>(value);
            return true;
        case _PROPERTY_INFO::kProtocol:
            if (!inList(ProtocolOptions()))
                return false;
            record->protocol = static_cast<int>(value);
            return true;
        default:
            return false;
    }
}

bool CGlimmoraSettingsModel::SetText(const _PROPERTY_INFO& info, const std::string& text) {
    ConnectionRecord* record = FindRecord(info.record);
    // Without a record of the row's name no text is taken; targets other than the three text
    // fields are refused.
    if (!record)
        return false;
    switch (info.target) {
        case _PROPERTY_INFO::kFtpServer:
            record->ftp_server = text;
            return true;
        case _PROPERTY_INFO::kRemoteFolder:
        case _PROPERTY_INFO::kLocalFolder:
            record->base_dir = text;
            return true;
        default:
            return false;
    }
}

void CGlimmoraSettingsModel::Apply() {
    {
        // One lock for all records, so that no other change falls between reading and writing.
        base::CScopedLock lock(&m_connections);
        // Only records that have an opened copy and differ from it are written. For those, the
        // manager's current record is read again so that changes made elsewhere since the dialog
        // opened survive. For example, the user changes port 21 to 2121 while ftp_server changed
        // elsewhere; current keeps the new server and gets port 2121.
        for (const ConnectionRecord& edited : m_records) {
            const ConnectionRecord* opened = FindIn(m_opened, edited.name);
            if (!opened || edited == *opened)
                continue;
            std::optional<ConnectionRecord> current = m_connections.FindConnection(edited.name);
            if (!current)
                continue;  // removed elsewhere meanwhile
            CopyChangedFields(*opened, edited, *current);
            m_connections.UpdateConnection(*current);
        }
    }
    // The lock is released before the host is told. The interval is always written, as days from
    // the table (index 5 writes 7). Ports are written only when they differ from the host's, and
    // the session server restarts only if it is listening.
    m_host.SetUpdateInterval(Intervals()[m_intervalIndex].days);
    if (m_sessionPort != m_host.GetSessionPort()) {
        m_host.SetSessionPort(m_sessionPort);
        if (m_host.IsSessionListening())
            m_host.RestartSession();
    }
    if (m_resourcePort != m_host.GetResourcePort())
        m_host.MoveResourceServer(m_resourcePort);
}

std::string CGlimmoraSettingsModel::DeleteText(const std::string& record) {
    return "You are about to delete a connection to the server:\n\n" + record +
           "\n\n\nThis can not be undone.\n\nAre you sure you wish to delete the connection?";
}

bool CGlimmoraSettingsModel::DeleteConnection(const _PROPERTY_INFO& info, const ConfirmDelete& confirm) {
    constexpr int kYes = 6;
    // Rows CanDelete rejects and records no longer in the model are refused before the user is
    // asked anything.
    if (!CanDelete(&info) || !FindRecord(info.record))
        return false;
    // Only the low 16 bits of the answer are compared with 6.
    if ((confirm(DeleteText(info.record)) & 0xFFFF) != kYes)
        return false;
    // The manager must report exactly one removal; otherwise the model's list is left as it was.
    if (m_connections.RemoveConnection(info.record) != 1)
        return false;
    const std::string name = info.record;  // info may belong to the removed rows
    // Only the edited copies lose the record; m_opened keeps its copy, which Apply no longer
    // reaches because it walks m_records.
    m_records.erase(std::remove_if(m_records.begin(), m_records.end(),
                                   [&](const ConnectionRecord& record) { return record.name == name; }),
                    m_records.end());
    // Saves at once rather than waiting for Apply.
    m_host.SaveSettings();
    return true;
}
