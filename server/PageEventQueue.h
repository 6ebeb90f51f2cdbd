// What the pages of the sessions ask of a window, held as message objects until the
// user-interface thread takes them, and bounded while they wait: a newer filter of a session
// replaces the one still waiting, a page's joins wait once, picked rules are taken at a human rate
// per session (a burst beyond it is dropped, logged once and then counted) and at most
// kMaxWaitingPerSession filters and rules of a session wait. Joins and leaves wait in the same
// line, so that the window hears a page's join and leave in the order they happened.
//
//   if (queue.Push(sessionnotice::ApplyFilter(page, id, text)))   // any thread
//       window.PostThreadSafeObj(new CThreadSafeObj(kPageEventsWaiting, page));
//   for (auto& notice : queue.Take()) Run(*notice);               // on it, one post at a time
//
// SessionNotices does this for the windows. Push asks for a post only when nothing is posted yet, so
// the window's own event queue holds at most one object from here whatever the pages send. With a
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

#include "server/SessionNoticeObjects.h"
#include "core/base/CountedFailureLog.h"

class PageEventQueue {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Clock = std::function<TimePoint()>;

    static constexpr size_t kMaxWaitingPerSession = 8;
    // Rules a session's pages may pick at once, and how soon one more is taken after them.
    static constexpr int kRuleBurst = 4;
    static constexpr std::chrono::milliseconds kRuleInterval{250};

    // clock: the time for the rule rate (the steady clock when empty).
    explicit PageEventQueue(Clock clock = {});

    // Any thread: a join, leave, filter or rule (sessionnotice::Type). True when the caller must
    // post one object that has the window take the queue.
    bool Push(sessionnotice::Notice notice);
    // The user-interface thread: the waiting objects in the order they came. The next Push that
    // queues one asks for a post again, or with a taken hook the next Release does.
    std::vector<sessionnotice::Notice> Take();
    // The user-interface thread: called after each Take (set: Take holds the next post back until
    // Release; empty: Take lets the next Push post at once).
    void SetTakenHook(std::function<void()> hook);
    // The user-interface thread, once idle after a Take: lets posts be asked for again; true when
    // events came meanwhile and the caller must post one call of Take now.
    bool Release();

    size_t Waiting() const;
    // Objects dropped so far (rules beyond the rate, filters and rules beyond a session's cap).
    size_t Dropped() const;

private:
    struct SessionState {
        size_t waiting = 0;
        double ruleTokens = kRuleBurst;
        TimePoint refilled{};
    };
    // Takes one rule from the session's allowance; false when it is spent. Lock held.
    bool TakeRuleToken(SessionState& state);
    struct Event {
        int type;
        uint64_t sessionId;
        int pageId;
        sessionnotice::Notice notice;
    };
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
    base::CountedFailureLog m_log;  // drops: once per session and kind, then counted
};
