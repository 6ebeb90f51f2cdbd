// The questions the session server puts to the user, through the prompt service: its boxes, the
// connection-type and FTP login dialogs, and whether pages opened from files may use a folder.
// Without a prompt service every question is answered with cancel.
//
// Questions are put one at a time, in the order they were asked; a question whose page has gone
// is withdrawn, whether it waits for its turn or is on screen, and CancelAll cancels every one.
// Each question on screen is announced with the site it is about, and the announcement withdrawn
// once it is answered.
#pragma once

#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>

#include "server/ConnectionTypeManager.h"
#include "server/sessions/SessionPromptService.h"

class SessionQuestions {
public:
    // The page of a question that belongs to none.
    static constexpr int kNoPage = -1;
    // Whether a page is still connected; asked now and then while its question waits or shows.
    using PageCheck = std::function<bool(int pageId)>;
    static constexpr int kPageCheckMs = 250;

    // prompts is not owned and must outlive this object.
    SessionQuestions(CConnectionTypeManager& connections, ISessionPromptService* prompts)
        : m_connections(connections), m_prompts(prompts) {}

    void SetPromptService(ISessionPromptService* prompts) { m_prompts = prompts; }
    void SetPageCheck(PageCheck check) { m_pageCheck = std::move(check); }
    ISessionPromptService* GetPromptService() const { return m_prompts; }
    // Questions that wait or show are answered with cancel, and new ones too until Resume (the
    // prompt service answers them at once).
    void CancelAll();
    void Resume();

    // Each question is asked for pageId (kNoPage: for none): it waits for the questions asked
    // before it and is withdrawn (answered as cancelled) when the page goes. site names what the
    // question is about in its announcement ("": nothing named).
    int Ask(const ISessionPromptService::MessageBox& box, int pageId = kNoPage, const std::string& site = "");
    // The server's warning with an OK button.
    int Warn(const std::string& text, int pageId = kNoPage, const std::string& site = "");
    // The server's warning with Yes and No buttons, captioned yes and no.
    int AskYesNo(const std::string& text, const std::string& yes, const std::string& no, int pageId = kNoPage,
                 const std::string& site = "");
    // The site name is shown cleaned; the dialog may change the records.
    std::optional<ConnectionRecord> AskConnectionType(const std::string& siteName,
                                                      const std::optional<ConnectionRecord>& existing,
                                                      int pageId = kNoPage);
    bool AskFtpLogin(const std::string& shownName, ISessionPromptService::FtpLogin& login,
                     int pageId = kNoPage);
    // Whether pages opened from files may use the folder of siteBase: the user's kept answer, or
    // the user is asked (a question left unanswered refuses and is asked again next time).
    bool MayUseFileFolder(const std::string& siteBase, const std::string& protocol, int pageId = kNoPage);
    // The page has gone: its questions are withdrawn. Any thread.
    void PageGone(int pageId);
    // Questions asked and not yet answered (on screen or waiting their turn).
    size_t Questions() const;

private:
    struct Turn {
        int pageId;
        QuestionWithdrawal withdrawal;
    };
    // Whether the turn's page is still there (kNoPage always is).
    bool PageThere(const Turn& turn) const;
    // Runs show in the page's turn, with what withdraws it, announced as a question about site;
    // false (show not run, or its answer void) when the question was withdrawn or cancelled.
    bool InTurn(int pageId, const std::string& site, const std::function<void(QuestionWithdrawal*)>& show);

    CConnectionTypeManager& m_connections;
    ISessionPromptService* m_prompts;
    PageCheck m_pageCheck;
    mutable std::mutex m_turnMutex;
    std::condition_variable m_turnChanged;
    std::list<Turn*> m_turns;  // front: the question on screen
};
