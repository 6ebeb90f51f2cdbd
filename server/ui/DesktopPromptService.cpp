/*
 * Answers the session server's questions with the program's own dialogs and message boxes. Each
 * question is wrapped in a Start function that creates its window on the user-interface thread and
 * returns a function that dismisses it. AskWithdrawable hands that Start to the prompter and waits
 * for the answer. It also lends the question's cancel to an optional QuestionWithdrawal for as
 * long as the question is open. Results from dialogs travel back through shared_ptr slots that the
 * completion callbacks fill before they report the answer code. Desktop notifications are created
 * and used only inside CallAfter, on the user-interface thread.
 */
#include "server/ui/DesktopPromptService.h"
#include "server/PageInput.h"

#include <wx/app.h>

#include <memory>

#include "controls/ExtendedMessageBox.h"
#include "core/base/FailureLog.h"
#include "platform/DesktopNotice.h"
#include "server/GlimmoraServer.h"
#include "server/ui/ConnectionTypeDlg.h"
#include "server/ui/FTPLoginDlg.h"

namespace {

using namespace controls;

// The caption kind of a button id.
std::optional<CaptionKind> KindOf(int id) {
    // Ids not listed give no caption kind, so Box silently ignores captions supplied for them.
    switch (id) {
        case kIdOk:
            return kCapOk;
        case kIdCancel:
            return kCapCancel;
        case kIdYes:
            return kCapYes;
        case kIdNo:
            return kCapNo;
        case kIdAbort:
            return kCapAbort;
        case kIdRetry:
            return kCapRetry;
        case kIdIgnore:
            return kCapIgnore;
        case kIdTryAgain:
            return kCapTryAgain;
        case kIdContinue:
            return kCapContinue;
        default:
            return std::nullopt;
    }
}

const char* const kCaption = "Glimmora";

}  // namespace

CDesktopPromptService::CDesktopPromptService() = default;
CDesktopPromptService::~CDesktopPromptService() = default;

std::string CDesktopPromptService::AnnouncementSummary(const std::string& site) {
    // An empty site gives the generic summary; "a.org" gives "Glimmora asks about a.org".
    return site.empty() ? "Glimmora asks a question" : "Glimmora asks about " + site;
}

std::string CDesktopPromptService::AnnouncementBody() {
    return "A page waits for your answer. Click here to bring the question up.";
}

void CDesktopPromptService::BringUpQuestions() {
    // Only top-level windows that are CPromptDialogs are raised; other windows are left alone.
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* dialog = dynamic_cast<CPromptDialog*>(window))
            dialog->BringUp();
}

void CDesktopPromptService::AnnounceQuestion(const std::string& site) {
    wxAppConsole* app = wxAppConsole::GetInstance();
    // Without an application object there is no thread to post to, so nothing is announced.
    if (!app)
        return;
    // The summary is computed on the calling thread and captured by value. Only the posted lambda
    // touches m_notice.
    app->CallAfter([this, summary = AnnouncementSummary(site)] {
        // The notice is made once, on the first announcement, and reused for later ones.
        if (!m_notice)
            m_notice = std::make_unique<platform::DesktopNotice>(
                "Glimmora", [logged = std::make_shared<bool>(false)](const std::string& reason) {
                    // Without a notification service the question still shows; said once.
                    if (!*logged)
                        base::LogFailure("questions", "announce a question on the desktop", reason);
                    *logged = true;
                });
        // A click on the notification raises every question on screen, not only the one about this
        // site.
        m_notice->Show(summary, AnnouncementBody(), [] { BringUpQuestions(); });
    });
}

void CDesktopPromptService::WithdrawAnnouncement() {
    if (wxAppConsole* app = wxAppConsole::GetInstance())
        app->CallAfter([this] {
            // If nothing was ever announced there is no notice, and the withdrawal does nothing.
            if (m_notice)
                m_notice->Close();
        });
}

int CDesktopPromptService::AskWithdrawable(CUiPrompter::Start start, int cancelAnswer,
                                           QuestionWithdrawal* withdrawal) {
    // cancelAnswer is what the prompter returns when the question is cancelled rather than
    // answered.
    const int answer =
        m_prompter.Ask(std::move(start), cancelAnswer, [withdrawal](CUiPrompter::Cancel cancel) {
            if (withdrawal)
                withdrawal->SetCancel(std::move(cancel));
        });
    // Once the answer is in, the withdrawal no longer holds a cancel for a question that has
    // ended.
    if (withdrawal)
        withdrawal->ClearCancel();
    return answer;
}

int CDesktopPromptService::Box(const std::string& text, const std::string& caption, unsigned style,
                               const std::map<int, std::string>& captions, QuestionWithdrawal* withdrawal) {
    MESSAGE_BOX_PARAMS params;
    params.options = MESSAGE_BOX_PARAMS::kOptionTwoTone;
    for (const auto& [id, buttonCaption] : captions)
        if (const std::optional<CaptionKind> kind = KindOf(id)) {
            // Custom captions are switched on only when at least one supplied id maps to a caption
            // kind.
            params.useCustomCaptions = true;
            params.captions[*kind] = buttonCaption;
        }
    const MessageBoxModel model(&params, text, caption.c_str(), style);
    const int result = AskWithdrawable(
        [model](CUiPrompter::Done done) -> std::function<void()> {
            // Each box has no parent and is shown modeless; done receives the button that ended
            // it.
            auto* box = new CExtendedMessageDialog(nullptr, model);
            box->ShowModeless(std::move(done));
            // The returned function is what a cancel or withdrawal calls to take the box down.
            return [box] { box->Dismiss(); };
        },
        kCancel, withdrawal);
    // The prompter's result is converted by ButtonIdOf before it is returned.
    return ButtonIdOf(result);
}

int CDesktopPromptService::ShowMessageBox(const MessageBox& box, QuestionWithdrawal* withdrawal) {
    return Box(box.text, box.caption, box.style, box.buttonCaptions, withdrawal);
}

std::optional<ConnectionRecord> CDesktopPromptService::AskConnectionType(
    CConnectionTypeManager& records, const std::string& siteName, const std::string& shownName,
    const std::optional<ConnectionRecord>& existing, QuestionWithdrawal* withdrawal) {
    // Held by a shared pointer, so the slot outlives the Start lambda and the dialog's callback,
    // which fill it later.
    auto result = std::make_shared<std::optional<ConnectionRecord>>();
    const int answer = AskWithdrawable(
        [&records, siteName, shownName, existing, result](CUiPrompter::Done done) -> std::function<void()> {
            auto* dialog = new CConnectionTypeDlg(records, siteName, shownName, existing, nullptr);
            // Made now and shown on the next turn: the program answers between the two.
            dialog->ShowModelessNext([dialog, result, done](int code) {
                *result = dialog->GetResult();
                done(code);
            });
            return [dialog] { dialog->Dismiss(); };
        },
        wxID_CANCEL, withdrawal);
    // A non-OK answer gives std::nullopt, even if the dialog had stored a result.
    if (answer != wxID_OK)
        return std::nullopt;
    return *result;
}

bool CDesktopPromptService::AskFtpLogin(const std::string& serverName, FtpLogin& login,
                                        QuestionWithdrawal* withdrawal) {
    // The dialog is seeded from a copy. login is written only when OK is the answer, so it stays
    // unchanged on Cancel.
    auto typed = std::make_shared<FtpLogin>(login);
    const int answer = AskWithdrawable(
        [serverName, typed](CUiPrompter::Done done) -> std::function<void()> {
            auto* dialog =
                new CFTPLoginDlg(nullptr, serverName, typed->user, typed->password, typed->remember);
            dialog->ShowModeless([dialog, typed, done](int code) {
                // Values are read inside the callback, while the dialog still exists, and only on
                // OK.
                if (code == wxID_OK)
                    *typed = FtpLogin{dialog->GetUser(), dialog->GetPassword(), dialog->GetRemember()};
                done(code);
            });
            return [dialog] { dialog->Dismiss(); };
        },
        wxID_CANCEL, withdrawal);
    if (answer != wxID_OK)
        return false;
    login = *typed;
    return true;
}

std::optional<bool> CDesktopPromptService::AskFileFolderAccess(const std::string& folder,
                                                               QuestionWithdrawal* withdrawal) {
    // The folder is cleaned and bounded by 1024 before it reaches the text. No custom captions are
    // passed.
    const int answer = Box(FileFolderQuestion(PageInput::SanitizeForPrompt(folder, 1024)), kCaption,
                           kMbYesNo | kMbIconQuestion | kMbNoResource, {}, withdrawal);
    if (answer == kIdYes)
        return true;
    if (answer == kIdNo)
        return false;
    // Anything other than Yes or No, such as a cancel, gives std::nullopt instead of a decision.
    return std::nullopt;
}

std::string CDesktopPromptService::UnknownHostKeyText(const std::string& host, int port,
                                                      const std::string& keyType,
                                                      const std::string& fingerprint) {
    // Host, key type and fingerprint are each cleaned; the port is printed as a number.
    return "The server " + PageInput::SanitizeForPrompt(host) + " (port " + std::to_string(port) +
           ") is not in the list of known hosts.\n\nIts " + PageInput::SanitizeForPrompt(keyType) +
           " key fingerprint is\n" + PageInput::SanitizeForPrompt(fingerprint) +
           "\n\nTrust this key and connect?";
}

std::string CDesktopPromptService::HostKeyChangedText(const std::string& host, int port,
                                                      const std::string& keyType,
                                                      const std::string& fingerprint) {
    return "The host key of the server " + PageInput::SanitizeForPrompt(host) + " (port " +
           std::to_string(port) + ") has changed.\n\nIt now offers the " +
           PageInput::SanitizeForPrompt(keyType) + " key\n" + PageInput::SanitizeForPrompt(fingerprint) +
           "\n\nThe connection was refused.";
}

// Passes no withdrawal, so this question ends only through an answer or through CancelAll.
bool CDesktopPromptService::AskUnknownHostKey(const std::string& host, int port, const std::string& keyType,
                                              const std::string& fingerprint) {
    // No is the default: trusting a key takes a deliberate choice.
    return Box(UnknownHostKeyText(host, port, keyType, fingerprint), kCaption,
               kMbYesNo | kMbIconWarning | kMbDefButton2 | kMbNoResource) == kIdYes;
}

void CDesktopPromptService::ShowHostKeyChanged(const std::string& host, int port, const std::string& keyType,
                                               const std::string& fingerprint) {
    // Shows only an OK button, and its result is ignored.
    Box(HostKeyChangedText(host, port, keyType, fingerprint), kCaption, kMbOk | kMbIconError | kMbNoResource);
}

std::string CDesktopPromptService::UntrustedCertificateText(const std::string& host, int port,
                                                            const std::string& subject,
                                                            const std::string& fingerprint,
                                                            const std::string& reason) {
    // Every text from the server, including the reason, is cleaned before it is shown.
    return "The FTPS server " + PageInput::SanitizeForPrompt(host) + " (port " + std::to_string(port) +
           ") shows a certificate that this system does not trust (" + PageInput::SanitizeForPrompt(reason) +
           ").\n\nSubject: " + PageInput::SanitizeForPrompt(subject) + "\nSHA-256 fingerprint:\n" +
           PageInput::SanitizeForPrompt(fingerprint) +
           "\n\nAccept this certificate for this server and connect?";
}

std::string CDesktopPromptService::CertificateChangedText(const std::string& host, int port,
                                                          const std::string& subject,
                                                          const std::string& fingerprint) {
    return "The certificate of the FTPS server " + PageInput::SanitizeForPrompt(host) + " (port " +
           std::to_string(port) + ") has changed since it was accepted.\n\nIt now shows\nSubject: " +
           PageInput::SanitizeForPrompt(subject) + "\nSHA-256 fingerprint:\n" +
           PageInput::SanitizeForPrompt(fingerprint) + "\n\nThe connection was refused.";
}

bool CDesktopPromptService::AskUntrustedCertificate(const std::string& host, int port,
                                                    const std::string& subject,
                                                    const std::string& fingerprint,
                                                    const std::string& reason) {
    // No is the default: accepting a certificate takes a deliberate choice.
    return Box(UntrustedCertificateText(host, port, subject, fingerprint, reason), kCaption,
               kMbYesNo | kMbIconWarning | kMbDefButton2 | kMbNoResource) == kIdYes;
}

void CDesktopPromptService::ShowCertificateChanged(const std::string& host, int port,
                                                   const std::string& subject,
                                                   const std::string& fingerprint) {
    // Like ShowHostKeyChanged, this is informational only, and its result is ignored.
    Box(CertificateChangedText(host, port, subject, fingerprint), kCaption,
        kMbOk | kMbIconError | kMbNoResource);
}
