/*
 * Records every host-key and certificate question in order under one mutex and answers the yes/no
 * ones from a queue that QueueAnswer fills. Each question, asked or only shown, goes through
 * Record.
 */
#include "tests/support/ScriptedPromptService.h"

#include "tests/support/ScriptedAnswers.h"

namespace testutil {

void CScriptedPromptService::QueueAnswer(bool yes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answers.push_back(yes);
}

std::vector<CScriptedPromptService::Question> CScriptedPromptService::GetQuestions() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy, so the caller can read it while other threads keep asking.
    return m_questions;
}

bool CScriptedPromptService::Record(Question question, bool asks) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_questions.push_back(std::move(question));
    // For a notification (asks false) the short-circuit never touches the queue, so queued answers
    // wait for the next real question. An empty queue answers no.
    return asks && TakeAnswer(m_answers).value_or(false);
}

bool CScriptedPromptService::AskUnknownHostKey(const std::string& host, int port, const std::string& keyType,
                                               const std::string& fingerprint) {
    return Record({"unknown host key", host, port, keyType, fingerprint}, true);
}

void CScriptedPromptService::ShowHostKeyChanged(const std::string& host, int port, const std::string& keyType,
                                                const std::string& fingerprint) {
    Record({"host key changed", host, port, keyType, fingerprint}, false);
}

bool CScriptedPromptService::AskUntrustedCertificate(const std::string& host, int port,
                                                     const std::string& subject,
                                                     const std::string& fingerprint, const std::string&) {
    // The reason is dropped, and the subject goes in the keyType field.
    return Record({"untrusted certificate", host, port, subject, fingerprint}, true);
}

void CScriptedPromptService::ShowCertificateChanged(const std::string& host, int port,
                                                    const std::string& subject,
                                                    const std::string& fingerprint) {
    Record({"certificate changed", host, port, subject, fingerprint}, false);
}

}  // namespace testutil
