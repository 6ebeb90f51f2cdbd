#include "server/PageEventQueue.h"

#include <algorithm>

#include "core/base/FailureLog.h"

namespace {

const char* const kLogSource = "session server";

}  // namespace

PageEventQueue::PageEventQueue(Clock clock) : m_clock(std::move(clock)) {
    if (!m_clock)
        m_clock = [] { return std::chrono::steady_clock::now(); };
}

bool PageEventQueue::TakeRuleToken(SessionState& state) {
    const TimePoint now = m_clock();
    if (state.refilled != TimePoint{} && now > state.refilled) {
        const double earned = std::chrono::duration<double>(now - state.refilled) /
                              std::chrono::duration<double>(kRuleInterval);
        state.ruleTokens = std::min<double>(kRuleBurst, state.ruleTokens + earned);
    }
    state.refilled = now;
    if (state.ruleTokens < 1.0)
        return false;
    state.ruleTokens -= 1.0;
    return true;
}

bool PageEventQueue::Push(Kind kind, uint64_t sessionId, std::string text, int pageId) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Event& waiting : m_events) {
        if (waiting.kind == kind && waiting.sessionId == sessionId &&
            (kind == Kind::kFilter || (kind == Kind::kJoined && waiting.pageId == pageId))) {
            waiting.text = std::move(text);
            return false;
        }
    }
    if (kind == Kind::kJoined)
        return Queue({kind, sessionId, std::move(text), pageId});
    SessionState& state = m_sessions[sessionId];
    if (kind == Kind::kRule && !TakeRuleToken(state)) {
        ++m_dropped;
        if (!state.rateLogged)
            base::LogFailure(kLogSource, "rules picked by the pages of a session were dropped",
                             "they came faster than a person picks them");
        state.rateLogged = true;
        return false;
    }
    if (state.waiting >= kMaxWaitingPerSession) {
        ++m_dropped;
        if (!state.capLogged)
            base::LogFailure(kLogSource, "events of the pages of a session were dropped",
                             "too many wait for the window");
        state.capLogged = true;
        return false;
    }
    if (kind == Kind::kRule)
        state.rateLogged = false;
    ++state.waiting;
    return Queue({kind, sessionId, std::move(text), pageId});
}

bool PageEventQueue::Queue(Event event) {
    m_events.push_back(std::move(event));
    if (m_posted)
        return false;
    m_posted = true;
    return true;
}

std::vector<PageEventQueue::Event> PageEventQueue::Take() {
    std::unique_lock<std::mutex> lock(m_mutex);
    std::vector<Event> taken(std::make_move_iterator(m_events.begin()),
                             std::make_move_iterator(m_events.end()));
    m_events.clear();
    // Held, a post stays marked as made until Release.
    m_held = static_cast<bool>(m_takenHook);
    m_posted = m_held;
    // A session's allowance is kept only while it is being spent.
    const TimePoint now = m_clock();
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        SessionState& state = it->second;
        state.waiting = 0;
        state.capLogged = false;
        const bool full = state.refilled == TimePoint{} || now - state.refilled >= kRuleInterval * kRuleBurst;
        it = full ? m_sessions.erase(it) : std::next(it);
    }
    const std::function<void()> hook = m_takenHook;
    lock.unlock();
    if (hook)
        hook();
    return taken;
}

void PageEventQueue::SetTakenHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_takenHook = std::move(hook);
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
