// Failures that something outside may cause without end, such as a page's messages: the first of
// each kind from one cause is logged whole and later ones are counted. The count goes to the log
// as one line once a minute while they go on, once they have stopped for a while, and when the
// cause is forgotten (the page has gone).
//
//   CountedFailureLog log("session server");
//   log.Failure(pageId, "no message", "a message of page 10001 is no message", text);
//   log.Tick();          // now and then: the counts that are due
//   log.Forget(pageId);  // the page has gone
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace base {

class CountedFailureLog {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Clock = std::function<TimePoint()>;

    // A count is written at least this often while its failures go on...
    static constexpr std::chrono::seconds kCountInterval{60};
    // ...and once none came for this long.
    static constexpr std::chrono::seconds kQuietInterval{5};
    // Kinds kept at most; past it the quietest is written out and forgotten.
    static constexpr size_t kMaxKinds = 4096;

    // source: as FailureLog's. clock: the steady clock when empty.
    explicit CountedFailureLog(std::string source, Clock clock = {});
    // Writes the counts still held.
    ~CountedFailureLog();
    CountedFailureLog(const CountedFailureLog&) = delete;
    CountedFailureLog& operator=(const CountedFailureLog&) = delete;

    // Any thread. what and reason as FailureLog's; kind tells the failures of one cause apart.
    void Failure(uint64_t cause, std::string_view kind, std::string_view what, std::string_view reason = {});
    // Writes the counts that are due (a minute since the last line, or quiet for a while).
    void Tick();
    // Writes the cause's counts and forgets it.
    void Forget(uint64_t cause);

private:
    struct Kind {
        std::string what;  // of the first failure, for its count
        size_t counted = 0;
        TimePoint written;
        TimePoint last;
    };
    using Key = std::pair<uint64_t, std::string>;

    // The count line of the kind, when it has one to write. Lock held.
    static std::string TakeCount(Kind& kind);
    void Write(const std::string& what, const std::string& count);

    const std::string m_source;
    Clock m_clock;
    std::mutex m_mutex;
    std::map<Key, Kind> m_kinds;
};

}  // namespace base
