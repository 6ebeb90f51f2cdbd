// Carries a page's style-sheet list from its connection thread to the session server's worker:
// a connect fills one record with the page's files and pushes it whole, the worker pops the
// records one at a time. A record is never shared while it is being filled.
//
// Bounded whatever pages send: a page's newer connect replaces its waiting one, a page that goes
// takes its record with it, and at most kMaxWaitingPerSite records of a site and kMaxWaiting in
// all wait; over a cap the oldest record of the site (or, for the cap in all, of the site with
// the most) is dropped, logged once per site and then counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/base/CountedFailureLog.h"

struct PendingConnect {
    explicit PendingConnect(int clientId = 0, uint64_t siteId = 0) : clientId(clientId), siteId(siteId) {}

    // Adds the path in comparison form (NormalizePath) unless an equal one is there already.
    void AddFile(const std::string& path);

    int clientId;                    // the page's WebSocket connection id
    uint64_t siteId;                 // the id of the session the page joined
    std::vector<std::string> files;  // comparison form, each at most once
    uint64_t sequence = 0;           // set by Push: later pushes have higher numbers
};

class PendingConnectQueue {
public:
    static constexpr size_t kMaxWaitingPerSite = 64;
    static constexpr size_t kMaxWaiting = 256;

    PendingConnectQueue() = default;
    ~PendingConnectQueue() { Clear(); }
    PendingConnectQueue(const PendingConnectQueue&) = delete;
    PendingConnectQueue& operator=(const PendingConnectQueue&) = delete;

    // Queues a filled record: in the place of the page's waiting one when it has one, else last.
    void Push(PendingConnect record);
    // The first record that has files; records without files before it are dropped.
    // Nothing when the queue runs empty.
    std::optional<PendingConnect> Pop();
    // The page has gone: its waiting record is dropped.
    void Remove(int clientId);
    bool IsEmpty() const;
    size_t Size() const;
    // The sequence number of the last record pushed (0 before any).
    uint64_t LastSequence() const;
    // Records dropped over a cap so far.
    size_t Dropped() const;
    void Clear();

private:
    // Drops the oldest record of the site. Lock held.
    void DropOldestOf(uint64_t siteId);

    mutable std::mutex m_lock;
    std::list<PendingConnect> m_records;  // in push order
    uint64_t m_lastSequence = 0;
    size_t m_dropped = 0;
    base::CountedFailureLog m_log{"session server"};
};
