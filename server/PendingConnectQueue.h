// Carries a page's style-sheet list from its connection thread to the session server's worker:
// a connect fills one record with the page's files and pushes it whole, the worker pops the
// records one at a time. A record is never shared while it is being filled.
#pragma once

#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct PendingConnect {
    explicit PendingConnect(int clientId = 0) : clientId(clientId) {}

    // Adds the path in comparison form (NormalizePath) unless an equal one is there already.
    void AddFile(const std::string& path);

    int clientId;                    // the page's WebSocket connection id
    std::vector<std::string> files;  // comparison form, each at most once
};

class PendingConnectQueue {
public:
    PendingConnectQueue() = default;
    ~PendingConnectQueue() { Clear(); }
    PendingConnectQueue(const PendingConnectQueue&) = delete;
    PendingConnectQueue& operator=(const PendingConnectQueue&) = delete;

    // Appends a filled record.
    void Push(PendingConnect record);
    // The first record that has files; records without files before it are dropped.
    // Nothing when the queue runs empty.
    std::optional<PendingConnect> Pop();
    bool IsEmpty() const;
    void Clear();

private:
    mutable std::mutex m_lock;
    std::list<PendingConnect> m_records;  // in push order
};
