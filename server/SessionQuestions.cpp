/*
 * Routes the session server's questions to the prompt service when one is set, and answers with
 * kCancel, nullopt or false when none is. Warnings and yes/no questions are built as session boxes
 * under the server's caption. Folder access is settled from the connection records first, and the
 * user is asked only when no answer is kept.
 */
#include "server/SessionQuestions.h"

#include "server/PageInput.h"
#include "server/SessionCodes.h"
#include "server/SessionFileSearch.h"

void SessionQuestions::CancelAll() {
    if (m_prompts)
        m_prompts->CancelAll();
}

void SessionQuestions::Resume() {
    if (m_prompts)
        m_prompts->Resume();
}

int SessionQuestions::Ask(const ISessionPromptService::MessageBox& box) {
    // kCancel is also what Warn and AskYesNo return without a service.
    return m_prompts ? m_prompts->ShowMessageBox(box) : ISessionPromptService::kCancel;
}

int SessionQuestions::Warn(const std::string& text) {
    return Ask(MakeSessionBox(kSessionBoxCaption, text, SessionBoxStyle::kOkWarning));
}

int SessionQuestions::AskYesNo(const std::string& text, const std::string& yes, const std::string& no) {
    return Ask(MakeSessionBox(kSessionBoxCaption, text, SessionBoxStyle::kYesNoWarning,
                              {{ISessionPromptService::kYes, yes}, {ISessionPromptService::kNo, no}}));
}

std::optional<ConnectionRecord> SessionQuestions::AskConnectionType(
    const std::string& siteName, const std::optional<ConnectionRecord>& existing) {
    if (!m_prompts)
        return std::nullopt;
    // The raw name goes to the service for the records, and the cleaned name is passed for
    // display.
    return m_prompts->AskConnectionType(m_connections, siteName, PageInput::SanitizeForPrompt(siteName),
                                        existing);
}

bool SessionQuestions::AskFtpLogin(const std::string& shownName, ISessionPromptService::FtpLogin& login) {
    // Without a service this returns false and login is left untouched.
    return m_prompts && m_prompts->AskFtpLogin(shownName, login);
}

bool SessionQuestions::MayUseFileFolder(const std::string& siteBase, const std::string& protocol) {
    switch (m_connections.GetFolderAccess(siteBase)) {
        case CConnectionTypeManager::FolderAccess::kAllowed:
            return true;
        case CConnectionTypeManager::FolderAccess::kRefused:
            return false;
        case CConnectionTypeManager::FolderAccess::kUnasked:
            break;
    }
    // For "file" the page root is derived from siteBase; for other protocols siteBase loses its
    // first five characters.
    const std::string folder = protocol == "file" ? FilePageRoot(siteBase) : siteBase.substr(5);
    // A folder that cannot be shown as it is cannot be asked about.
    if (!m_prompts || PageInput::SanitizeForPrompt(folder, PageInput::kMaxSheetPathLength) != folder)
        return false;
    const std::optional<bool> allowed = m_prompts->AskFileFolderAccess(folder);
    // Nothing is stored, so GetFolderAccess stays kUnasked for this site.
    if (!allowed)
        return false;
    // Only a yes or no answer is kept, and it is returned as given.
    m_connections.SetFolderAccess(siteBase, *allowed);
    return *allowed;
}
