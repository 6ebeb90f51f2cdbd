/*
 * Drives the real settings dialog with simulated mouse and keyboard input and checks what it
 * leaves behind. Each test builds a UiScript of steps, each returning false while what it waits
 * for has not happened and true when done, then shows the dialog modally so the steps run while
 * ShowModal waits. SettingsHost stands behind the dialog with a real resource server whose port
 * can be probed, and it writes a settings file the way the program writes it. After the dialog
 * closes, each test checks the result code, that the script finished, and the host's calls, ports,
 * saved file or connection records.
 */
#include "shell/dialogs/GlimmoraSettingsDlg.h"

#include <wx/button.h>
#include <wx/combo.h>
#include <wx/dcclient.h>
#include <wx/propgrid/propgrid.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include "controls/ExtendedMessageBox.h"
#include "core/base/Settings.h"
#include "server/ConnectionRecordSettings.h"
#include "server/HttpResourceServer.h"
#include "tests/shell/FakeHosts.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackPeers.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WxTestSupport.h"

namespace {

using testutil::UiScript;

// The program behind the dialog: a real resource server, a session server that is only a
// port, and the settings file written the way the program writes it.
class SettingsHost : public shelltest::FakeSettingsHost {
public:
    explicit SettingsHost(std::string path) : m_path(std::move(path)) {}

    // The base class records the move first. The real server is then stopped and started on the
    // new port, so the old port stops accepting and the new one accepts at once, which the first
    // test checks.
    void MoveResourceServer(int port) override {
        FakeSettingsHost::MoveResourceServer(port);
        resources.Stop();
        resources.Start(port);
    }
    // After the base class records the save (the "save" entry the delete test expects), this
    // writes the session port, the resource server's actual port, the update interval and the
    // connection records under the "settings" section. An interval of -1 cast to uint32_t is
    // stored as 4294967295. On failure, ASSERT_TRUE ends only this function.
    void SaveSettings() override {
        FakeSettingsHost::SaveSettings();
        CSettings settings;
        CSettingsSection* general = settings.GetSection("settings");
        settings.SetLong(general, "port", sessionPort);
        settings.SetInt(general, "resource_server_port", resources.GetPort());
        settings.SetULong(general, "update_check_day", static_cast<uint32_t>(interval));
        SaveConnectionRecords(settings, *connections);
        ASSERT_TRUE(settings.Save(m_path)) << settings.GetLastError();
    }

    // The callback reads sessionPort each time it is called, so later changes to the field are
    // seen.
    CHTTPResourceServer resources{[this] { return sessionPort; }};
    // Set in SetUp; SaveSettings dereferences it.
    CConnectionTypeManager* connections = nullptr;

private:
    std::string m_path;
};

class SettingsDlgTest : public ::testing::Test {
protected:
    // The resource server starts on a free port before any dialog is built, and the host reports
    // that port as its own. An interval of -1 is the stored "never". The two connections are
    // ftp.site, an FTP record on port 2121 with remote path /www/, and local.site, rooted in the
    // temporary folder.
    void SetUp() override {
        m_host.connections = &m_connections;
        ASSERT_TRUE(m_host.resources.Start(peers::FreePort()));
        m_host.resourcePort = m_host.resources.GetPort();
        m_host.listening = true;
        m_host.interval = -1;
        m_connections.SetFtpConnection("ftp.site", "/www/", "ftp.example.test", "ann", "secret", 2121,
                                       ConnectionRecord::kProtocolFtp, true);
        m_connections.SetLocalConnection("local.site", m_folder.Path());
    }
    void TearDown() override { m_host.resources.Stop(); }

    // Clicks the row's label.
    static void ClickRow(wxPropertyGrid* grid, wxPGProperty* row) {
        // The row is scrolled into view and the grid handles that before the rectangle is read,
        // since the rectangle moves with the scroll.
        grid->EnsureVisible(row);
        testutil::RunPendingEvents(3);
        // The click lands 30 pixels inside the row's left edge at half its height, on the label
        // rather than the value.
        const wxRect rect = grid->GetPropertyRect(row, row);
        // The rectangle is in the grid's scrolled coordinates.
        const wxPoint at = grid->GetPanel()->ClientToScreen(
            grid->CalcScrolledPosition(wxPoint(rect.x + 30, rect.y + rect.height / 2)));
        // Pending events run between the move and the click, so the grid sees the pointer over the
        // row before the button goes down.
        wxUIActionSimulator simulator;
        simulator.MouseMove(at);
        testutil::RunPendingEvents(3);
        simulator.MouseClick();
        testutil::RunPendingEvents(3);
    }

    // Null until ShowModal has shown the dialog and again after it closes; each script's first
    // step and the Esc test rely on this.
    static CGlimmoraSettingsDlg* Dialog() { return testutil::FindShown<CGlimmoraSettingsDlg>(); }

    // m_folder comes first because m_host's settings path is built from it. m_host holds only a
    // pointer to m_connections, set in SetUp.
    testutil::TempFolder m_folder;
    SettingsHost m_host{m_folder / "settings.xml"};
    CConnectionTypeManager m_connections;
};

// Sets the resource port, the session port and the protocol through the grid, and types a new FTP
// server name with real keys. It checks that Delete Connection is enabled only on a connection
// row, then presses OK. Afterward the new resource port must accept and the old one refuse, the
// host must have been told to restart the session on 3000, and the saved file and live records
// must hold the edits while the FTP port stays 2121.
TEST_F(SettingsDlgTest, OkStoresAnEditedPortAndConnectionAndTheResourceServerMovesAtOnce) {
    const int oldResourcePort = m_host.resourcePort;
    const int newResourcePort = peers::FreePort();
    wxPGProperty* server = nullptr;
    UiScript script({
        [&] { return Dialog() != nullptr; },
        [&] {
            wxPropertyGrid* grid = Dialog()->GetGrid();
            // The stored "never" is shown.
            EXPECT_EQ(Dialog()->FindRow("General", "Update Check")->GetValueAsString(), "Never");
            grid->ChangePropertyValue(Dialog()->FindRow("General", "HTTP Resource Port"),
                                      static_cast<long>(newResourcePort));
            grid->ChangePropertyValue(Dialog()->FindRow("General", "Incoming Connection Port"), 3000L);
            grid->ChangePropertyValue(Dialog()->FindRow("Server: ftp.site", "Protocol Type"), 3L);
            server = Dialog()->FindRow("Server: ftp.site", "FTP Server");
            ClickRow(grid, server);
            return true;
        },
        [&] {
            // The server's name typed into the row's editor.
            wxWindow* editor = Dialog()->GetGrid()->GetEditorControl();
            // If the editor is not yet open on the server row, this clicks again and waits for
            // another turn.
            if (!editor || Dialog()->GetGrid()->GetSelection() != server) {
                ClickRow(Dialog()->GetGrid(), server);
                return false;
            }
            testutil::FocusOn(editor);
            if (auto* text = dynamic_cast<wxTextCtrl*>(editor))
                text->SelectAll();
            testutil::TypeText("files.example.test");
            // Enter commits the typed name; the next step waits until the model's first record
            // holds it.
            testutil::PressKey(WXK_RETURN);
            return true;
        },
        [&] { return Dialog()->Model().Records()[0].ftp_server == "files.example.test"; },
        [&] {
            // Delete Connection belongs to a connection's rows.
            EXPECT_TRUE(Dialog()->GetDeleteButton()->IsEnabled());
            ClickRow(Dialog()->GetGrid(), Dialog()->FindRow("General", "Update Check"));
            return true;
        },
        [&] {
            if (Dialog()->GetDeleteButton()->IsEnabled())
                return false;
            EXPECT_TRUE(testutil::SaveScreenshot(Dialog(), "settings-dialog"));
            testutil::ClickOn(Dialog()->FindWindow(wxID_OK));
            return true;
        },
    });
    CGlimmoraSettingsDlg dialog(nullptr, m_host, m_connections);
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    ASSERT_TRUE(script.Done());
    // Writes the file here so it can be loaded and checked below.
    m_host.SaveSettings();

    // Listened on at once, the old port given up.
    EXPECT_TRUE(peers::PortAccepts(newResourcePort));
    EXPECT_FALSE(peers::PortAccepts(oldResourcePort));
    EXPECT_NE(std::find(m_host.calls.begin(), m_host.calls.end(), "restart session on 3000"),
              m_host.calls.end());

    CSettings settings;
    ASSERT_TRUE(settings.Load(m_folder / "settings.xml"));
    const CSettingsSection* general = settings.GetSection("settings");
    EXPECT_EQ(settings.GetLong(general, "port", 0), 3000);
    EXPECT_EQ(settings.GetLong(general, "resource_server_port", 0), newResourcePort);
    // 4294967295 is the interval -1 stored as an unsigned 32-bit value.
    EXPECT_EQ(settings.GetULong(general, "update_check_day", 0), 4294967295u);
    CConnectionTypeManager loaded;
    LoadConnectionRecords(settings, loaded);
    const auto record = loaded.FindConnection("ftp.site");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->ftp_server, "files.example.test");
    EXPECT_EQ(record->protocol, ConnectionRecord::kProtocolSftp);
    EXPECT_EQ(record->port, 2121);
    EXPECT_EQ(m_connections.FindConnection("ftp.site")->ftp_server, "files.example.test");
}

// A port typed into its row and not confirmed with Enter: OK takes what the row shows.
TEST_F(SettingsDlgTest, OkTakesAValueTypedWithoutEnter) {
    const int newResourcePort = peers::FreePort();
    const std::string typed = std::to_string(newResourcePort);
    wxPGProperty* row = nullptr;
    wxTextCtrl* text = nullptr;
    UiScript script({
        [&] { return Dialog() != nullptr; },
        [&] {
            row = Dialog()->FindRow("General", "HTTP Resource Port");
            ClickRow(Dialog()->GetGrid(), row);
            return true;
        },
        [&] {
            wxWindow* editor = Dialog()->GetGrid()->GetEditorControl();
            text = dynamic_cast<wxTextCtrl*>(editor);
            if (!text || Dialog()->GetGrid()->GetSelection() != row) {
                ClickRow(Dialog()->GetGrid(), row);
                return false;
            }
            testutil::FocusOn(text);
            text->SelectAll();
            // Typed and clicked at once, as a quick hand does: the click arrives before the
            // grid hears that its editor lost the focus.
            const wxRect ok = Dialog()->FindWindow(wxID_OK)->GetScreenRect();
            wxUIActionSimulator simulator;
            // Text, move and click are sent in one step without running pending events, so the
            // click on OK lands before the editor's loss of focus is handled.
            simulator.Text(typed.c_str());
            simulator.MouseMove(ok.GetLeft() + ok.GetWidth() / 2, ok.GetTop() + ok.GetHeight() / 2);
            simulator.MouseClick();
            return true;
        },
    });
    CGlimmoraSettingsDlg dialog(nullptr, m_host, m_connections);
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    ASSERT_TRUE(script.Done());
    EXPECT_EQ(m_host.resourcePort, newResourcePort);
    EXPECT_TRUE(peers::PortAccepts(newResourcePort));
}

// Esc on an open drop-down closes the drop-down only: the dialog stays, with the port typed
// before it, and OK stores that port.
TEST_F(SettingsDlgTest, EscClosesAnOpenDropDownOnlyAndKeepsWhatWasTyped) {
    const int newResourcePort = peers::FreePort();
    wxPGProperty* port = nullptr;
    wxPGProperty* interval = nullptr;
    wxComboCtrl* combo = nullptr;
    // Records whether the dialog was already gone after the first Esc; it must end false. The
    // later steps let the script finish either way, so a failure shows in the checks after
    // ShowModal rather than as a stuck script.
    bool closedOnce = false;
    UiScript script({
        [&] { return Dialog() != nullptr; },
        [&] {
            port = Dialog()->FindRow("General", "HTTP Resource Port");
            interval = Dialog()->FindRow("General", "Update Check");
            ClickRow(Dialog()->GetGrid(), port);
            return true;
        },
        [&] {
            auto* text = dynamic_cast<wxTextCtrl*>(Dialog()->GetGrid()->GetEditorControl());
            if (!text || Dialog()->GetGrid()->GetSelection() != port) {
                ClickRow(Dialog()->GetGrid(), port);
                return false;
            }
            testutil::FocusOn(text);
            text->SelectAll();
            testutil::TypeText(std::to_string(newResourcePort));
            // Clicking the Update Check row takes the selection off the port row with the typed
            // text still uncommitted, and opens that row's combo editor.
            ClickRow(Dialog()->GetGrid(), interval);
            return true;
        },
        [&] {
            // The drop-down opened with its button, as a hand does.
            combo = dynamic_cast<wxComboCtrl*>(Dialog()->GetGrid()->GetEditorControl());
            if (!combo || Dialog()->GetGrid()->GetSelection() != interval) {
                ClickRow(Dialog()->GetGrid(), interval);
                return false;
            }
            const wxRect rect = combo->GetScreenRect();
            wxUIActionSimulator simulator;
            // The drop-down button sits at the right end of the combo. The point is half the
            // control's height in from its right edge, at mid height.
            simulator.MouseMove(rect.GetRight() - rect.GetHeight() / 2, rect.GetTop() + rect.GetHeight() / 2);
            testutil::RunPendingEvents(3);
            simulator.MouseClick();
            return true;
        },
        [&] { return combo->IsPopupShown(); },
        [&] {
            // The drop-down is a window of its own: the screen under the dialog and it is taken.
            testutil::RunPendingEvents();
            // The popup is a separate window, so the shot covers the union of both rectangles. It
            // is cropped from the root window with the WxH+X+Y geometry the external import
            // program takes, and that program must exit with 0.
            const wxRect shown = Dialog()->GetScreenRect().Union(combo->GetPopupWindow()->GetScreenRect());
            EXPECT_EQ(testutil::RunProgram(
                          {"/usr/bin/import", "-window", "root", "-crop",
                           wxString::Format("%dx%d+%d+%d", shown.width, shown.height, shown.x, shown.y)
                               .ToStdString(),
                           std::string(GLIMMORA_BINARY_DIR) + "/screenshots/settings-dialog-drop-down.png"}),
                      0);
            testutil::PressKey(WXK_ESCAPE);
            return true;
        },
        [&] {
            if (!Dialog()) {
                closedOnce = true;
                return true;
            }
            return !combo->IsPopupShown();
        },
        [&] {
            if (closedOnce)
                return true;
            // Still open: a second Esc would close it; OK stores the typed port.
            testutil::RunPendingEvents();
            EXPECT_TRUE(Dialog() != nullptr);
            // The Update Check value is still the stored "Never", so the Esc changed nothing.
            EXPECT_EQ(Dialog()->FindRow("General", "Update Check")->GetValueAsString(), "Never");
            testutil::ClickOn(Dialog()->FindWindow(wxID_OK));
            return true;
        },
    });
    CGlimmoraSettingsDlg dialog(nullptr, m_host, m_connections);
    EXPECT_EQ(dialog.ShowModal(), wxID_OK) << "Esc on the drop-down closed the dialog";
    ASSERT_TRUE(script.Done());
    EXPECT_FALSE(closedOnce);
    EXPECT_EQ(m_host.resourcePort, newResourcePort);
}

// Chooses SFTP for ftp.site so its row is drawn changed and selected, then measures every protocol
// and connection type option against the value column.
TEST_F(SettingsDlgTest, ValueColumnShowsTheLongestOptionWhole) {
    UiScript script({
        [&] { return Dialog() != nullptr; },
        [&] {
            // The longest option, changed (so in bold) and chosen (so with its drop-down button).
            wxPropertyGrid* grid = Dialog()->GetGrid();
            wxPGProperty* protocol = Dialog()->FindRow("Server: ftp.site", "Protocol Type");
            grid->ChangePropertyValue(protocol, static_cast<long>(ConnectionRecord::kProtocolSftp));
            Dialog()->SelectRow(protocol);
            return true;
        },
        [&] {
            wxPropertyGrid* grid = Dialog()->GetGrid();
            wxClientDC dc(grid);
            dc.SetFont(grid->GetFont().Bold());
            // The value column is the client width minus the splitter position. Each option,
            // measured in bold, plus one row height of room for the drop-down button, must fit
            // inside it.
            const int valueColumn = grid->GetClientSize().x - grid->GetSplitterPosition();
            for (const auto* options : {&CGlimmoraSettingsModel::ProtocolOptions(),
                                        &CGlimmoraSettingsModel::ConnectionTypeOptions()})
                for (const std::string& option : *options) {
                    const int text = dc.GetTextExtent(wxString::FromUTF8(option)).x;
                    EXPECT_LE(text + grid->GetRowHeight(), valueColumn) << option;
                }
            EXPECT_EQ(Dialog()->FindRow("Server: ftp.site", "Protocol Type")->GetValueAsString(),
                      "SFTP - SSH File Transfer Protocol (Port 22)");
            EXPECT_TRUE(testutil::SaveScreenshot(Dialog(), "settings-dialog-protocol"));
            testutil::ClickOn(Dialog()->FindWindow(wxID_CANCEL));
            return true;
        },
    });
    CGlimmoraSettingsDlg dialog(nullptr, m_host, m_connections);
    EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);
    ASSERT_TRUE(script.Done());
}

// Switching ftp.site to the local type swaps its FTP rows for a Local Path row showing the
// record's remote path /www/. Cancel must leave the stored record an FTP one and the host
// uncalled.
TEST_F(SettingsDlgTest, TypeChangeReplacesTheRowsAtOnceAndCancelKeepsTheRecord) {
    UiScript script({
        [&] { return Dialog() != nullptr; },
        [&] {
            Dialog()->GetGrid()->ChangePropertyValue(Dialog()->FindRow("Server: ftp.site", "Connection Type"),
                                                     static_cast<long>(ConnectionRecord::kLocal));
            return true;
        },
        [&] { return Dialog()->FindRow("Server: ftp.site", "Local Path") != nullptr; },
        [&] {
            for (const char* gone : {"FTP Server", "FTP Port", "Protocol Type", "Remote Path"})
                EXPECT_EQ(Dialog()->FindRow("Server: ftp.site", gone), nullptr) << gone;
            EXPECT_EQ(Dialog()->FindRow("Server: ftp.site", "Local Path")->GetValueAsString(), "/www/");
            EXPECT_TRUE(testutil::SaveScreenshot(Dialog(), "settings-dialog-local"));
            testutil::ClickOn(Dialog()->FindWindow(wxID_CANCEL));
            return true;
        },
    });
    CGlimmoraSettingsDlg dialog(nullptr, m_host, m_connections);
    EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);
    ASSERT_TRUE(script.Done());
    EXPECT_EQ(m_connections.FindConnection("ftp.site")->type, ConnectionRecord::kFtp);
    EXPECT_TRUE(m_host.calls.empty());
}

// Deleting a connection asks for confirmation, removes its group from the grid and saves at once.
// After Cancel the host's only call is that save, and the file lacks local.site but keeps
// ftp.site.
TEST_F(SettingsDlgTest, DeletedConnectionIsSavedAtOnceAndStaysDeletedAfterCancel) {
    controls::CExtendedMessageDialog* box = nullptr;
    UiScript script({
        [&] { return Dialog() != nullptr; },
        [&] {
            // A row inside the server's group.
            Dialog()->SelectRow(Dialog()->FindRow("Server: local.site", "Local Path"));
            // Waits until the selection has enabled Delete Connection.
            return Dialog()->GetDeleteButton()->IsEnabled();
        },
        [&] {
            // The box's modal loop must not run inside this step: the click is only sent here.
            const wxRect rect = Dialog()->GetDeleteButton()->GetScreenRect();
            wxUIActionSimulator simulator;
            simulator.MouseMove(rect.GetLeft() + rect.GetWidth() / 2, rect.GetTop() + rect.GetHeight() / 2);
            simulator.MouseClick();
            return true;
        },
        [&] { return (box = testutil::FindShown<controls::CExtendedMessageDialog>()) != nullptr; },
        [&] {
            EXPECT_EQ(box->GetBoxButton(controls::kIdYes)->GetLabel(), "Delete Connection");
            EXPECT_TRUE(testutil::SaveScreenshot(box, "settings-delete-connection"));
            testutil::ClickOn(box->GetBoxButton(controls::kIdYes));
            return true;
        },
        [&] { return !testutil::FindShown<controls::CExtendedMessageDialog>(); },
        [&] {
            EXPECT_EQ(Dialog()->FindRow("Server: local.site", "Local Path"), nullptr);
            EXPECT_EQ(Dialog()->GetGrid()->GetPropertyByLabel("Server: local.site"), nullptr);
            EXPECT_FALSE(Dialog()->GetDeleteButton()->IsEnabled());
            testutil::ClickOn(Dialog()->FindWindow(wxID_CANCEL));
            return true;
        },
    });
    CGlimmoraSettingsDlg dialog(nullptr, m_host, m_connections);
    EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);
    ASSERT_TRUE(script.Done());
    // Exactly one entry: the save, with no server move or session restart.
    EXPECT_EQ(m_host.calls, std::vector<std::string>{"save"});
    CSettings settings;
    ASSERT_TRUE(settings.Load(m_folder / "settings.xml"));
    CConnectionTypeManager loaded;
    LoadConnectionRecords(settings, loaded);
    EXPECT_FALSE(loaded.FindConnection("local.site"));
    EXPECT_TRUE(loaded.FindConnection("ftp.site"));
}

}  // namespace
