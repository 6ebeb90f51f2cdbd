// What the "Configure" dialog edits and decides, without windows: the general settings (update
// interval, the two ports) and each connection record's rows, which rows a connection type
// shows, what OK writes and restarts, and the deletion of a record. The dialog shows the rows
// this model lists and hands every edit back to it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "server/ConnectionTypeManager.h"

// The running program as the dialog sees it; the application implements it.
class ISettingsHost {
public:
    virtual ~ISettingsHost() = default;
    virtual int GetSessionPort() const = 0;
    virtual void SetSessionPort(int port) = 0;
    virtual bool IsSessionListening() const = 0;
    // Restarts the session server (on the port it holds).
    virtual void RestartSession() = 0;
    virtual int GetResourcePort() const = 0;
    // Stops the HTTP resource server and starts it on port.
    virtual void MoveResourceServer(int port) = 0;
    // Days between update checks; -1 never, 0 every session.
    virtual int32_t GetUpdateInterval() const = 0;
    virtual void SetUpdateInterval(int32_t days) = 0;
    virtual void SaveSettings() = 0;
};

// One editable row of the grid.
struct _PROPERTY_INFO {
    enum Role { kGeneral = 0, kServerGroup = 1, kConnectionType = 2, kConnectionField = 3 };
    enum Kind { kNone = 0, kInt = 1, kUnsigned = 2, kText = 3, kOption = 4 };
    enum Target {
        kNoTarget,
        kUpdateInterval,
        kSessionPort,
        kResourcePort,
        kType,
        kFtpServer,
        kPort,
        kProtocol,
        kRemoteFolder,
        kLocalFolder
    };

    Role role = kGeneral;
    std::string record;  // the connection record's name; empty for general settings
    Kind kind = kNone;
    Target target = kNoTarget;
    std::string label;
    std::string description;
};

class CGlimmoraSettingsModel {
public:
    struct Interval {
        const char* text;
        int32_t days;
    };
    static const std::vector<Interval>& Intervals();
    static const std::vector<std::string>& ConnectionTypeOptions();
    static const std::vector<std::string>& ProtocolOptions();
    // The last table entry whose interval is not greater than days.
    static int IntervalIndexFor(int32_t days);
    // Ports are 1..65535.
    static constexpr int kMinPort = 1;
    static constexpr int kMaxPort = 65535;
    static bool IsValidPort(long long port) { return port >= kMinPort && port <= kMaxPort; }

    // The delete box, answered with the id of the pressed button (6 Yes); the text is the
    // box's full text.
    using ConfirmDelete = std::function<int(const std::string& text)>;

    CGlimmoraSettingsModel(ISettingsHost& host, CConnectionTypeManager& connections);

    // The general rows, then per record (in the manager's order) its group, its type row and
    // the rows of its type.
    std::vector<_PROPERTY_INFO> GeneralRows() const;
    const std::vector<ConnectionRecord>& Records() const { return m_records; }
    _PROPERTY_INFO GroupRow(const ConnectionRecord& record) const;
    _PROPERTY_INFO TypeRow(const ConnectionRecord& record) const;
    // The rows a record shows for type: four for "Ftp", "Local Path" for "Local", none for
    // "None".
    static std::vector<_PROPERTY_INFO> ConnectionRows(const std::string& record, int type);
    // Whether "Delete Connection" is enabled with info selected (null: nothing selected).
    static bool CanDelete(const _PROPERTY_INFO* info);

    // The value a row shows: numbers as decimal text, options as their index.
    std::string GetText(const _PROPERTY_INFO& info) const;
    long long GetNumber(const _PROPERTY_INFO& info) const;
    // Takes an edit; false (nothing changed) for a port out of 1..65535 or an index out of its
    // list. A new connection type puts the record's other fields back to the values the dialog
    // opened with, since its rows are rebuilt from the record.
    bool SetNumber(const _PROPERTY_INFO& info, long long value);
    bool SetText(const _PROPERTY_INFO& info, const std::string& text);

    // OK: writes the fields the user changed into the records (a record that changed elsewhere
    // meanwhile keeps its other fields), the interval and the ports, restarting what listens
    // elsewhere.
    void Apply();
    // "Delete Connection" for the record of info: asks, removes, saves at once. True when the
    // record was removed.
    bool DeleteConnection(const _PROPERTY_INFO& info, const ConfirmDelete& confirm);
    static std::string DeleteText(const std::string& record);

private:
    ConnectionRecord* FindRecord(const std::string& name);
    const ConnectionRecord* FindRecord(const std::string& name) const;

    ISettingsHost& m_host;
    CConnectionTypeManager& m_connections;
    std::vector<ConnectionRecord> m_records;  // the edited copies
    std::vector<ConnectionRecord> m_opened;   // the records as the dialog opened with them
    int m_intervalIndex = 0;
    int m_sessionPort = 0;
    int m_resourcePort = 0;
};
