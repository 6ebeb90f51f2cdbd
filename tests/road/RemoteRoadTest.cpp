// The road on remote sites: a site whose files live on an FTPS (vsftpd, explicit TLS) or SFTP
// (OpenSSH) account, its pages served by nginx from the account's home and opened in Chromium
// and Firefox. The program asks how the new site is reached; the user answers its connection
// dialog (and, for SFTP, the host-key question) with clicks and keys. The sheets come into the
// cache, an edit saved on the Editor page reaches the server and the pages reload it; a server
// that is down during a save leaves the edit with the user, who is told.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <memory>
#include <sstream>

#include "tests/road/RoadFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RemoteAccount.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Waits.h"

namespace road {
namespace {

// How a remote site is reached, and where its protocol stands in the dialog's list.
// The connection dialog's protocol list, in its order.
const std::string kProtocols[] = {
    "FTP - File Transfer Protocol (Port 21)",
    "FTPS - FTP over Explict TLS/SSL (Port 21)",
    "FTPS - FTP over Implict TLS/SSL (Port 21)",
    "SFTP - SSH File Transfer Protocol (Port 22)",
};

struct Kind {
    const char* name;
    int protocolIndex;  // in kProtocols
    bool sftp;
    bool remember;  // the account is kept (enciphered) in the settings file
};

const Kind kFtps = {"ftps", 1, false, true};
const Kind kSftp = {"sftp", 3, true, false};

std::ostream& operator<<(std::ostream& out, const Kind& kind) {
    return out << kind.name;
}

// The value typed (as the grid and the saved sheet write it) and as the pages compute it.
const char* const kTyped = "rgb(1,2,3)";
const char* const kEdited = "rgb(1, 2, 3)";

// The top-level window that match accepts and every window inside it, in the probe's order.
std::vector<Window> WindowsOf(const std::vector<Window>& all,
                              const std::function<bool(const Window&)>& match) {
    std::vector<Window> found;
    bool inside = false;
    for (const Window& window : all) {
        if (window.depth == 0)
            inside = match(window);
        if (inside)
            found.push_back(window);
    }
    return found;
}

// The first window of cls after the label whose text is label (a dialog's field).
std::optional<Window> FieldAfter(const std::vector<Window>& windows, const std::string& label,
                                 const std::string& cls) {
    bool seen = false;
    for (const Window& window : windows) {
        if (!seen)
            seen = window.cls == "wxStaticText" && window.text == label;
        else if (window.cls == cls)
            return window;
    }
    return std::nullopt;
}

std::optional<Window> WithText(const std::vector<Window>& windows, const std::string& cls,
                               const std::string& text) {
    for (const Window& window : windows)
        if (window.cls == cls && window.text == text)
            return window;
    return std::nullopt;
}

// A button's caption without its mnemonic mark ("&Yes": "Yes").
std::string WithoutMnemonic(std::string caption) {
    caption.erase(std::remove(caption.begin(), caption.end(), '&'), caption.end());
    return caption;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The href of the page's sheet whose address holds name ("" when it has none).
std::string SheetHref(const Json::Value& state, const std::string& name) {
    for (const Json::Value& sheet : state["sheets"])
        if (Contains(sheet.asString(), name))
            return sheet.asString();
    return "";
}

class RemoteRoad : public RoadTest {
protected:
    void SetUp() override {
        RoadTest::SetUp();
        if (HasFatalFailure())
            return;
        if (!peers::IsRoot())
            GTEST_SKIP() << "the remote road needs root for a local account";
        m_account = std::make_unique<peers::RemoteAccount>(m_folder.Path());
        ASSERT_TRUE(m_account->IsValid());
        // The site's pages and sheets in the account's home, all of them the account's.
        m_site = std::make_unique<testutil::LocalSite>(World().ResourcePort(), m_account->Home());
        ASSERT_TRUE(m_site->Running()) << m_site->Error();
        for (const char* path : {"css", "css/main.css", "css/layout.css", "index.html", "report.js"})
            m_account->User().Own(m_account->Home() + "/" + path);
        Driver().User().KeepErrors(Driver().User().Root() + "program-errors.log");
    }

    std::string Password() { return m_account->User().Password(); }
    std::string RemoteFile(const std::string& relative) {
        return testutil::ReadFile(m_account->Home() + "/" + relative);
    }
    std::string UrlOf(const Page& page) {
        return m_site->PageUrl("index.html", World().Reports().Port(), page.name);
    }

    bool Fail(const std::string& why) {
        m_why = why;
        return false;
    }
    std::string WhyNot() { return m_why + "\n" + Why(); }

    // A picture of the whole display, for a person to look at.
    void Screenshot(const std::string& name) {
        const std::string folder = std::string(GLIMMORA_BINARY_DIR) + "/screenshots";
        std::filesystem::create_directories(folder);
        EXPECT_EQ(0, testutil::RunProgram({"/usr/bin/import", "-display", World().Desktop().Name(), "-window",
                                           "root", folder + "/road-remote-" + name + ".png"}));
    }

    // Clicks a field and types text over what it holds.
    bool TypeInto(const std::optional<Window>& field, const std::string& text, const std::string& what) {
        if (!field || !field->enabled)
            return Fail("the dialog has no enabled " + what + " field");
        Input().ClickRect(field->rect);
        if (!testutil::WaitUntil([&] {
                const std::optional<Window> focused =
                    Driver().FindWindow([](const Window& w) { return w.focused; });
                return focused && focused->rect == field->rect;
            }))
            return Fail("the " + what + " field did not take the focus");
        return (Input().Keys({"ctrl+a"}) && Input().Type(text)) || Fail("xdotool did not type " + what);
    }

    testutil::XInput& Input() { return Driver().Input(); }

    // Types value over the declaration's value and ends the edit with Esc, which keeps what was
    // typed (Return would first accept the value helper's own choice), and waits for the row.
    bool TypeAndKeep(const std::string& rule, const std::string& property, const std::string& value) {
        const std::optional<GridRow> row =
            Driver().WaitForRow(rule, property, [](const GridRow& r) { return r.valueRect != "-"; });
        if (!row || !Input().ClickRect(row->valueRect))
            return Fail(rule + " " + property + " could not be clicked");
        if (!testutil::WaitUntil([&] {
                const std::optional<Window> focused =
                    Driver().FindWindow([](const Window& w) { return w.focused; });
                return focused && focused->cls == "views::CCSSGridCtrlPropertyValueEdit";
            }))
            return Fail("the value editor did not open on " + rule + " " + property);
        if (!Input().Keys({"ctrl+a"}) || !Input().Type(value) || !Input().Keys({"Escape"}))
            return Fail("xdotool did not type");
        return Driver().WaitForRow(rule, property, [&](const GridRow& r) { return r.value == value; }) ||
               Fail("the grid shows " + Driver().FindRow(rule, property).value_or(GridRow()).value + " for " +
                    rule + " " + property + ", not " + value);
    }

    // The dialog's windows once match holds on them.
    std::vector<Window> Dialog(const std::function<bool(const std::vector<Window>&)>& match) {
        std::vector<Window> dialog;
        testutil::WaitUntil([&] {
            dialog =
                WindowsOf(Driver().Windows(), [](const Window& w) { return w.cls == "CConnectionTypeDlg"; });
            return !dialog.empty() && match(dialog);
        });
        return dialog;
    }

    // Answers the connection-type dialog for a site on port of the account, as a user does.
    bool AnswerConnectionDialog(const Kind& kind, int port) {
        std::vector<Window> dialog = Dialog([](const std::vector<Window>&) { return true; });
        if (dialog.empty())
            return Fail("no connection dialog came up");
        Screenshot(std::string(kind.name) + "-connection-new");
        const std::optional<Window> remote = WithText(dialog, "wxRadioButton", "Connect through ftp.");
        if (!remote || !Input().ClickRect(remote->rect))
            return Fail("the dialog has no remote method to click");
        dialog = Dialog([](const std::vector<Window>& d) {
            const std::optional<Window> server = FieldAfter(d, "Server:", "wxTextCtrl");
            return server && server->enabled;
        });
        if (!TypeInto(FieldAfter(dialog, "Server:", "wxTextCtrl"), "127.0.0.1", "server") ||
            !TypeInto(FieldAfter(dialog, "Port:", "wxTextCtrl"), std::to_string(port), "port"))
            return false;
        // The protocol list steps through its items under the mouse wheel, as GTK's lists do.
        const std::optional<Window> protocol = FieldAfter(dialog, "Protocol:", "wxChoice");
        int x = 0, y = 0, w = 0, h = 0;
        if (!protocol || !testutil::XInput::ParseRect(protocol->rect, x, y, w, h))
            return Fail("the dialog has no protocol list");
        // Turned past the end, the list stays at its last item.
        const int turns = kind.protocolIndex == static_cast<int>(std::size(kProtocols)) - 1
                              ? kind.protocolIndex + 2
                              : kind.protocolIndex;
        if (!Input().Click(x + w / 2, y + h / 2, 5, turns))
            return Fail("xdotool did not turn the wheel");
        dialog = Dialog([&](const std::vector<Window>& d) {
            return FieldAfter(d, "Protocol:", "wxChoice").value_or(Window()).text ==
                   kProtocols[kind.protocolIndex];
        });
        if (FieldAfter(dialog, "Protocol:", "wxChoice").value_or(Window()).text !=
            kProtocols[kind.protocolIndex])
            return Fail("the protocol list did not take " + kProtocols[kind.protocolIndex]);
        // vsftpd's chroot starts at the home; the SSH account sees the whole file system.
        const std::string folder = kind.sftp ? m_account->Home() : "/";
        if (!TypeInto(FieldAfter(dialog, "Server Path:", "wxTextCtrl"), folder, "server path") ||
            !TypeInto(FieldAfter(dialog, "Username:", "wxTextCtrl"), m_account->User().Name(), "user name") ||
            !TypeInto(FieldAfter(dialog, "Password:", "wxTextCtrl"), Password(), "password"))
            return false;
        if (kind.remember) {
            const std::optional<Window> remember =
                WithText(dialog, "wxCheckBox", "Remember FTP Account (Encrypted)");
            if (!remember || !Input().ClickRect(remember->rect))
                return Fail("the dialog has no remember box");
        }
        dialog = Dialog([&](const std::vector<Window>& d) {
            const std::optional<Window> password = FieldAfter(d, "Password:", "wxTextCtrl");
            return password && password->text == std::string(Password().size(), '*');
        });
        // The password field shows (and the probe tells) only stars.
        if (FieldAfter(dialog, "Password:", "wxTextCtrl").value_or(Window()).text !=
            std::string(Password().size(), '*'))
            return Fail("the password field does not hold the typed password as stars");
        Screenshot(std::string(kind.name) + "-connection-filled");
        const std::optional<Window> connect = WithText(dialog, "wxButton", "Connect");
        if (!connect || !connect->enabled || !Input().ClickRect(connect->rect))
            return Fail("the dialog's Connect button could not be clicked");
        return true;
    }

    // Waits for a message box whose text holds part, and clicks its button.
    bool AnswerBox(const std::string& part, const std::string& button, const std::string& screenshot = "") {
        std::vector<Window> box;
        if (!testutil::WaitUntil([&] {
                box = WindowsOf(Driver().Windows(), [](const Window& w) { return w.cls != "CMainFrame"; });
                for (const Window& window : box)
                    if (Contains(window.text, part))
                        return true;
                return false;
            }))
            return Fail("no box says '" + part + "'");
        if (!screenshot.empty())
            Screenshot(screenshot);
        for (const Window& window : box)
            if (window.cls == "wxButton" && WithoutMnemonic(window.text) == button)
                return Input().ClickRect(window.rect) || Fail("xdotool did not click " + button);
        return Fail("the box has no button " + button);
    }

    // The server of kind for the account, started.
    int StartServer(const Kind& kind) {
        if (kind.sftp) {
            peers::SshdServer* sshd = m_account->Sftp();
            return sshd ? sshd->Port() : 0;
        }
        m_ftp = m_account->Ftp(peers::VsftpdServer::kExplicitTls);
        return m_ftp ? m_ftp->Port() : 0;
    }

    // Starts the program, opens the site's page in Chromium, answers the questions of the new
    // site and opens the page in Firefox too.
    bool JoinRemoteSite(const Kind& kind) {
        const int port = StartServer(kind);
        if (port == 0)
            return Fail("the server did not start");
        // The test CA is trusted as a system root is: through OpenSSL's trusted-roots file.
        if (!kind.sftp)
            Driver().User().AddEnvironment("SSL_CERT_FILE=" + m_account->Ca().CaFile());
        if (!Driver().StartProgram())
            return Fail("the program did not start");
        const Page chromium = Pages()[0];
        std::future<bool> joined = std::async(
            std::launch::async, [this, chromium] { return Driver().OpenPage(chromium, UrlOf(chromium)); });
        bool answered = AnswerConnectionDialog(kind, port);
        if (answered && kind.sftp)
            answered = AnswerBox("is not in the list of known hosts", "Yes", "sftp-host-key");
        if (!joined.get())
            return Fail((answered ? "" : m_why + "\n") +
                        "the Chromium page did not join: " + Driver().Error());
        if (!answered)
            return false;
        const Page firefox = Pages()[1];
        return Driver().OpenPage(firefox, UrlOf(firefox)) ||
               Fail("the Firefox page did not join: " + Driver().Error());
    }

    // The local copies of the site's files the program serves them from (relative -> path).
    std::map<std::string, std::string> SessionFiles() {
        std::map<std::string, std::string> files;
        std::string line;
        if (!Driver().User().Send("files?") || !Driver().User().WaitFor("files", &line))
            return files;
        // "files BASE:PATH BASE:PATH ...", where a path may hold blanks.
        const std::string prefix = " " + m_site->Base() + ":";
        for (size_t at = line.find(prefix); at != std::string::npos;) {
            const size_t start = at + prefix.size();
            at = line.find(prefix, start);
            const std::string path =
                line.substr(start, at == std::string::npos ? std::string::npos : at - start);
            if (!path.empty())
                files[std::filesystem::path(path).filename().string()] = path;
        }
        return files;
    }

    // Every file of the program's home (settings, cache, known hosts, its failure log) and
    // what it wrote on its output hold no password.
    void ExpectNoPasswordKept() {
        EXPECT_FALSE(Contains(Driver().User().Seen(), Password()));
        size_t files = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(Driver().User().Root()))
            if (entry.is_regular_file()) {
                ++files;
                EXPECT_FALSE(Contains(testutil::ReadFile(entry.path().string()), Password())) << entry.path();
            }
        EXPECT_GT(files, 0u);
    }

    testutil::TempFolder m_folder;
    std::unique_ptr<peers::RemoteAccount> m_account;
    std::unique_ptr<testutil::LocalSite> m_site;
    peers::VsftpdServer* m_ftp = nullptr;
    std::string m_why;
};

class RemoteRoadKinds : public RemoteRoad, public ::testing::WithParamInterface<Kind> {};

TEST_P(RemoteRoadKinds, TheSheetsAreCachedAndASavedEditIsUploadedAndReloaded) {
    const Kind& kind = GetParam();
    ASSERT_TRUE(JoinRemoteSite(kind)) << WhyNot();

    // Both sheets come from the server into the site's cache folder.
    const std::string cache = Driver().User().Root() + "appdata/Orvane Soft/Glimmora/ftp/cache/";
    std::map<std::string, std::string> files;
    ASSERT_TRUE(testutil::WaitUntil([&] { return (files = SessionFiles()).size() == 2; })) << Why();
    EXPECT_EQ(0u, files["main.css"].rfind(cache, 0)) << files["main.css"];
    EXPECT_EQ(testutil::LocalSite::kMainCss, testutil::ReadFile(files["main.css"]));
    EXPECT_EQ(testutil::LocalSite::kLayoutCss, testutil::ReadFile(files["layout.css"]));
    if (kind.sftp) {
        const std::string line = m_account->Sftp()->KnownHostsLine();
        EXPECT_TRUE(Contains(testutil::ReadFile(Driver().User().Root() + "appdata/shh_known_hosts.dat"),
                             line.substr(line.find(' ') + 1, line.size() - line.find(' ') - 2)));
    }

    ASSERT_TRUE(Driver().OpenFromFilesPage("main.css", "css/main.css")) << Why();
    ASSERT_TRUE(TypeAndKeep("h1", "color", kTyped)) << WhyNot();
    std::map<std::string, std::string> before;
    for (const Page& page : {Pages()[0], Pages()[1]}) {
        ASSERT_TRUE(Driver().WaitForStyle(page.name, "h1", "color", kEdited)) << Why();
        Json::Value state;
        ASSERT_TRUE(Driver().WaitForPageState(
            page.name, [](const Json::Value&) { return true; }, &state));
        before[page.name] = SheetHref(state, "main.css");
    }
    ASSERT_TRUE(Driver().Editor().modified);
    ASSERT_TRUE(Driver().Input().Keys({"ctrl+s"}));

    // The server's file takes the edit, and every page loads the sheet again and shows it.
    EXPECT_TRUE(testutil::WaitUntil([&] { return Contains(RemoteFile("css/main.css"), kTyped); }))
        << RemoteFile("css/main.css") << Why();
    EXPECT_TRUE(Contains(testutil::ReadFile(files["main.css"]), kTyped));
    EXPECT_FALSE(Driver().Editor().modified);
    for (const Page& page : {Pages()[0], Pages()[1]}) {
        Json::Value state;
        EXPECT_TRUE(Driver().WaitForPageState(
            page.name,
            [&](const Json::Value& s) {
                const std::string href = SheetHref(s, "main.css");
                return !href.empty() && href != before[page.name];
            },
            &state))
            << page.name << " did not reload main.css: " << state.toStyledString();
        EXPECT_TRUE(Driver().WaitForStyle(page.name, "h1", "color", kEdited)) << Why();
    }
    Driver().User().Send("screenshot " + std::string(GLIMMORA_BINARY_DIR) + "/screenshots/road-remote-" +
                         kind.name + "-saved.png");
    EXPECT_TRUE(Driver().User().WaitFor("screenshot saved"));

    ASSERT_TRUE(Driver().ClosePages()) << Why();
    ASSERT_TRUE(Driver().User().Terminate()) << Why();
    ExpectNoPasswordKept();
    if (kind.remember) {
        EXPECT_TRUE(Contains(testutil::ReadFile(Driver().User().SettingsPath()), m_site->Base()));
    }
}

INSTANTIATE_TEST_SUITE_P(Sites, RemoteRoadKinds, ::testing::Values(kFtps, kSftp),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(RemoteRoad, AnEditSavedWhileTheServerIsDownIsKeptAndUploadedOnceItIsBack) {
    ASSERT_TRUE(JoinRemoteSite(kFtps)) << WhyNot();
    ASSERT_TRUE(Driver().OpenFromFilesPage("main.css", "css/main.css")) << Why();
    ASSERT_TRUE(TypeAndKeep("h1", "color", kTyped)) << WhyNot();

    const int port = m_ftp->Port();
    m_ftp->DropSessions();
    m_ftp->Stop();
    ASSERT_TRUE(Driver().Input().Keys({"ctrl+s"}));

    // The user is told which file did not reach which server and why, and that the edit is safe
    // here; it stays in the grid, which stays modified, and in the cached copy.
    std::string told;
    EXPECT_TRUE(testutil::WaitUntil([&] {
        for (const Window& window : Driver().Windows())
            if (window.cls != "CMainFrame" && Contains(window.text, "cannot be reached"))
                told = window.text;
        return !told.empty();
    })) << Why();
    EXPECT_TRUE(Contains(told, "css/main.css: the FTP server 127.0.0.1:" + std::to_string(port))) << told;
    EXPECT_TRUE(Contains(told, "Connection refused")) << told;
    EXPECT_TRUE(Contains(told, "The change is kept on this computer")) << told;
    EXPECT_TRUE(AnswerBox("cannot be reached", "OK", "ftps-server-down")) << WhyNot();
    EXPECT_EQ(kTyped, Driver().FindRow("h1", "color").value_or(GridRow()).value);
    const std::map<std::string, std::string> files = SessionFiles();
    ASSERT_EQ(1u, files.count("main.css"));
    EXPECT_TRUE(Contains(testutil::ReadFile(files.at("main.css")), kTyped));
    EXPECT_FALSE(Contains(RemoteFile("css/main.css"), kTyped));
    EXPECT_TRUE(testutil::WaitUntil([&] { return Driver().Editor().modified; })) << Why();

    // Back on the same port, the next save takes the edit to the server, with no further edit.
    ASSERT_TRUE(m_ftp->Start(port)) << m_ftp->Log();
    ASSERT_TRUE(Driver().Input().Keys({"ctrl+s"}));
    EXPECT_TRUE(testutil::WaitUntil([&] { return Contains(RemoteFile("css/main.css"), kTyped); }))
        << RemoteFile("css/main.css") << Why();
    EXPECT_FALSE(Driver().Editor().modified);
    for (const Page& page : {Pages()[0], Pages()[1]})
        EXPECT_TRUE(Driver().WaitForStyle(page.name, "h1", "color", kEdited)) << Why();

    ASSERT_TRUE(Driver().ClosePages()) << Why();
    ASSERT_TRUE(Driver().User().Terminate()) << Why();
    ExpectNoPasswordKept();
}

}  // namespace
}  // namespace road
