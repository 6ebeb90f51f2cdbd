// The questions that the session server and its worker put to the user: the connection-type
// dialog, the FTP login dialog, the error boxes and whether pages opened from files may use a
// folder. The application's service shows each on the user-interface thread and blocks only the
// asking thread; tests answer from a script. The server never holds a server, session or records
// lock while a question waits.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/base/PromptService.h"
#include "server/ConnectionTypeManager.h"

// Lets the asker take a question back (its page has gone). The service hands over what cancels
// the question while it waits or shows; Withdraw runs it, and a question withdrawn before that
// is cancelled as soon as it is handed over. A withdrawn question is answered as cancelled.
class QuestionWithdrawal {
public:
    // Any thread.
    void Withdraw() {
        std::function<void()> cancel;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_withdrawn = true;
            cancel = std::move(m_cancel);
            m_cancel = nullptr;
        }
        if (cancel)
            cancel();
    }
    bool IsWithdrawn() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_withdrawn;
    }
    // The service's: cancel is run at once when the question is already withdrawn.
    void SetCancel(std::function<void()> cancel) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_withdrawn) {
                m_cancel = std::move(cancel);
                return;
            }
        }
        cancel();
    }
    // The service's, once the question is answered: nothing is cancelled any more.
    void ClearCancel() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cancel = nullptr;
    }

private:
    mutable std::mutex m_mutex;
    bool m_withdrawn = false;
    std::function<void()> m_cancel;
};

class ISessionPromptService : public base::IPromptService {
public:
    // Answers of a message box.
    enum Answer { kOk = 1, kCancel = 2, kYes = 6, kNo = 7 };
    // Style bits of a message box.
    enum Style : unsigned {
        kStyleOk = 0x0,
        kStyleYesNo = 0x4,
        kStyleButtonsMask = 0xf,  // the bits that choose the buttons
        kStyleWarning = 0x30,
        kStyleForeground = 0x10000,
        kStyleNoResource = 0x20000000,  // captions are not looked up
        kStyleNoSound = 0x40000000,
    };

    struct MessageBox {
        std::string text;  // shown as it stands, never used as a format
        std::string caption;
        unsigned style = 0;
        std::map<int, std::string> buttonCaptions;  // answer -> caption of its button
    };

    struct FtpLogin {
        std::string user;
        std::string password;
        bool remember = false;
    };

    // Shows the box; the answer, or kCancel when the box was cancelled. withdrawal (may be null)
    // lets the asker take this question, and each one below, back.
    virtual int ShowMessageBox(const MessageBox& box, QuestionWithdrawal* withdrawal = nullptr) = 0;

    // The connection-type dialog for the site siteName (shown to the user as shownName), filled
    // from existing when given. On OK the dialog stores its choice in records
    // (SetLocalConnection or SetFtpConnection under siteName) and returns the resulting record;
    // nothing when cancelled. withdrawal (may be null) lets the asker take the question back.
    virtual std::optional<ConnectionRecord> AskConnectionType(CConnectionTypeManager& records,
                                                              const std::string& siteName,
                                                              const std::string& shownName,
                                                              const std::optional<ConnectionRecord>& existing,
                                                              QuestionWithdrawal* withdrawal = nullptr) = 0;

    // The FTP login dialog for serverName, filled from login; on OK login holds what the user
    // typed and the result is true.
    virtual bool AskFtpLogin(const std::string& serverName, FtpLogin& login,
                             QuestionWithdrawal* withdrawal = nullptr) = 0;

    // Whether pages opened from files may use folder: their style sheets there are watched,
    // reported to them when they change and opened for editing at their request. True allows,
    // false refuses, nothing when the question was not answered (it was cancelled).
    virtual std::optional<bool> AskFileFolderAccess(const std::string& folder,
                                                    QuestionWithdrawal* withdrawal = nullptr) = 0;
    // The text of that question, the folder given as its argument.
    static std::string FileFolderQuestion(const std::string& folder) {
        return "A page opened from a file asks to use the folder\n\n" + folder +
               "\n\nAllow pages opened from files to use this folder?";
    }

    // The question about site (shown as it stands; "" for none) is about to be put on screen:
    // the user is told outside the program's windows too (a desktop notification), since the
    // page that caused it may have the user's attention. Withdrawn once it is answered. Any
    // thread; without a way to tell, nothing happens and the question still shows.
    virtual void AnnounceQuestion(const std::string& site) { (void)site; }
    virtual void WithdrawAnnouncement() {}

    // Cancels every question that waits now and every later one until Resume. The server
    // cancels while it stops or ends its sessions (so that nothing waits for a user who is no
    // longer asked) and resumes when it starts.
    virtual void CancelAll() = 0;
    virtual void Resume() = 0;
};
