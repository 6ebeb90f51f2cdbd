/*
 * Fills records with de-duplicated paths and hands them through a mutex-guarded list, in push
 * order. Pop skips over records that have no files.
 */
#include "server/PendingConnectQueue.h"

#include <algorithm>
#include <utility>

#include "core/base/PathHelpers.h"

void PendingConnect::AddFile(const std::string& path) {
    std::string file = path;
    // Duplicates are found in comparison form, so two spellings of one path that normalise alike
    // are kept once.
    base::NormalizePath(file);
    if (std::find(files.begin(), files.end(), file) == files.end())
        files.push_back(std::move(file));
}

void PendingConnectQueue::Push(PendingConnect record) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_records.push_back(std::move(record));
}

std::optional<PendingConnect> PendingConnectQueue::Pop() {
    std::lock_guard<std::mutex> lock(m_lock);
    while (!m_records.empty()) {
        PendingConnect record = std::move(m_records.front());
        m_records.pop_front();
        // A record without files is dropped here rather than returned, and the loop moves on to
        // the next one.
        if (!record.files.empty())
            return record;
    }
    return std::nullopt;
}

bool PendingConnectQueue::IsEmpty() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_records.empty();
}

void PendingConnectQueue::Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_records.clear();
}
