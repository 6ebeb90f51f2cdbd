// The desktop's answer to the session server's, the links' and the update client's questions:
// each is shown as the program's own dialog or message box on the user-interface thread while
// only the asking thread waits. Several threads may ask at once; CancelAll answers every waiting
// and later question with Cancel at once and closes its window.
#pragma once

#include <memory>

#include "controls/UiPrompter.h"
#include "server/sessions/SessionPromptService.h"

namespace platform {
class DesktopNotice;
}

class CDesktopPromptService : public ISessionPromptService {
public:
    CDesktopPromptService();
    ~CDesktopPromptService() override;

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
    bool AskUnknownHostKey(const std::string& host, int port, const std::string& keyType,
                           const std::string& fingerprint) override;
    void ShowHostKeyChanged(const std::string& host, int port, const std::string& keyType,
                            const std::string& fingerprint) override;
    bool AskUntrustedCertificate(const std::string& host, int port, const std::string& subject,
                                 const std::string& fingerprint, const std::string& reason) override;
    void ShowCertificateChanged(const std::string& host, int port, const std::string& subject,
                                const std::string& fingerprint) override;
    // A desktop notification names the site; a click on it brings the questions on screen up.
    void AnnounceQuestion(const std::string& site) override;
    void WithdrawAnnouncement() override;
    void CancelAll() override { m_prompter.CancelAll(); }
    void Resume() override { m_prompter.Resume(); }

    // The texts of the notification of a question about site ("": about nothing named).
    static std::string AnnouncementSummary(const std::string& site);
    static std::string AnnouncementBody();
    // Raises and focuses every question on screen. User-interface thread.
    static void BringUpQuestions();

    // The texts of the host-key questions.
    static std::string UnknownHostKeyText(const std::string& host, int port, const std::string& keyType,
                                          const std::string& fingerprint);
    static std::string HostKeyChangedText(const std::string& host, int port, const std::string& keyType,
                                          const std::string& fingerprint);
    // The texts of the certificate questions.
    static std::string UntrustedCertificateText(const std::string& host, int port, const std::string& subject,
                                                const std::string& fingerprint, const std::string& reason);
    static std::string CertificateChangedText(const std::string& host, int port, const std::string& subject,
                                              const std::string& fingerprint);

private:
    // Shows an extended message box; its button id, or kCancel when cancelled.
    int Box(const std::string& text, const std::string& caption, unsigned style,
            const std::map<int, std::string>& captions = {}, QuestionWithdrawal* withdrawal = nullptr);
    // Asks through the prompter; withdrawal (may be null) receives what cancels the question.
    int AskWithdrawable(controls::CUiPrompter::Start start, int cancelAnswer, QuestionWithdrawal* withdrawal);

    controls::CUiPrompter m_prompter;
    // Made, used and destroyed on the user-interface thread.
    std::unique_ptr<platform::DesktopNotice> m_notice;
};
