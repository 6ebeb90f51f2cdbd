// The connection-type and FTP login dialogs on a real display, answered by clicks and keys.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <gtest/gtest.h>

#include "controls/FileEditCtrl.h"
#include "server/ui/ConnectionTypeDlg.h"
#include "server/ui/FTPLoginDlg.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WxTestSupport.h"

namespace {

using Dlg = CConnectionTypeDlg;

// Stores an explicit-TLS FTP record on port 2121 with remember set, then returns it so tests can
// compare the dialog's result and the manager's copy against it.
ConnectionRecord RemoteRecord(CConnectionTypeManager& records) {
    return records.SetFtpConnection("site.test", "/www", "ftp.site.test", "ann", "secret", 2121,
                                    ConnectionRecord::kProtocolFtpsExplicit, true);
}

}  // namespace

// With no record the dialog starts undecided: neither radio button is set, OK is off and every
// field is disabled until a type is chosen.
TEST(ConnectionTypeDlgTest, NewSiteChoosesALocalFolder) {
    testutil::TempFolder folder;
    CConnectionTypeManager records;
    std::optional<ConnectionRecord> result;
    auto* dialog = new Dlg(records, "site.test", "site.test", std::nullopt, nullptr);
    // The callback gets the closing code; the result is kept only for wxID_OK, so it stays empty
    // on cancel.
    dialog->ShowModeless([&](int code) { result = code == wxID_OK ? dialog->GetResult() : std::nullopt; });
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return dialog->IsShownOnScreen(); }));
    // Handles the events queued while the dialog was shown, so the checks below see its settled
    // first state.
    testutil::RunPendingEvents();
    auto get = [&](int id) { return dialog->FindWindow(id); };
    ASSERT_TRUE(testutil::SaveScreenshot(dialog, "connection-type-new-site"));
    auto* ok = static_cast<wxButton*>(get(wxID_OK));
    EXPECT_FALSE(ok->IsEnabled());
    EXPECT_FALSE(static_cast<wxRadioButton*>(get(Dlg::kIdLocal))->GetValue());
    EXPECT_FALSE(static_cast<wxRadioButton*>(get(Dlg::kIdRemote))->GetValue());
    for (int id : {Dlg::kIdLocalPath, Dlg::kIdServer, Dlg::kIdPort, Dlg::kIdProtocol, Dlg::kIdPassword})
        EXPECT_FALSE(get(id)->IsEnabled()) << id;
    // The port and protocol already hold their defaults (21, first entry) while disabled.
    EXPECT_EQ("21", static_cast<wxTextCtrl*>(get(Dlg::kIdPort))->GetValue());
    EXPECT_EQ(0, static_cast<wxChoice*>(get(Dlg::kIdProtocol))->GetSelection());

    testutil::ClickOn(get(Dlg::kIdLocal));
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return ok->IsEnabled(); }));
    EXPECT_TRUE(get(Dlg::kIdLocalPath)->IsEnabled());
    EXPECT_FALSE(get(Dlg::kIdServer)->IsEnabled());
    // Typed through focus and key events, not set directly, so the folder control's own handlers
    // see the text, as with a user.
    testutil::FocusOn(dialog->GetFolderEdit()->GetTextCtrl());
    testutil::TypeText(folder.Path() + "site");
    ASSERT_TRUE(testutil::RunEventsUntil(
        [&] { return dialog->GetFolderEdit()->GetValue().utf8_string() == folder.Path() + "site"; }, 10000));
    testutil::ClickOn(ok);
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return result.has_value(); }));
    EXPECT_EQ(ConnectionRecord::kLocal, result->type);
    // The folder comes back with a trailing slash, and OK stores the same record in the manager
    // that the result holds.
    EXPECT_EQ(folder.Path() + "site/", result->base_dir);
    EXPECT_EQ(*result, *records.FindConnection("site.test"));
}

TEST(ConnectionTypeDlgTest, RemoteRecordIsShownAndCanTurnLocal) {
    CConnectionTypeManager records;
    const ConnectionRecord remote = RemoteRecord(records);
    std::optional<ConnectionRecord> result;
    int code = 0;
    auto* dialog = new Dlg(records, "site.test", "site.test", remote, nullptr);
    dialog->ShowModeless([&](int answer) {
        code = answer;
        result = dialog->GetResult();
    });
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return dialog->IsShownOnScreen(); }));
    testutil::RunPendingEvents();
    auto get = [&](int id) { return dialog->FindWindow(id); };
    EXPECT_TRUE(static_cast<wxRadioButton*>(get(Dlg::kIdRemote))->GetValue());
    EXPECT_EQ(1, static_cast<wxChoice*>(get(Dlg::kIdProtocol))->GetSelection());  // by code, not place
    EXPECT_EQ("2121", static_cast<wxTextCtrl*>(get(Dlg::kIdPort))->GetValue());
    EXPECT_EQ("ftp.site.test", static_cast<wxTextCtrl*>(get(Dlg::kIdServer))->GetValue());
    // The stored "/www" is shown with a trailing slash added.
    EXPECT_EQ("/www/", static_cast<wxTextCtrl*>(get(Dlg::kIdServerPath))->GetValue());
    EXPECT_TRUE(static_cast<wxCheckBox*>(get(Dlg::kIdRemember))->GetValue());
    EXPECT_TRUE(get(Dlg::kIdPassword)->HasFlag(wxTE_PASSWORD));
    EXPECT_FALSE(get(Dlg::kIdLocalPath)->IsEnabled());
    ASSERT_TRUE(testutil::SaveScreenshot(dialog, "connection-type-remote-site"));

    testutil::ClickOn(get(Dlg::kIdLocal));
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return get(Dlg::kIdLocalPath)->IsEnabled(); }));
    // ChangeValue sets the text without sending a change event; OK still reads it, and "/srv/site"
    // is stored as "/srv/site/".
    dialog->GetFolderEdit()->ChangeValue("/srv/site");
    testutil::ClickOn(get(wxID_OK));
    // Zero means not yet answered, since both wxID_OK and wxID_CANCEL are nonzero.
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return code != 0; }));
    EXPECT_EQ(wxID_OK, code);
    ASSERT_TRUE(result);
    EXPECT_EQ(ConnectionRecord::kLocal, result->type);
    EXPECT_EQ("/srv/site/", result->base_dir);
    EXPECT_EQ("ann", records.FindConnection("site.test")->ftp_username);  // the account stays
}

// The list order is FTP, explicit TLS, implicit TLS, SFTP (0 to 3). The steps show that the port
// is replaced only when it holds the default of the protocol being left: 2121 survives the move to
// SFTP, while a typed 22 becomes 21 on the way back to FTP.
TEST(ConnectionTypeDlgTest, ChoosingAnotherProtocolPutsItsDefaultPortIn) {
    CConnectionTypeManager records;
    std::optional<ConnectionRecord> result;
    auto* dialog = new Dlg(records, "site.test", "site.test", std::nullopt, nullptr);
    dialog->ShowModeless([&](int code) { result = code == wxID_OK ? dialog->GetResult() : std::nullopt; });
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return dialog->IsShownOnScreen(); }));
    testutil::RunPendingEvents();
    auto* protocol = static_cast<wxChoice*>(dialog->FindWindow(Dlg::kIdProtocol));
    auto* port = static_cast<wxTextCtrl*>(dialog->FindWindow(Dlg::kIdPort));
    testutil::ClickOn(dialog->FindWindow(Dlg::kIdRemote));
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return protocol->IsEnabled(); }));
    // Each step picks the protocol with the keyboard, as in the open list.
    struct Step {
        int key;
        std::string typedPort;  // typed into the port field first, unless empty
        int selection;
        std::string port;
    } steps[] = {
        {WXK_DOWN, "", 1, "21"},       // explicit TLS: both defaults are 21
        {WXK_END, "", 3, "22"},        // SFTP: the field held FTP's 21
        {WXK_UP, "", 2, "21"},         // back to implicit TLS
        {WXK_END, "2121", 3, "2121"},  // a port of the user's own stays
        {WXK_HOME, "22", 0, "21"},     // 22 typed by hand for SFTP is its default all the same
    };
    // Steps run in order, each starting from the selection and port the last one left.
    for (const Step& step : steps) {
        if (!step.typedPort.empty())
            port->ChangeValue(step.typedPort);
        testutil::FocusOn(protocol);
        testutil::PressKey(step.key);
        ASSERT_TRUE(
            testutil::RunEventsUntil([&] { return protocol->GetSelection() == step.selection; }, 10000))
            << step.selection;
        testutil::RunPendingEvents();
        EXPECT_EQ(step.port, port->GetValue()) << step.selection;
        // One screenshot, at the first SFTP step, where 22 came from the default.
        if (step.selection == 3 && step.typedPort.empty()) {
            ASSERT_TRUE(testutil::SaveScreenshot(dialog, "connection-type-sftp-port"));
        }
    }
    static_cast<wxTextCtrl*>(dialog->FindWindow(Dlg::kIdServer))->ChangeValue("sftp.site.test");
    // Focus is still on the protocol list from the last step, so END picks SFTP again and 21 turns
    // into 22.
    testutil::PressKey(WXK_END);
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return protocol->GetSelection() == 3; }, 10000));
    testutil::ClickOn(dialog->FindWindow(wxID_OK));
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return result.has_value(); }));
    EXPECT_EQ(22, result->port);
    EXPECT_EQ(ConnectionRecord::kProtocolSftp, result->protocol);
}

// Runs the cancel case first, so the OK case then starts from the untouched record.
TEST(ConnectionTypeDlgTest, PortThatIsNoNumberIsStoredAsZeroAndCancelChangesNothing) {
    CConnectionTypeManager records;
    const ConnectionRecord remote = RemoteRecord(records);
    for (const bool cancel : {true, false}) {
        int code = 0;
        std::optional<ConnectionRecord> result;
        auto* dialog = new Dlg(records, "site.test", "site.test", remote, nullptr);
        dialog->ShowModeless([&](int answer) {
            code = answer;
            result = dialog->GetResult();
        });
        ASSERT_TRUE(testutil::RunEventsUntil([&] { return dialog->IsShownOnScreen(); }));
        // Clearing the port leaves no number; after OK it is stored as 0.
        static_cast<wxTextCtrl*>(dialog->FindWindow(Dlg::kIdPort))->ChangeValue("");
        static_cast<wxTextCtrl*>(dialog->FindWindow(Dlg::kIdServer))->ChangeValue("ftp.changed.test");
        if (cancel) {
            testutil::FocusOn(dialog->FindWindow(Dlg::kIdServer));
            // Escape in a text field closes the dialog as cancelled: the manager keeps the
            // original record and GetResult gives nothing.
            testutil::PressKey(WXK_ESCAPE);
        } else {
            testutil::ClickOn(dialog->FindWindow(wxID_OK));
        }
        ASSERT_TRUE(testutil::RunEventsUntil([&] { return code != 0; }));
        if (cancel) {
            EXPECT_EQ(wxID_CANCEL, code);
            EXPECT_FALSE(result);
            EXPECT_EQ(remote, *records.FindConnection("site.test"));
        } else {
            ASSERT_TRUE(result);
            EXPECT_EQ(0, result->port);
            EXPECT_EQ("ftp.changed.test", records.FindConnection("site.test")->ftp_server);
        }
    }
}

TEST(FTPLoginDlgTest, TypedAccountIsReturned) {
    int code = 0;
    std::string user, password;
    bool remember = false;
    // Opens with user "ann", an empty password and remember unset.
    auto* dialog = new CFTPLoginDlg(nullptr, "ftp.site.test", "ann", "", false);
    dialog->ShowModeless([&](int answer) {
        code = answer;
        user = dialog->GetUser();
        password = dialog->GetPassword();
        remember = dialog->GetRemember();
    });
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return dialog->IsShownOnScreen(); }));
    testutil::RunPendingEvents();
    ASSERT_TRUE(testutil::SaveScreenshot(dialog, "ftp-login"));
    auto* userEdit = static_cast<wxTextCtrl*>(dialog->FindWindow(CFTPLoginDlg::kIdUser));
    testutil::ClickOn(dialog->FindWindow(CFTPLoginDlg::kIdRemember));
    testutil::FocusOn(userEdit);
    // Selecting all first makes the typed name replace "ann" instead of joining it.
    userEdit->SelectAll();
    testutil::TypeText("bob");
    // Tab moves from the user field to the password field, which receives the next text.
    testutil::PressKey(WXK_TAB);
    testutil::TypeText("pa55word");
    testutil::PressKey(WXK_RETURN);  // the default button
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return code != 0; }));
    EXPECT_EQ(wxID_OK, code);
    EXPECT_EQ("bob", user);
    EXPECT_EQ("pa55word", password);
    EXPECT_TRUE(remember);
}
