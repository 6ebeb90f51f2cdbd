/*
 * Push, from any thread, turns a notice into an Event that keeps its type, session and page, then
 * folds or drops it by kind and appends it to one deque under m_mutex; Take, on the window's
 * thread, empties that deque in arrival order. m_posted makes only the first queued event after a
 * Take or Release return true. Filters and rules of a session share a SessionState that counts
 * what waits and holds the rule allowance. With a taken hook, m_held keeps m_posted set from Take
 * until Release.
 */
#include "server/PageEventQueue.h"

#include <algorithm>

// m_log is built from m_clock, which works only because m_clock is declared before m_log in the
// class.
PageEventQueue::PageEventQueue(Clock clock)
    : m_clock(clock ? std::move(clock) : [] { return std::chrono::steady_clock::now(); }),
      m_log("session server", m_clock) {}

bool PageEventQueue::TakeRuleToken(SessionState& state) {
    const TimePoint now = m_clock();
    // A zero refilled means no rule was taken yet, so the full kRuleBurst stands; otherwise each
    // kRuleInterval gone earns one token, e.g. 500 ms earns 2, capped at 4.
    if (state.refilled != TimePoint{} && now > state.refilled) {
        const double earned = std::chrono::duration<double>(now - state.refilled) /
                              std::chrono::duration<double>(kRuleInterval);
        state.ruleTokens = std::min<double>(kRuleBurst, state.ruleTokens + earned);
    }
    // Set even when no token is left, so time already turned into tokens is never counted again.
    state.refilled = now;
    if (state.ruleTokens < 1.0)
        return false;
    state.ruleTokens -= 1.0;
    return true;
}

bool PageEventQueue::Push(sessionnotice::Notice notice) {
    if (!notice)
        return false;
    Event event{notice->GetType(), sessionnotice::SessionOf(*notice), sessionnotice::ClientOf(*notice),
                std::move(notice)};
    std::lock_guard<std::mutex> lock(m_mutex);
    // A newer filter takes the waiting one's place and is not counted against the cap or the rate;
    // false because a post is already due or made.
    if (event.type == sessionnotice::kApplyFilter) {
        for (Event& waiting : m_events) {
            if (waiting.type == event.type && waiting.sessionId == event.sessionId) {
                waiting.notice = std::move(event.notice);
                return false;
            }
        }
    }
    if (event.type == sessionnotice::kClientJoined) {
        // A page's joins wait once, unless it left after the one that waits.
        for (auto it = m_events.rbegin(); it != m_events.rend(); ++it) {
            if (it->sessionId != event.sessionId || it->pageId != event.pageId)
                continue;
            // Such a duplicate join is not counted in m_dropped.
            if (it->type == sessionnotice::kClientJoined)
                return false;
            if (it->type == sessionnotice::kClientLeft)
                break;
        }
    }
    if (event.type != sessionnotice::kApplyFilter && event.type != sessionnotice::kCreateRule)
        return Queue(std::move(event));
    SessionState& state = m_sessions[event.sessionId];
    if (event.type == sessionnotice::kCreateRule && !TakeRuleToken(state)) {
        ++m_dropped;
        m_log.Failure(event.sessionId, "rate", "rules picked by the pages of a session were dropped",
                      "they came faster than a person picks them");
        return false;
    }
    // The cap counts filters and rules queued since the last Take, which resets it.
    if (state.waiting >= kMaxWaitingPerSession) {
        ++m_dropped;
        m_log.Failure(event.sessionId, "cap", "events of the pages of a session were dropped",
                      "too many wait for the window");
        return false;
    }
    ++state.waiting;
    return Queue(std::move(event));
}

bool PageEventQueue::Queue(Event event) {
    m_events.push_back(std::move(event));
    if (m_posted)
        return false;
    m_posted = true;
    return true;
}

std::vector<sessionnotice::Notice> PageEventQueue::Take() {
    std::unique_lock<std::mutex> lock(m_mutex);
    std::vector<sessionnotice::Notice> taken;
    taken.reserve(m_events.size());
    for (Event& event : m_events)
        taken.push_back(std::move(event.notice));
    m_events.clear();
    // Held, a post stays marked as made until Release.
    m_held = static_cast<bool>(m_takenHook);
    m_posted = m_held;
    // A session's allowance is kept only while it is being spent.
    const TimePoint now = m_clock();
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        SessionState& state = it->second;
        state.waiting = 0;
        // By kRuleInterval * kRuleBurst (1 s) after the last take the allowance is full again, so
        // erasing the state equals keeping it; states of sessions that only sent filters go too.
        const bool full = state.refilled == TimePoint{} || now - state.refilled >= kRuleInterval * kRuleBurst;
        it = full ? m_sessions.erase(it) : std::next(it);
    }
    // The hook is copied and called after unlocking, so it may call Release or SetTakenHook, which
    // take m_mutex.
    const std::function<void()> hook = m_takenHook;
    lock.unlock();
    m_log.Tick();
    if (hook)
        hook();
    return taken;
}

void PageEventQueue::SetTakenHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_takenHook = std::move(hook);
    // Dropping the hook while held ends the hold, so the next Push asks for a post.
    if (!m_takenHook && m_held) {
        m_held = false;
        m_posted = false;
    }
}

bool PageEventQueue::Release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_held)
        return false;
    m_held = false;
    // True only when events arrived during the hold; those were queued without asking for a post.
    m_posted = !m_events.empty();
    return m_posted;
}

size_t PageEventQueue::Waiting() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events.size();
}

size_t PageEventQueue::Dropped() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dropped;
}
