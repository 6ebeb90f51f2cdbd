/*
 * Puts the server's questions to the user one at a time, in the order they were asked, through the
 * prompt service. Each question is a Turn kept on the asker's stack and listed by pointer in
 * m_turns. Every public question goes through InTurn, which waits for its turn, shows the question
 * without m_turnMutex held and then removes the turn. PageGone and CancelAll withdraw turns from
 * other threads while holding m_turnMutex. The withdrawal's cancel closes a question on screen,
 * and a withdrawn turn's answer is thrown away and reported as cancel.
 */
#include "server/sessions/SessionQuestions.h"

#include <chrono>
#include <thread>

#include "server/PageInput.h"
#include "server/sessions/SessionCodes.h"
#include "server/sessions/SessionFileSearch.h"

void SessionQuestions::CancelAll() {
    // The waiting turns first: once the question on screen is cancelled, the next would show.
    {
        // A turn still waiting has no cancel set yet, so Withdraw only marks it. The notify wakes
        // its wait in InTurn, which then leaves without showing anything.
        std::lock_guard<std::mutex> lock(m_turnMutex);
        for (Turn* turn : m_turns)
            turn->withdrawal.Withdraw();
        m_turnChanged.notify_all();
    }
    if (m_prompts)
        m_prompts->CancelAll();
}

void SessionQuestions::Resume() {
    if (m_prompts)
        m_prompts->Resume();
}

// answer keeps kCancel unless show ran. Even when show ran, a withdrawal while the box was up
// makes InTurn false and the box's answer is dropped.
int SessionQuestions::Ask(const ISessionPromptService::MessageBox& box, int pageId, const std::string& site) {
    int answer = ISessionPromptService::kCancel;
    if (!m_prompts ||
        !InTurn(pageId, site, [&](QuestionWithdrawal* w) { answer = m_prompts->ShowMessageBox(box, w); }))
        return ISessionPromptService::kCancel;
    return answer;
}

int SessionQuestions::Warn(const std::string& text, int pageId, const std::string& site) {
    return Ask(MakeSessionBox(kSessionBoxCaption, text, SessionBoxStyle::kOkWarning), pageId, site);
}

int SessionQuestions::AskYesNo(const std::string& text, const std::string& yes, const std::string& no,
                               int pageId, const std::string& site) {
    return Ask(MakeSessionBox(kSessionBoxCaption, text, SessionBoxStyle::kYesNoWarning,
                              {{ISessionPromptService::kYes, yes}, {ISessionPromptService::kNo, no}}),
               pageId, site);
}

// A question for no page, or one asked when no check is installed, counts as present.
bool SessionQuestions::PageThere(const Turn& turn) const {
    return turn.pageId == kNoPage || !m_pageCheck || m_pageCheck(turn.pageId);
}

bool SessionQuestions::InTurn(int pageId, const std::string& site,
                              const std::function<void(QuestionWithdrawal*)>& show) {
    // turn lives in this stack frame. leave removes its pointer from m_turns before every return,
    // so no other thread sees it after this call ends.
    Turn turn{pageId, {}};
    std::unique_lock<std::mutex> lock(m_turnMutex);
    m_turns.push_back(&turn);
    const auto leave = [&] {
        m_turns.remove(&turn);
        m_turnChanged.notify_all();
    };
    // Waits for the questions before it; a page that leaves meanwhile is not asked.
    while (m_turns.front() != &turn && !turn.withdrawal.IsWithdrawn()) {
        m_turnChanged.wait_for(lock, std::chrono::milliseconds(kPageCheckMs));
        if (!PageThere(turn))
            turn.withdrawal.Withdraw();
    }
    if (turn.withdrawal.IsWithdrawn()) {
        leave();
        return false;
    }
    // The lock is released while the question shows, so PageGone, CancelAll and later askers never
    // wait on the user. The turn stays at the front, so later questions keep waiting.
    lock.unlock();

    // On screen: the page is looked at now and then until the question is answered.
    bool answered = false;
    std::mutex watchMutex;
    std::condition_variable watchChanged;
    std::thread watch;
    // The watcher polls the page while the box is up. Withdrawing then runs the service's cancel,
    // which closes the box.
    if (pageId != kNoPage && m_pageCheck) {
        watch = std::thread([&] {
            std::unique_lock<std::mutex> watchLock(watchMutex);
            while (!watchChanged.wait_for(watchLock, std::chrono::milliseconds(kPageCheckMs),
                                          [&] { return answered; })) {
                if (!PageThere(turn)) {
                    turn.withdrawal.Withdraw();
                    return;
                }
            }
        });
    }
    // The page is checked once more here, because a turn that was already at the front left the
    // wait without any check.
    if (PageThere(turn)) {
        m_prompts->AnnounceQuestion(PageInput::SanitizeForPrompt(site));
        show(&turn.withdrawal);
        m_prompts->WithdrawAnnouncement();
    } else {
        turn.withdrawal.Withdraw();
    }
    // answered is set under watchMutex so the watcher's predicate sees it. The join makes sure the
    // thread no longer touches turn before turn goes out of scope.
    if (watch.joinable()) {
        {
            std::lock_guard<std::mutex> watchLock(watchMutex);
            answered = true;
        }
        watchChanged.notify_all();
        watch.join();
    }
    lock.lock();
    leave();
    return !turn.withdrawal.IsWithdrawn();
}

std::optional<ConnectionRecord> SessionQuestions::AskConnectionType(
    const std::string& siteName, const std::optional<ConnectionRecord>& existing, int pageId) {
    std::optional<ConnectionRecord> record;
    // The records get the raw siteName; the user sees a cleaned copy.
    if (!m_prompts || !InTurn(pageId, siteName, [&](QuestionWithdrawal* w) {
            record = m_prompts->AskConnectionType(m_connections, siteName,
                                                  PageInput::SanitizeForPrompt(siteName), existing, w);
        }))
        return std::nullopt;
    return record;
}

void SessionQuestions::PageGone(int pageId) {
    std::lock_guard<std::mutex> lock(m_turnMutex);
    for (Turn* turn : m_turns)
        if (turn->pageId == pageId)
            turn->withdrawal.Withdraw();
    m_turnChanged.notify_all();
}

size_t SessionQuestions::Questions() const {
    std::lock_guard<std::mutex> lock(m_turnMutex);
    return m_turns.size();
}

bool SessionQuestions::AskFtpLogin(const std::string& shownName, ISessionPromptService::FtpLogin& login,
                                   int pageId) {
    bool ok = false;
    // True only when the turn was not withdrawn and the dialog returned OK.
    return m_prompts &&
           InTurn(pageId, shownName,
                  [&](QuestionWithdrawal* w) { ok = m_prompts->AskFtpLogin(shownName, login, w); }) &&
           ok;
}

bool SessionQuestions::MayUseFileFolder(const std::string& siteBase, const std::string& protocol,
                                        int pageId) {
    // A kept answer returns at once, without waiting for a turn.
    switch (m_connections.GetFolderAccess(siteBase)) {
        case CConnectionTypeManager::FolderAccess::kAllowed:
            return true;
        case CConnectionTypeManager::FolderAccess::kRefused:
            return false;
        case CConnectionTypeManager::FolderAccess::kUnasked:
            break;
    }
    // The folder shown is the one that will be used.
    const std::string folder = protocol == "file" ? FilePageRoot(siteBase) : siteBase.substr(5);
    // A folder that cannot be shown as it is cannot be asked about.
    if (!m_prompts || PageInput::SanitizeForPrompt(folder, PageInput::kMaxSheetPathLength) != folder)
        return false;
    std::optional<bool> allowed;
    // A withdrawn turn or an unanswered question (nullopt) refuses without storing, so the user is
    // asked again next time. Only a real answer is kept.
    if (!InTurn(pageId, folder,
                [&](QuestionWithdrawal* w) { allowed = m_prompts->AskFileFolderAccess(folder, w); }) ||
        !allowed)
        return false;
    m_connections.SetFolderAccess(siteBase, *allowed);
    return *allowed;
}
