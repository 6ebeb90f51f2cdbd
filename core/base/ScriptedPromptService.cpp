/*
 * Answers the prompt service's questions from a script, for tests. Every call appends a record to
 * m_questions, and each yes/no question takes the oldest answer queued by QueueAnswer. One mutex
 * guards all members, so a test may queue answers and read the records while connection threads
 * are asking.
 */
#include "core/base/ScriptedPromptService.h"

namespace base {

void CScriptedPromptService::QueueAnswer(bool yes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answers.push_back(yes);
}

std::vector<CScriptedPromptService::Question> CScriptedPromptService::GetQuestions() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A copy is returned, so the caller can read it while other threads keep asking.
    return m_questions;
}

bool CScriptedPromptService::AskUnknownHostKey(const std::string& host, int port, const std::string& keyType,
                                               const std::string& fingerprint) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_questions.push_back({"unknown host key", host, port, keyType, fingerprint});
    // With no answer queued the key is refused, so a test that scripts too few answers sees a
    // rejected connection.
    if (m_answers.empty())
        return false;
    bool answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

void CScriptedPromptService::ShowHostKeyChanged(const std::string& host, int port, const std::string& keyType,
                                                const std::string& fingerprint) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_questions.push_back({"host key changed", host, port, keyType, fingerprint});
}

bool CScriptedPromptService::AskUntrustedCertificate(const std::string& host, int port,
                                                     const std::string& subject,
                                                     const std::string& fingerprint, const std::string&) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_questions.push_back({"untrusted certificate", host, port, subject, fingerprint});
    if (m_answers.empty())
        return false;
    bool answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

void CScriptedPromptService::ShowCertificateChanged(const std::string& host, int port,
                                                    const std::string& subject,
                                                    const std::string& fingerprint) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_questions.push_back({"certificate changed", host, port, subject, fingerprint});
}

}  // namespace base
