/*
 * Keeps one allowance of tokens for each page id in a map guarded by a mutex. A new page starts
 * with burst tokens. Each interval since its last refill earns it one token, up to burst, and each
 * granted request spends one. Forget drops the entry, so a page seen again starts full.
 */
#include "server/PageRate.h"

#include <algorithm>

PageRate::PageRate(int burst, std::chrono::milliseconds interval, Clock clock)
    : m_burst(burst), m_interval(interval), m_clock(std::move(clock)) {
    if (!m_clock)
        m_clock = [] { return std::chrono::steady_clock::now(); };
}

bool PageRate::Take(int pageId) {
    const TimePoint now = m_clock();
    std::lock_guard<std::mutex> lock(m_mutex);
    auto [it, added] = m_pages.try_emplace(pageId, Allowance{static_cast<double>(m_burst), now});
    Allowance& allowance = it->second;
    // With burst 3 and interval 1000 ms, a page that spent all three tokens 2.5 s ago has earned
    // 2.5, so two Takes pass and the third fails.
    if (!added && now > allowance.refilled) {
        const double earned = std::chrono::duration<double>(now - allowance.refilled) /
                              std::chrono::duration<double>(m_interval);
        allowance.tokens = std::min<double>(m_burst, allowance.tokens + earned);
    }
    allowance.refilled = std::max(allowance.refilled, now);
    if (allowance.tokens < 1.0)
        return false;
    allowance.tokens -= 1.0;
    return true;
}

void PageRate::Forget(int pageId) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pages.erase(pageId);
}
