/*
 * Rate-limits repeated failures keyed by a cause number and a kind name. The first failure of a
 * key goes to LogFailure whole; later ones only raise a counter. That counter is written as one "N
 * more times" line by Failure, Tick, Forget, eviction or destruction. Every map change happens
 * under m_mutex, and each method gathers its lines there and writes them after unlocking. Tick
 * must be called now and then so that counts of stopped kinds appear and stale kinds are dropped.
 */
#include "core/base/CountedFailureLog.h"

#include <vector>

#include "core/base/FailureLog.h"

namespace base {

CountedFailureLog::CountedFailureLog(std::string source, Clock clock)
    : m_source(std::move(source)), m_clock(std::move(clock)) {
    // An empty Clock falls back to the steady clock, so m_clock can always be called.
    if (!m_clock)
        m_clock = [] { return std::chrono::steady_clock::now(); };
}

CountedFailureLog::~CountedFailureLog() {
    // No lock is taken, since nothing else may use the object while it is destroyed.
    for (auto& [key, kind] : m_kinds)
        Write(kind.what, TakeCount(kind));
}

std::string CountedFailureLog::TakeCount(Kind& kind) {
    if (kind.counted == 0)
        return {};
    // A count of 1 gives "once more" and 3 gives "3 more times". The counter then restarts at
    // zero, so each failure is reported once.
    std::string count = kind.counted == 1 ? "once more" : std::to_string(kind.counted) + " more times";
    kind.counted = 0;
    return count;
}

void CountedFailureLog::Write(const std::string& what, const std::string& count) {
    if (!count.empty())
        LogFailure(m_source, what, count);
}

void CountedFailureLog::Failure(uint64_t cause, std::string_view kindName, std::string_view what,
                                std::string_view reason) {
    const TimePoint now = m_clock();
    std::vector<std::pair<std::string, std::string>> lines;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Key key(cause, std::string(kindName));
        auto it = m_kinds.find(key);
        if (it != m_kinds.end()) {
            Kind& kind = it->second;
            ++kind.counted;
            kind.last = now;
            // With written at 0 s and failures at 10 s and 61 s, the second failure writes a count
            // of 2 and restarts the minute.
            if (now - kind.written >= kCountInterval) {
                kind.written = now;
                lines.emplace_back(kind.what, TakeCount(kind));
            }
        } else {
            // At kMaxKinds the kind with the oldest last failure is found by a linear search,
            // written out and erased.
            if (m_kinds.size() >= kMaxKinds) {
                auto quietest = m_kinds.begin();
                for (auto k = m_kinds.begin(); k != m_kinds.end(); ++k)
                    if (k->second.last < quietest->second.last)
                        quietest = k;
                lines.emplace_back(quietest->second.what, TakeCount(quietest->second));
                m_kinds.erase(quietest);
            }
            // counted starts at 0 because this failure is logged whole below, with its reason,
            // rather than counted.
            m_kinds.emplace(std::move(key), Kind{std::string(what), 0, now, now});
            lines.emplace_back(std::string(what), std::string(reason));
        }
    }
    // Written without the lock: the sink may be slow.
    for (const auto& [lineWhat, lineReason] : lines)
        LogFailure(m_source, lineWhat, lineReason);
}

void CountedFailureLog::Tick() {
    const TimePoint now = m_clock();
    std::vector<std::pair<std::string, std::string>> lines;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_kinds.begin(); it != m_kinds.end();) {
            Kind& kind = it->second;
            // A kind with a count is written when it has been quiet for 5 s or its last line is a
            // minute old. For example, with last at 0 s and counted 2, a tick at 5 s writes "2
            // more times".
            const bool quiet = now - kind.last >= kQuietInterval;
            if (kind.counted > 0 && (quiet || now - kind.written >= kCountInterval)) {
                kind.written = now;
                lines.emplace_back(kind.what, TakeCount(kind));
            }
            // A kind that stopped is kept only while it may start again soon: its next failure is
            // counted, not logged whole, until a minute has passed.
            it = quiet && now - kind.last >= kCountInterval ? m_kinds.erase(it) : std::next(it);
        }
    }
    for (const auto& [what, count] : lines)
        Write(what, count);
}

void CountedFailureLog::Forget(uint64_t cause) {
    std::vector<std::pair<std::string, std::string>> lines;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Keys sort by cause and then by kind, and the empty kind sorts first, so lower_bound
        // lands on the cause's first key and the loop runs through its last.
        for (auto it = m_kinds.lower_bound(Key(cause, std::string()));
             it != m_kinds.end() && it->first.first == cause;) {
            lines.emplace_back(it->second.what, TakeCount(it->second));
            it = m_kinds.erase(it);
        }
    }
    for (const auto& [what, count] : lines)
        Write(what, count);
}

}  // namespace base
