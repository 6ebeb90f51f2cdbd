/*
 * Asks through the callback only when no question was out yet or the interval has passed;
 * otherwise returns the cached answer.
 */
#include "views/model/ClipboardQuestion.h"

bool CClipboardQuestion::HasText(const std::function<void()>& ask) {
    const auto now = m_clock.Now();
    if (!m_asked || now - m_askedAt >= kInterval) {
        m_asked = true;
        m_askedAt = now;
        ask();
    }
    return m_hasText;
}
