// What the pages of the sessions ask of a window, held until the user-interface thread takes it,
// and bounded while it waits: a newer filter of a session replaces the one still waiting, a
// page's joins wait once, picked rules are taken at a human rate per session (a burst beyond it
// is dropped and logged once) and at most kMaxWaitingPerSession filters and rules of a session
// wait.
//
//   if (queue.Push(PageEventQueue::Kind::kFilter, sessionId, text))   // any thread
//       ui.Dispatch([&] { for (auto& e : queue.Take()) Run(e); });   // one call at a time
//
// SessionNotices does this for the windows. Push asks for a post only when nothing is posted yet, so
// the window's own event queue holds at most one call from here whatever the pages send. With a
// taken hook, a Take holds the next post back until Release (once the window's thread has been
// idle), so that a flood never keeps that thread from its input.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class PageEventQueue {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Clock = std::function<TimePoint()>;

    static constexpr size_t kMaxWaitingPerSession = 8;
    // Rules a session's pages may pick at once, and how soon one more is taken after them.
    static constexpr int kRuleBurst = 4;
    static constexpr std::chrono::milliseconds kRuleInterval{250};

    enum class Kind { kJoined, kFilter, kRule };
    struct Event {
        Kind kind;
        uint64_t sessionId;
        std::string text;
        int pageId = 0;  // joins: the page that joined
    };

    // clock: the time for the rule rate (the steady clock when empty).
    explicit PageEventQueue(Clock clock = {});

    // Any thread. True when the caller must post one call of Take to the user-interface thread.
    bool Push(Kind kind, uint64_t sessionId, std::string text = {}, int pageId = 0);
    // The user-interface thread: the waiting events in the order they came. The next Push that
    // queues an event asks for a post again, or with a taken hook the next Release does.
    std::vector<Event> Take();
    // The user-interface thread: called after each Take (set: Take holds the next post back until
    // Release; empty: Take lets the next Push post at once).
    void SetTakenHook(std::function<void()> hook);
    // The user-interface thread, once idle after a Take: lets posts be asked for again; true when
    // events came meanwhile and the caller must post one call of Take now.
    bool Release();

    size_t Waiting() const;
    // Events dropped so far (rules beyond the rate, events beyond a session's cap).
    size_t Dropped() const;

private:
    struct SessionState {
        size_t waiting = 0;
        double ruleTokens = kRuleBurst;
        TimePoint refilled{};
        bool rateLogged = false;
        bool capLogged = false;
    };
    // Takes one rule from the session's allowance; false when it is spent. Lock held.
    bool TakeRuleToken(SessionState& state);
    // Appends the event; true when a post is due. Lock held.
    bool Queue(Event event);

    Clock m_clock;
    mutable std::mutex m_mutex;
    std::deque<Event> m_events;
    std::map<uint64_t, SessionState> m_sessions;
    bool m_posted = false;
    bool m_held = false;  // taken, and not released yet
    std::function<void()> m_takenHook;
    size_t m_dropped = 0;
};
