/*
 * Implements the bounded queue of pages' waiting connects, with every public call under m_lock.
 * Push stamps each record with a rising sequence number and replaces a record of the same page in
 * place. Otherwise it appends, after enforcing the per-site cap and then the overall cap. Pop
 * hands out records in push order and skips empty ones. DropOldestOf runs under Push's lock.
 */
#include "server/sessions/PendingConnectQueue.h"

#include <algorithm>
#include <map>
#include <utility>

#include "core/base/PathHelpers.h"

void PendingConnect::AddFile(const std::string& path) {
    std::string file = path;
    base::NormalizePath(file);
    // A linear search keeps files in first-added order without duplicates.
    if (std::find(files.begin(), files.end(), file) == files.end())
        files.push_back(std::move(file));
}

void PendingConnectQueue::Push(PendingConnect record) {
    std::lock_guard<std::mutex> lock(m_lock);
    // Stamped even when the record replaces another, so the replacement carries the newer number.
    record.sequence = ++m_lastSequence;
    for (PendingConnect& waiting : m_records) {
        if (waiting.clientId == record.clientId) {
            // The page keeps its old place in line, and no cap is checked because the count does
            // not grow.
            waiting = std::move(record);
            return;
        }
    }
    const uint64_t site = record.siteId;
    if (static_cast<size_t>(std::count_if(m_records.begin(), m_records.end(), [&](const PendingConnect& r) {
            return r.siteId == site;
        })) >= kMaxWaitingPerSite) {
        DropOldestOf(site);
    } else if (m_records.size() >= kMaxWaiting) {
        // Counted per site; max_element returns the first largest, so on a tie the lowest site id
        // loses (sites 1:100, 2:100, 3:56 drops site 1's oldest).
        std::map<uint64_t, size_t> perSite;
        for (const PendingConnect& r : m_records)
            ++perSite[r.siteId];
        DropOldestOf(std::max_element(perSite.begin(), perSite.end(), [](const auto& a, const auto& b) {
                         return a.second < b.second;
                     })->first);
    }
    m_records.push_back(std::move(record));
}

void PendingConnectQueue::DropOldestOf(uint64_t siteId) {
    const auto oldest = std::find_if(m_records.begin(), m_records.end(),
                                     [&](const PendingConnect& r) { return r.siteId == siteId; });
    if (oldest == m_records.end())
        return;
    // Logged before the erase because the message reads the record's clientId.
    m_log.Failure(siteId, "dropped",
                  "the waiting connect of page " + std::to_string(oldest->clientId) + " was dropped",
                  "too many pages of its site wait");
    m_records.erase(oldest);
    ++m_dropped;
}

std::optional<PendingConnect> PendingConnectQueue::Pop() {
    std::lock_guard<std::mutex> lock(m_lock);
    while (!m_records.empty()) {
        PendingConnect record = std::move(m_records.front());
        m_records.pop_front();
        // Records without files are discarded here, not returned.
        if (!record.files.empty())
            return record;
    }
    return std::nullopt;
}

void PendingConnectQueue::Remove(int clientId) {
    std::lock_guard<std::mutex> lock(m_lock);
    // Push keeps at most one record per client, so this removes at most one.
    m_records.remove_if([&](const PendingConnect& r) { return r.clientId == clientId; });
}

bool PendingConnectQueue::IsEmpty() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_records.empty();
}

size_t PendingConnectQueue::Size() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_records.size();
}

uint64_t PendingConnectQueue::LastSequence() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lastSequence;
}

size_t PendingConnectQueue::Dropped() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_dropped;
}

void PendingConnectQueue::Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    // Clear leaves m_lastSequence and m_dropped unchanged.
    m_records.clear();
}
