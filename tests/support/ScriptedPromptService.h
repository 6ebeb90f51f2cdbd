// A prompt service for the links' tests: answers from a script, records every question it was asked.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/PromptService.h"

namespace testutil {

class CScriptedPromptService : public base::IPromptService {
public:
    struct Question {
        std::string kind;  // "unknown host key", "host key changed", "untrusted certificate",
                           // "certificate changed"
        std::string host;
        int port = 0;
        std::string keyType;  // a certificate's subject
        std::string fingerprint;
    };

    // Queues the answer to the next yes/no question; with none queued the answer is no.
    void QueueAnswer(bool yes);
    std::vector<Question> GetQuestions() const;

    bool AskUnknownHostKey(const std::string& host, int port, const std::string& keyType,
                           const std::string& fingerprint) override;
    void ShowHostKeyChanged(const std::string& host, int port, const std::string& keyType,
                            const std::string& fingerprint) override;
    bool AskUntrustedCertificate(const std::string& host, int port, const std::string& subject,
                                 const std::string& fingerprint, const std::string& reason) override;
    void ShowCertificateChanged(const std::string& host, int port, const std::string& subject,
                                const std::string& fingerprint) override;

private:
    // Records the question; for a yes/no one (asks) the next queued answer, else false.
    bool Record(Question question, bool asks);

    mutable std::mutex m_mutex;
    std::deque<bool> m_answers;
    std::vector<Question> m_questions;
};

}  // namespace testutil
