// A prompt service for the session server's tests: answers from a script and records every
// question. A question may be held until the test releases it, to line up concurrent joins.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server/sessions/SessionPromptService.h"

class CScriptedSessionPrompts : public ISessionPromptService {
public:
    struct Question {
        // "connection type", "ftp login", "box", "file folder", "unknown host key", "host key changed",
        // "untrusted certificate", "certificate changed"
        std::string kind;
        std::string site;  // the site key (connection type), the name or the folder shown
        std::string text;  // box text; for connection type the shown name; a certificate's subject
        std::string caption;
        unsigned style = 0;
        std::map<int, std::string> buttons;
        std::optional<ConnectionRecord> existing;
        std::string fingerprint;  // of a certificate
        std::string reason;       // why a certificate is not trusted
    };

    // What the connection-type dialog answers.
    struct Choice {
        enum Kind { kCancel, kLocal, kFtp } kind = kCancel;
        std::string folder;
        std::string server;
        std::string user;
        std::string password;
        int port = 0;
        int protocol = 0;
        bool remember = false;
    };
    static Choice Cancel() { return {}; }
    static Choice Local(const std::string& folder);
    static Choice Ftp(const std::string& server, const std::string& user, const std::string& password);

    // With nothing queued: the connection type and login are cancelled, a box answers kOk when
    // it has only an OK button and kNo otherwise.
    void QueueChoice(const Choice& choice);
    void QueueLogin(const std::optional<FtpLogin>& login);
    void QueueBoxAnswer(int answer);
    // With none queued, an unknown host key is refused.
    void QueueHostKeyAnswer(bool trust);
    // With none queued, an untrusted certificate is refused.
    void QueueCertificateAnswer(bool accept);
    // Whether pages opened from files may use a folder; nothing: the question is not answered
    // (as when none is queued).
    void QueueFolderAnswer(std::optional<bool> allowed);

    // The next connection-type question waits until Release (or CancelAll).
    void HoldNext();
    void Release();
    // Every question (box, connection type, login, folder) waits until ReleaseOne lets it answer
    // (or it is cancelled or withdrawn).
    void HoldAll();
    void ReleaseOne();
    // Questions withdrawn by their asker, the questions on screen now and the most at once.
    size_t CountWithdrawn() const;
    size_t Showing() const;
    size_t MaxAtOnce() const;
    // The announcements in order: the site of each question announced, "-" for each withdrawal.
    std::vector<std::string> GetAnnouncements() const;

    std::vector<Question> GetQuestions() const;
    size_t CountQuestions(const std::string& kind) const;
    // Waits until at least count questions were asked; false when that does not happen in time.
    bool WaitForQuestions(size_t count, int timeoutMs = 5000) const;

    int ShowMessageBox(const MessageBox& box, QuestionWithdrawal* withdrawal = nullptr) override;
    std::optional<ConnectionRecord> AskConnectionType(CConnectionTypeManager& records,
                                                      const std::string& siteName,
                                                      const std::string& shownName,
                                                      const std::optional<ConnectionRecord>& existing,
                                                      QuestionWithdrawal* withdrawal = nullptr) override;
    bool AskFtpLogin(const std::string& serverName, FtpLogin& login,
                     QuestionWithdrawal* withdrawal = nullptr) override;
    std::optional<bool> AskFileFolderAccess(const std::string& folder,
                                            QuestionWithdrawal* withdrawal = nullptr) override;
    void AnnounceQuestion(const std::string& site) override;
    void WithdrawAnnouncement() override;
    void CancelAll() override;
    void Resume() override;
    bool AskUnknownHostKey(const std::string& host, int port, const std::string& keyType,
                           const std::string& fingerprint) override;
    void ShowHostKeyChanged(const std::string& host, int port, const std::string& keyType,
                            const std::string& fingerprint) override;
    bool AskUntrustedCertificate(const std::string& host, int port, const std::string& subject,
                                 const std::string& fingerprint, const std::string& reason) override;
    void ShowCertificateChanged(const std::string& host, int port, const std::string& subject,
                                const std::string& fingerprint) override;

private:
    void Record(Question question);
    // The question on screen: held as the test says; true when it was withdrawn or cancelled
    // meanwhile (m_mutex held by lock).
    bool Show(std::unique_lock<std::mutex>& lock, QuestionWithdrawal* withdrawal, bool holdable);
    // A host-key question about host (under m_mutex).
    void RecordHostQuestion(const std::string& kind, const std::string& host);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    std::deque<Choice> m_choices;
    std::deque<std::optional<FtpLogin>> m_logins;
    std::deque<int> m_boxAnswers;
    std::deque<bool> m_hostKeyAnswers;
    std::deque<bool> m_certificateAnswers;
    std::deque<std::optional<bool>> m_folderAnswers;
    std::vector<Question> m_questions;
    std::vector<std::string> m_announcements;
    bool m_holdNext = false;
    bool m_holdAll = false;
    int m_releases = 0;
    size_t m_withdrawn = 0;
    size_t m_showing = 0;
    size_t m_maxShowing = 0;
    bool m_held = false;
    bool m_cancelled = false;
};
