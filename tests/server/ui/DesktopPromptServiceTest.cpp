// The desktop prompt service: the server's questions shown as the program's windows while only
// the asking thread waits, answered on a real display; cancelled at shutdown; and the
// connection dialog shown for a new site that a real page joins on a real session server.
#include "server/ui/DesktopPromptService.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "controls/ExtendedMessageBox.h"
#include "controls/FileEditCtrl.h"
#include "server/GlimmoraServer.h"
#include "server/sessions/SessionCodes.h"
#include "server/sessions/SessionQuestions.h"
#include "server/ui/ConnectionTypeDlg.h"
#include "server/ui/FTPLoginDlg.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WxTestSupport.h"

// The process environment, handed to posix_spawnp so node runs with the same variables as the
// test.
extern char** environ;

namespace {

using controls::CExtendedMessageDialog;
using testutil::FindShown;
using Prompts = ISessionPromptService;

// Runs ask on a worker thread; the test's thread keeps running the events meanwhile.
template <typename T>
class Worker {
public:
    // The thread starts inside the constructor, so ask begins at once. Done turns true only after
    // m_result has been written.
    explicit Worker(std::function<T()> ask)
        : m_thread([this, ask] {
              m_result = ask();
              m_done = true;
          }) {}
    // Destroying a std::thread that is still joinable ends the program, so the destructor joins
    // whenever Result was not called.
    ~Worker() {
        if (m_thread.joinable())
            m_thread.join();
    }
    bool Done() const { return m_done; }
    // Joins before reading, so m_result is complete. Call this only once, because a second join on
    // the same thread throws.
    T Result() {
        m_thread.join();
        return m_result;
    }

private:
    // Declared before m_thread, so this and m_done are built before the thread that writes them
    // starts.
    T m_result{};
    // Atomic because the test thread polls Done while the worker thread sets it.
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// node with a script of this folder, its output read a line at a time.
class NodePage {
public:
    // Spawns node on tests/server/ui/peers/<script> with args and sends its stdout into a pipe
    // whose read end is kept. If pipe2 fails, the pid and the descriptor both stay at -1.
    NodePage(const std::string& script, const std::vector<std::string>& args) {
        int out[2];
        // O_CLOEXEC keeps the pipe's own descriptors out of the child, while the dup2 onto
        // descriptor 1 still gives the child the write end as stdout.
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> argv = {
            "node", std::string(GLIMMORA_SOURCE_DIR) + "/tests/server/ui/peers/" + script};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> raw;
        // raw points into argv's strings, so argv must outlive the spawn. The array is ended by a
        // null pointer, as exec requires.
        for (std::string& arg : argv)
            raw.push_back(arg.data());
        raw.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // On a spawn failure the pid is reset to -1, so the destructor kills nothing.
        if (::posix_spawnp(&m_pid, "node", &actions, nullptr, raw.data(), environ) != 0)
            m_pid = -1;
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        m_out = out[0];
        ::fcntl(m_out, F_SETFL, O_NONBLOCK);
    }
    // Kills node if it is still running and reaps it, so no child outlives the test.
    ~NodePage() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0)
            ::close(m_out);
    }
    // The output so far.
    const std::string& Output() {
        char buffer[4096];
        ssize_t n;
        // Reads until the pipe is empty or closed, appending each time. The returned text
        // therefore holds everything read over all calls.
        while ((n = ::read(m_out, buffer, sizeof buffer)) > 0)
            m_text.append(buffer, static_cast<size_t>(n));
        return m_text;
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_text;
};

}  // namespace

// A worker waits on the login while the user-interface thread goes on with other events.
TEST(DesktopPromptServiceTest, WorkerGetsTheTypedLogin) {
    CDesktopPromptService prompts;
    int ticks = 0;
    // A timer on the user-interface thread counts ticks, to show that the event loop keeps running
    // while the worker is blocked.
    wxTimer other;
    other.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { ++ticks; });
    other.Start(20);
    Prompts::FtpLogin typed;
    // The worker starts with user ann and password old. The answered login is copied into typed,
    // which the test reads only after Result has joined the thread.
    Worker<bool> worker([&] {
        Prompts::FtpLogin login{"ann", "old", false};
        const bool ok = prompts.AskFtpLogin("ftp.site.test", login);
        typed = login;
        return ok;
    });
    CFTPLoginDlg* dialog = nullptr;
    // First waits for the dialog to exist, then for it to be on screen, before typing into it.
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return (dialog = FindShown<CFTPLoginDlg>()) != nullptr; }));
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return dialog->IsShownOnScreen(); }));
    const int before = ticks;
    auto* password = static_cast<wxTextCtrl*>(dialog->FindWindow(CFTPLoginDlg::kIdPassword));
    testutil::FocusOn(password);
    // Selecting the text first makes the typed password replace old rather than add to it.
    password->SelectAll();
    testutil::TypeText("n3w-secret");
    // More than two ticks after typing show that events still flow, while the worker has not yet
    // returned.
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return ticks > before + 2; }));  // the loop runs on
    EXPECT_FALSE(worker.Done());
    testutil::ClickOn(dialog->FindWindow(wxID_OK));
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return worker.Done(); }));
    EXPECT_TRUE(worker.Result());
    // The user keeps ann, because only the password field was typed into.
    EXPECT_EQ("ann", typed.user);
    EXPECT_EQ("n3w-secret", typed.password);
}

TEST(DesktopPromptServiceTest, BoxesOfTheServerAndTheLinks) {
    CDesktopPromptService prompts;
    const std::string kFingerprint =
        "3A:1F:9C:00:D2:47:6B:E8:11:5A:C4:93:7E:20:BB:06:F1:8D:2C:55:A0:19:64:CE:7B:33:E2:48:9D:0A:F6:17";
    // Each case runs one question on a worker, then either clicks press or presses Enter on the
    // box's default button, and checks the worker's value.
    struct Case {
        const char* name;
        std::function<int()> ask;
        int press;  // the button clicked, or 0 for Enter on the default button
        int expected;
    } cases[] = {
        {"server-box-login-failed",
         [&] {
             // A yes/no FTP error box with relabelled buttons; clicking the Yes button returns
             // kYes.
             return prompts.ShowMessageBox(MakeSessionBox(
                 kFtpErrorCaption,
                 "Failed to login to ftp.site.test:21\n\nThe server refused the user name or the "
                 "password.\n\n530 Login incorrect.",
                 SessionBoxStyle::kFtpErrorYesNo, {{Prompts::kYes, "Try Again"}, {Prompts::kNo, "Cancel"}}));
         },
         Prompts::kYes, Prompts::kYes},
        {"server-box-file-folder",
         [&] { return prompts.AskFileFolderAccess("/home/ann/site").value() ? 1 : 0; }, Prompts::kNo, 0},
        {"server-box-unknown-host-key",
         [&] {
             // Enter on the default answer refuses the key, so this case yields 0.
             return prompts.AskUnknownHostKey("sftp.site.test", 22, "ssh-ed25519",
                                              "SHA256:uMQ5v1I2wz0WJvl7mNqYcP7x3TG0Nf2C0h0B4mAmk8E")
                        ? 1
                        : 0;
         },
         0, 0},  // No is the default
        {"server-box-host-key-changed",
         [&] {
             // This call returns no answer, so the case returns 5 just to show that the worker
             // finished once the box closed.
             prompts.ShowHostKeyChanged("sftp.site.test", 22, "ssh-ed25519", "SHA256:abc");
             return 5;
         },
         0, 5},
        {"server-box-untrusted-certificate",
         [&] {
             // The same certificate question as the next case: Enter on the default gives 0 here,
             // and clicking Yes there gives 1.
             return prompts.AskUntrustedCertificate("ftp.site.test", 21, "CN=ftp.site.test,O=Site",
                                                    kFingerprint, "self-signed certificate")
                        ? 1
                        : 0;
         },
         0, 0},  // No is the default
        {"server-box-untrusted-certificate-accepted",
         [&] {
             return prompts.AskUntrustedCertificate("ftp.site.test", 21, "CN=ftp.site.test", kFingerprint,
                                                    "self-signed certificate")
                        ? 1
                        : 0;
         },
         Prompts::kYes, 1},
        {"server-box-certificate-changed",
         [&] {
             // Like the changed host key case, this only informs; 5 marks that the worker
             // returned.
             prompts.ShowCertificateChanged("ftp.site.test", 990, "CN=ftp.site.test", kFingerprint);
             return 5;
         },
         0, 5},
    };
    // Result joins each worker before the next case starts, so only one box is ever looked for at
    // a time.
    for (Case& c : cases) {
        Worker<int> worker(c.ask);
        CExtendedMessageDialog* box = nullptr;
        ASSERT_TRUE(
            testutil::RunEventsUntil([&] { return (box = FindShown<CExtendedMessageDialog>()) != nullptr; }));
        ASSERT_TRUE(testutil::RunEventsUntil([&] { return box->IsShownOnScreen(); }));
        // Each box is saved under its case name before it is answered.
        EXPECT_TRUE(testutil::SaveScreenshot(box, c.name));
        // A non-zero press clicks that button; 0 focuses the model's default button and presses
        // Enter instead.
        if (c.press) {
            testutil::ClickOn(box->GetBoxButton(c.press));
        } else {
            testutil::FocusOn(box->GetBoxButton(box->Model().DefaultId()));
            testutil::PressKey(WXK_RETURN);
        }
        ASSERT_TRUE(testutil::RunEventsUntil([&] { return worker.Done(); })) << c.name;
        EXPECT_EQ(c.expected, worker.Result()) << c.name;
    }
}

// A shutdown ends the worker's wait within a second, closes the dialog, and later questions are
// cancelled at once until the service resumes.
TEST(DesktopPromptServiceTest, CancelAllEndsWaitingQuestions) {
    CDesktopPromptService prompts;
    CConnectionTypeManager records;
    // The worker blocks in AskConnectionType for a site with no record yet.
    Worker<std::optional<ConnectionRecord>> worker(
        [&] { return prompts.AskConnectionType(records, "site.test", "site.test", std::nullopt); });
    ASSERT_TRUE(testutil::RunEventsUntil([] { return FindShown<CConnectionTypeDlg>() != nullptr; }));
    // CancelAll comes from a thread that is neither the user-interface thread nor the worker, as
    // it would at shutdown.
    std::thread stopper([&] { prompts.CancelAll(); });
    stopper.join();
    // Polls with short sleeps and runs no events, so the worker's return within one second does
    // not depend on the event loop.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!worker.Done() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(worker.Done());
    // A cancelled question gives no record, and the manager stays empty.
    EXPECT_FALSE(worker.Result());
    EXPECT_TRUE(testutil::RunEventsUntil([] { return FindShown<CConnectionTypeDlg>() == nullptr; }));
    EXPECT_TRUE(records.GetConnections().empty());

    Prompts::FtpLogin login;
    // Until Resume, new questions end at once: the login is refused, and the box answers kCancel.
    EXPECT_FALSE(prompts.AskFtpLogin("ftp.site.test", login));
    EXPECT_EQ(Prompts::kCancel,
              prompts.ShowMessageBox(MakeSessionBox("Glimmora", "x", SessionBoxStyle::kOkWarning)));
    // After Resume a box is shown again, and clicking its OK button returns kOk.
    prompts.Resume();
    Worker<int> again(
        [&] { return prompts.ShowMessageBox(MakeSessionBox("Glimmora", "x", SessionBoxStyle::kOkWarning)); });
    CExtendedMessageDialog* box = nullptr;
    ASSERT_TRUE(
        testutil::RunEventsUntil([&] { return (box = FindShown<CExtendedMessageDialog>()) != nullptr; }));
    testutil::RunEventsUntil([&] { return box->IsShownOnScreen(); });
    testutil::ClickOn(box->GetBoxButton(controls::kIdOk));
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return again.Done(); }));
    EXPECT_EQ(Prompts::kOk, again.Result());
}

// Connection-type questions of several pages show one at a time; one whose page goes is withdrawn,
// its dialog closed, and the next page's dialog takes its place.
TEST(DesktopPromptServiceTest, ConnectionQuestionsShowOneAtATimeAndGoWithTheirPage) {
    CDesktopPromptService prompts;
    CConnectionTypeManager records;
    // SessionQuestions puts each page's question to the desktop prompts, with records holding the
    // sites.
    SessionQuestions questions(records, &prompts);
    std::mutex gonePagesMutex;
    std::set<int> gonePages;
    // The check is called from other threads, so the set of gone pages is guarded by a mutex. A
    // page counts as present while it is not in the set.
    questions.SetPageCheck([&](int page) {
        std::lock_guard<std::mutex> lock(gonePagesMutex);
        return gonePages.count(page) == 0;
    });
    const auto leave = [&](int page) {
        std::lock_guard<std::mutex> lock(gonePagesMutex);
        gonePages.insert(page);
    };
    Worker<std::optional<ConnectionRecord>> first(
        [&] { return questions.AskConnectionType("one.test", std::nullopt, 1); });
    // Waiting until the first question is counted before asking the other two makes page 1's
    // dialog the first one shown.
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return questions.Questions() == 1; }));
    Worker<std::optional<ConnectionRecord>> second(
        [&] { return questions.AskConnectionType("two.test", std::nullopt, 2); });
    Worker<std::optional<ConnectionRecord>> third(
        [&] { return questions.AskConnectionType("three.test", std::nullopt, 3); });
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return questions.Questions() == 3; }));
    ASSERT_TRUE(testutil::RunEventsUntil([] { return FindShown<CConnectionTypeDlg>() != nullptr; }));
    // Runs pending events, so that any second dialog would already be shown when the dialogs are
    // counted.
    testutil::RunPendingEvents();
    EXPECT_EQ(testutil::FindAllShown<CConnectionTypeDlg>().size(), 1u);

    // The first page leaves (noticed by the check), the second as a closed connection.
    leave(1);
    // Page 2 is reported directly through PageGone, while page 1 is found gone only through the
    // check.
    questions.PageGone(2);
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return first.Done() && second.Done(); }));
    EXPECT_FALSE(first.Result());
    EXPECT_FALSE(second.Result());
    // Only page 3's question is left, and its dialog takes the place of the first.
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return questions.Questions() == 1; }));
    CConnectionTypeDlg* dialog = nullptr;
    ASSERT_TRUE(
        testutil::RunEventsUntil([&] { return (dialog = FindShown<CConnectionTypeDlg>()) != nullptr; }));
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return dialog->IsShownOnScreen(); }));
    EXPECT_EQ("three.test",
              static_cast<wxStaticText*>(dialog->FindWindow(CConnectionTypeDlg::kIdSiteName))->GetLabel());
    EXPECT_EQ(testutil::FindAllShown<CConnectionTypeDlg>().size(), 1u);
    EXPECT_TRUE(testutil::SaveScreenshot(dialog, "connection-type-next-page"));
    // Page 3 leaving withdraws the last question; its worker gets no record, and nothing is
    // stored.
    leave(3);
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return third.Done(); }));
    EXPECT_FALSE(third.Result());
    EXPECT_TRUE(testutil::RunEventsUntil([] { return FindShown<CConnectionTypeDlg>() == nullptr; }));
    EXPECT_TRUE(records.GetConnections().empty());
}

// A login, a box and a folder question of three pages: one window at a time, in order; each
// window goes with its page and the next takes its place. The folder shown is the one used.
TEST(DesktopPromptServiceTest, QuestionsOfEveryKindShowOneAtATime) {
    CDesktopPromptService prompts;
    CConnectionTypeManager records;
    SessionQuestions questions(records, &prompts);
    std::mutex gonePagesMutex;
    std::set<int> gonePages;
    questions.SetPageCheck([&](int page) {
        std::lock_guard<std::mutex> lock(gonePagesMutex);
        return gonePages.count(page) == 0;
    });
    const auto leave = [&](int page) {
        std::lock_guard<std::mutex> lock(gonePagesMutex);
        gonePages.insert(page);
    };
    // Counts the login and message windows shown, which must stay at one as the questions move
    // along.
    const auto windows = [] {
        return testutil::FindAllShown<CFTPLoginDlg>().size() +
               testutil::FindAllShown<CExtendedMessageDialog>().size();
    };
    Worker<bool> login([&] {
        Prompts::FtpLogin typed{"user", "", false};
        return questions.AskFtpLogin("ftp.site.test", typed, 1);
    });
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return questions.Questions() == 1; }));
    Worker<int> box([&] {
        return questions.AskYesNo("Failed to connect to ftp.site.test", "Re-Configure", "Cancel", 2);
    });
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return questions.Questions() == 2; }));
    // The address climbs out of /srv/www with ../.., so the question must name the resolved
    // folder.
    Worker<bool> folder(
        [&] { return questions.MayUseFileFolder("file:///srv/www/../../home/site", "file", 3); });
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return questions.Questions() == 3; }));
    ASSERT_TRUE(testutil::RunEventsUntil([] { return FindShown<CFTPLoginDlg>() != nullptr; }));
    testutil::RunPendingEvents();
    EXPECT_EQ(windows(), 1u);

    // Page 1 leaving refuses the login and lets page 2's box show next.
    leave(1);
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return login.Done(); }));
    EXPECT_FALSE(login.Result());
    CExtendedMessageDialog* shown = nullptr;
    ASSERT_TRUE(
        testutil::RunEventsUntil([&] { return (shown = FindShown<CExtendedMessageDialog>()) != nullptr; }));
    EXPECT_EQ(shown->Model().Text(), "Failed to connect to ftp.site.test");
    testutil::RunPendingEvents();
    EXPECT_EQ(windows(), 1u);

    // A box withdrawn through PageGone answers kCancel to its worker.
    questions.PageGone(2);
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return box.Done(); }));
    EXPECT_EQ(box.Result(), Prompts::kCancel);
    // Waits until the box shown is no longer page 2's box.
    ASSERT_TRUE(testutil::RunEventsUntil([&] {
        shown = FindShown<CExtendedMessageDialog>();
        return shown && shown->Model().Text() != "Failed to connect to ftp.site.test";
    }));
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return shown->IsShownOnScreen(); }));
    // The question names /home/site/, with ../.. resolved and a trailing slash added.
    EXPECT_EQ(shown->Model().Text(), Prompts::FileFolderQuestion("/home/site/"));
    EXPECT_EQ(windows(), 1u);
    EXPECT_TRUE(testutil::SaveScreenshot(shown, "file-folder-question-resolved"));
    leave(3);
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return folder.Done(); }));
    EXPECT_FALSE(folder.Result());
    EXPECT_TRUE(testutil::RunEventsUntil([&] { return windows() == 0; }));
    // A withdrawn folder question stores no answer, so the folder stays unasked.
    EXPECT_EQ(records.GetFolderAccess("file:///srv/www/../../home/site"),
              CConnectionTypeManager::FolderAccess::kUnasked);
}

// A page of a new site joins a real session server; the server asks through the desktop
// service, the user configures the site in the real dialog and the record is saved.
TEST(DesktopPromptServiceTest, NewSiteJoinedByAPageIsConfiguredInTheDialog) {
    // TempFolder gives a real folder whose path is typed as the site's local folder.
    testutil::TempFolder folder;
    CDesktopPromptService prompts;
    CGlimmoraServer server(&prompts);
    // Port 0 lets the system choose a free port, which GetListenPort reads back for the node page.
    server.SetPort(0);
    ASSERT_TRUE(server.Start());
    // The node script joins site.test on that port and prints one line once the join ends.
    NodePage page("join-site.js", {std::to_string(server.GetListenPort()), "site.test"});

    CConnectionTypeDlg* dialog = nullptr;
    // Waits up to 60 seconds for node to start and the server to ask. On failure, the page's
    // output so far is printed.
    ASSERT_TRUE(testutil::RunEventsUntil(
        [&] { return (dialog = FindShown<CConnectionTypeDlg>()) != nullptr; }, 60000))
        << page.Output();
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return dialog->IsShownOnScreen(); }));
    testutil::RunPendingEvents();
    EXPECT_EQ("site.test", static_cast<wxStaticText*>(dialog->FindWindow(CConnectionTypeDlg::kIdSiteName))
                               ->GetLabel()
                               .utf8_string());
    testutil::ClickOn(dialog->FindWindow(CConnectionTypeDlg::kIdLocal));
    // OK is waited on, because it is enabled only after the local method is clicked.
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return dialog->FindWindow(wxID_OK)->IsEnabled(); }));
    testutil::FocusOn(dialog->GetFolderEdit()->GetTextCtrl());
    testutil::TypeText(folder.Path());
    // The typed path is checked through the edit's value, for up to ten seconds, since the
    // keystrokes arrive as events.
    ASSERT_TRUE(testutil::RunEventsUntil(
        [&] { return dialog->GetFolderEdit()->GetValue().utf8_string() == folder.Path(); }, 10000));
    ASSERT_TRUE(testutil::SaveScreenshot(dialog, "connection-type-joined-site"));
    testutil::ClickOn(dialog->FindWindow(wxID_OK));

    // The page's line ends in a newline, so a newline in the output means the page has reported.
    ASSERT_TRUE(
        testutil::RunEventsUntil([&] { return page.Output().find('\n') != std::string::npos; }, 60000));
    EXPECT_EQ("{\"connected\":true}\n", page.Output());
    const std::optional<ConnectionRecord> record = server.GetConnections().FindConnection("site.test");
    ASSERT_TRUE(record);
    EXPECT_EQ(ConnectionRecord::kLocal, record->type);
    EXPECT_EQ(folder.Path(), record->base_dir);
    // The joined page leaves exactly one session on the server.
    EXPECT_EQ(1u, server.GetSessions().size());
    server.Stop();
}

// Asked on the user-interface thread itself, a question waits in a nested loop: answered there,
// or ended by a shutdown from another thread.
TEST(DesktopPromptServiceTest, QuestionOnTheUserInterfaceThread) {
    CDesktopPromptService prompts;
    CExtendedMessageDialog* box = nullptr;
    {
        // These steps run while the question waits in its nested loop: first until the box is on
        // screen, then a click on Yes.
        testutil::UiScript script(
            {[&] { return (box = FindShown<CExtendedMessageDialog>()) && box->IsShownOnScreen(); },
             [&] {
                 testutil::ClickOn(box->GetBoxButton(controls::kIdYes));
                 return true;
             }});
        // The answer is an optional, and clicking Yes gives true.
        EXPECT_EQ(std::optional<bool>(true), prompts.AskFileFolderAccess("/home/ann/site"));
    }
    std::thread stopper;
    {
        // The cancelling thread starts once the login dialog is found, so CancelAll arrives from
        // another thread while the user-interface thread waits.
        testutil::UiScript script({[&] {
            if (!FindShown<CFTPLoginDlg>())
                return false;
            stopper = std::thread([&] { prompts.CancelAll(); });
            return true;
        }});
        Prompts::FtpLogin login{"ann", "", false};
        // Cancelled, the login returns false.
        EXPECT_FALSE(prompts.AskFtpLogin("ftp.site.test", login));
    }
    // Joined outside the scope, because the thread was started from inside the script.
    stopper.join();
    EXPECT_TRUE(testutil::RunEventsUntil([] { return FindShown<CFTPLoginDlg>() == nullptr; }));
}
