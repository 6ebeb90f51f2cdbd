// The questions the session server puts to the user, through the prompt service: its boxes, the
// connection-type and FTP login dialogs, and whether pages opened from files may use a folder.
// Without a prompt service every question is answered with cancel.
#pragma once

#include <optional>
#include <string>

#include "server/ConnectionTypeManager.h"
#include "server/SessionPromptService.h"

class SessionQuestions {
public:
    // prompts is not owned and must outlive this object.
    SessionQuestions(CConnectionTypeManager& connections, ISessionPromptService* prompts)
        : m_connections(connections), m_prompts(prompts) {}

    void SetPromptService(ISessionPromptService* prompts) { m_prompts = prompts; }
    ISessionPromptService* GetPromptService() const { return m_prompts; }
    // Questions that wait are answered with cancel, and new ones too until Resume.
    void CancelAll();
    void Resume();

    int Ask(const ISessionPromptService::MessageBox& box);
    // The server's warning with an OK button.
    int Warn(const std::string& text);
    // The server's warning with Yes and No buttons, captioned yes and no.
    int AskYesNo(const std::string& text, const std::string& yes, const std::string& no);
    // The site name is shown cleaned; the dialog may change the records.
    std::optional<ConnectionRecord> AskConnectionType(const std::string& siteName,
                                                      const std::optional<ConnectionRecord>& existing);
    bool AskFtpLogin(const std::string& shownName, ISessionPromptService::FtpLogin& login);
    // Whether pages opened from files may use the folder of siteBase: the user's kept answer, or
    // the user is asked (a question left unanswered refuses and is asked again next time).
    bool MayUseFileFolder(const std::string& siteBase, const std::string& protocol);

private:
    CConnectionTypeManager& m_connections;
    ISessionPromptService* m_prompts;
};
