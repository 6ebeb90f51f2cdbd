/*
 * Plays the session server's prompt dialogs from queues the test fills, one per kind of answer.
 * Every question is recorded before it is shown, so WaitForQuestions and CountQuestions see it
 * even while it is held. All state sits under m_mutex, and m_cv wakes both waiting tests and held
 * questions: Record, Release, ReleaseOne, CancelAll and a withdrawal notify it. Boxes, connection
 * types, logins and folder questions pass through Show, which applies HoldNext, HoldAll, CancelAll
 * and withdrawal. Host-key and certificate questions never wait and only check m_cancelled.
 */
#include "tests/support/ScriptedSessionPrompts.h"

#include <algorithm>
#include <chrono>

#include "tests/support/ScriptedAnswers.h"

using testutil::TakeAnswer;

CScriptedSessionPrompts::Choice CScriptedSessionPrompts::Local(const std::string& folder) {
    Choice choice;
    choice.kind = Choice::kLocal;
    choice.folder = folder;
    return choice;
}

CScriptedSessionPrompts::Choice CScriptedSessionPrompts::Ftp(const std::string& server,
                                                             const std::string& user,
                                                             const std::string& password) {
    Choice choice;
    choice.kind = Choice::kFtp;
    choice.server = server;
    choice.user = user;
    choice.password = password;
    // The other fields keep the Choice defaults: port and protocol 0, remember false.
    choice.folder = "/";
    return choice;
}

void CScriptedSessionPrompts::QueueChoice(const Choice& choice) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_choices.push_back(choice);
}

void CScriptedSessionPrompts::QueueLogin(const std::optional<FtpLogin>& login) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_logins.push_back(login);
}

void CScriptedSessionPrompts::QueueBoxAnswer(int answer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_boxAnswers.push_back(answer);
}

void CScriptedSessionPrompts::QueueHostKeyAnswer(bool trust) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hostKeyAnswers.push_back(trust);
}

void CScriptedSessionPrompts::QueueFolderAnswer(std::optional<bool> allowed) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_folderAnswers.push_back(allowed);
}

void CScriptedSessionPrompts::HoldNext() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_holdNext = true;
}

void CScriptedSessionPrompts::Release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held = false;
    // Show sets m_held itself when the held question arrives, so a Release must come after that
    // question is shown (WaitForQuestions can wait for it).
    m_cv.notify_all();
}

std::vector<CScriptedSessionPrompts::Question> CScriptedSessionPrompts::GetQuestions() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_questions;
}

size_t CScriptedSessionPrompts::CountQuestions(const std::string& kind) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Counts by exact kind string.
    return static_cast<size_t>(std::count_if(m_questions.begin(), m_questions.end(),
                                             [&](const Question& q) { return q.kind == kind; }));
}

bool CScriptedSessionPrompts::WaitForQuestions(size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Record notifies m_cv, so the predicate is rechecked at each new question. The result is
    // false when timeoutMs passes first.
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [&] { return m_questions.size() >= count; });
}

// Every caller already holds m_mutex.
void CScriptedSessionPrompts::Record(Question question) {
    m_questions.push_back(std::move(question));
    m_cv.notify_all();
}

bool CScriptedSessionPrompts::Show(std::unique_lock<std::mutex>& lock, QuestionWithdrawal* withdrawal,
                                   bool holdable) {
    // m_showing counts the questions inside Show right now, held or not; m_maxShowing keeps its
    // peak for MaxAtOnce.
    m_maxShowing = std::max(m_maxShowing, ++m_showing);
    if (withdrawal) {
        // m_mutex is not held while calling into withdrawal. The callback set here locks m_mutex
        // itself and wakes every wait, so a withdrawal from another thread lets the predicates
        // below see IsWithdrawn.
        lock.unlock();
        withdrawal->SetCancel([this] {
            std::lock_guard<std::mutex> inner(m_mutex);
            m_cv.notify_all();
        });
        lock.lock();
    }
    const auto withdrawn = [&] { return withdrawal && withdrawal->IsWithdrawn(); };
    // HoldNext applies only to holdable questions and is taken by the first one. A question that
    // takes it skips the HoldAll wait.
    if (holdable && m_holdNext) {
        m_holdNext = false;
        m_held = true;
        m_cv.wait(lock, [&] { return !m_held || m_cancelled || withdrawn(); });
    } else if (m_holdAll) {
        // Each release lets one question through. With two waiting and one ReleaseOne, both wake:
        // the first to relock finds m_releases at 1 and takes it to 0, and the second waits again.
        // A withdrawn question leaves its release for the others.
        m_cv.wait(lock, [&] { return m_releases > 0 || m_cancelled || withdrawn(); });
        if (m_releases > 0 && !withdrawn())
            --m_releases;
    }
    --m_showing;
    // The cancel hook is removed before the result is judged, again without m_mutex held.
    if (withdrawal) {
        lock.unlock();
        withdrawal->ClearCancel();
        lock.lock();
    }
    // Withdrawal wins over cancellation and is counted for CountWithdrawn; the notify makes every
    // wait on m_cv recheck.
    if (withdrawn()) {
        ++m_withdrawn;
        m_cv.notify_all();
        return true;
    }
    return m_cancelled;
}

int CScriptedSessionPrompts::ShowMessageBox(const MessageBox& box, QuestionWithdrawal* withdrawal) {
    std::unique_lock<std::mutex> lock(m_mutex);
    Question question;
    question.kind = "box";
    question.text = box.text;
    question.caption = box.caption;
    question.style = box.style;
    question.buttons = box.buttonCaptions;
    Record(question);
    if (Show(lock, withdrawal, false))
        return kCancel;
    // A queued answer wins. Otherwise a box whose buttons are only OK answers kOk, and any other
    // answers kNo.
    return TakeAnswer(m_boxAnswers).value_or((box.style & kStyleButtonsMask) == kStyleOk ? kOk : kNo);
}

void CScriptedSessionPrompts::HoldAll() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_holdAll = true;
}

void CScriptedSessionPrompts::ReleaseOne() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_releases;
    m_cv.notify_all();
}

size_t CScriptedSessionPrompts::CountWithdrawn() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_withdrawn;
}

std::vector<std::string> CScriptedSessionPrompts::GetAnnouncements() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_announcements;
}

void CScriptedSessionPrompts::AnnounceQuestion(const std::string& site) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_announcements.push_back(site);
}

void CScriptedSessionPrompts::WithdrawAnnouncement() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_announcements.push_back("-");
}

size_t CScriptedSessionPrompts::MaxAtOnce() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_maxShowing;
}

size_t CScriptedSessionPrompts::Showing() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_showing;
}

std::optional<ConnectionRecord> CScriptedSessionPrompts::AskConnectionType(
    CConnectionTypeManager& records, const std::string& siteName, const std::string& shownName,
    const std::optional<ConnectionRecord>& existing, QuestionWithdrawal* withdrawal) {
    std::unique_lock<std::mutex> lock(m_mutex);
    Question question;
    question.kind = "connection type";
    question.site = siteName;
    question.text = shownName;
    question.existing = existing;
    Record(question);
    if (Show(lock, withdrawal, true))
        return std::nullopt;
    const std::optional<Choice> choice = TakeAnswer(m_choices);
    // records is called without m_mutex held. A queued kCancel and an empty queue both give
    // nothing.
    lock.unlock();
    if (!choice)
        return std::nullopt;
    switch (choice->kind) {
        case Choice::kLocal:
            return records.SetLocalConnection(siteName, choice->folder);
        case Choice::kFtp:
            return records.SetFtpConnection(siteName, choice->folder, choice->server, choice->user,
                                            choice->password, choice->port, choice->protocol,
                                            choice->remember);
        case Choice::kCancel:
            break;
    }
    return std::nullopt;
}

bool CScriptedSessionPrompts::AskFtpLogin(const std::string& serverName, FtpLogin& login,
                                          QuestionWithdrawal* withdrawal) {
    std::unique_lock<std::mutex> lock(m_mutex);
    Question question;
    question.kind = "ftp login";
    question.site = serverName;
    question.text = login.user;
    Record(question);
    if (Show(lock, withdrawal, false))
        return false;
    // An outer nothing means an empty queue and an inner nothing a queued refusal; value_or
    // flattens both to false. A given login replaces the caller's.
    const std::optional<FtpLogin> answer = TakeAnswer(m_logins).value_or(std::nullopt);
    if (!answer)
        return false;
    login = *answer;
    return true;
}

std::optional<bool> CScriptedSessionPrompts::AskFileFolderAccess(const std::string& folder,
                                                                 QuestionWithdrawal* withdrawal) {
    std::unique_lock<std::mutex> lock(m_mutex);
    Question question;
    question.kind = "file folder";
    question.site = folder;
    question.text = FileFolderQuestion(folder);
    Record(question);
    if (Show(lock, withdrawal, false))
        return std::nullopt;
    // An empty queue and a queued nothing both leave the question unanswered.
    return TakeAnswer(m_folderAnswers).value_or(std::nullopt);
}

void CScriptedSessionPrompts::CancelAll() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cancelled = true;
    m_cv.notify_all();
}

void CScriptedSessionPrompts::Resume() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Nothing waits for m_cancelled to turn false, so there is no notify; later questions get
    // answered again.
    m_cancelled = false;
}

void CScriptedSessionPrompts::RecordHostQuestion(const std::string& kind, const std::string& host) {
    Question question;
    question.kind = kind;
    question.site = host;
    Record(question);
}

bool CScriptedSessionPrompts::AskUnknownHostKey(const std::string& host, int, const std::string&,
                                                const std::string&) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The port, key type and fingerprint are not recorded.
    RecordHostQuestion("unknown host key", host);
    // While cancelled, the short-circuit leaves the queued answers untouched. Otherwise an empty
    // queue refuses.
    return !m_cancelled && TakeAnswer(m_hostKeyAnswers).value_or(false);
}

void CScriptedSessionPrompts::ShowHostKeyChanged(const std::string& host, int, const std::string&,
                                                 const std::string&) {
    std::lock_guard<std::mutex> lock(m_mutex);
    RecordHostQuestion("host key changed", host);
}

void CScriptedSessionPrompts::QueueCertificateAnswer(bool accept) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_certificateAnswers.push_back(accept);
}

bool CScriptedSessionPrompts::AskUntrustedCertificate(const std::string& host, int,
                                                      const std::string& subject,
                                                      const std::string& fingerprint,
                                                      const std::string& reason) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Question question;
    question.kind = "untrusted certificate";
    question.site = host;
    question.text = subject;
    question.fingerprint = fingerprint;
    question.reason = reason;
    Record(question);
    // Same rule as host keys, using its own queue.
    return !m_cancelled && TakeAnswer(m_certificateAnswers).value_or(false);
}

void CScriptedSessionPrompts::ShowCertificateChanged(const std::string& host, int, const std::string& subject,
                                                     const std::string& fingerprint) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Question question;
    question.kind = "certificate changed";
    question.site = host;
    question.text = subject;
    question.fingerprint = fingerprint;
    Record(question);
}
