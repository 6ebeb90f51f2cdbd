// The main window on a bare X server, over a small stand-in for the application object with the
// real session and resource servers: size and style, its menus with their prompts, the copied
// script tag, and the session server's news arriving from other threads.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/display.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "controls/ExtendedMessageBox.h"

#include "controls/ThemeResources.h"
#include "core/base/Md5.h"
#include "core/base/Settings.h"
#include "core/update/Updater.h"
#include "css/CCSSParser.h"
#include "server/GlimmoraServer.h"
#include "server/HttpResourceServer.h"
#include "shell/dialogs/AboutDlg.h"
#include "shell/dialogs/BookmarkBrowserSelection.h"
#include "shell/dialogs/CssFormattingOptionsDlg.h"
#include "shell/dialogs/GlimmoraSettingsDlg.h"
#include "shell/model/CssFormattingOptionsModel.h"
#include "shell/model/GlimmoraAppAccess.h"
#include "shell/model/GlimmoraSettingsModel.h"
#include "shell/model/MainMenus.h"
#include "shell/windows/CSSFileView.h"
#include "shell/windows/ChildView.h"
#include "shell/windows/ChildViewMenuBar.h"
#include "shell/windows/FilesTreeCtrl.h"
#include "shell/windows/MainFrame.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DesktopPeers.h"
#include "tests/support/HttpTestServers.h"
#include "tests/support/RecordingServerHandler.h"
#include "tests/support/TempFolder.h"
#include "tests/support/UnansweringHosts.h"
#include "tests/support/Waits.h"
#include "tests/support/WsTestClient.h"
#include "tests/support/WxTestSupport.h"
#include "tests/views/EditViewTestSupport.h"
#include "views/ui/CCSSEditView.h"

namespace {

class StandInApp : public IGlimmoraApp, public ISettingsHost, public IFormattingOptionsHost {
public:
    StandInApp() : resources([this] { return server.GetPort(); }) {
        server.SetPort(0);
        resources.Start(0);
    }
    ~StandInApp() { resources.Stop(); }

    CGlimmoraServer& GetServer() override { return server; }
    CSettings& GetSettings() override { return settings; }
    std::shared_ptr<const CssPropertyCatalog> GetCatalogTable() const override { return nullptr; }
    std::shared_ptr<const CssColorList> GetColorTable() const override { return nullptr; }
    CCSSParser& GetDocument() override { return document; }
    controls::ThemeResources& GetTheme() override { return theme; }
    CHTTPResourceServer& GetResourceServer() override { return resources; }
    int GetResourcePort() const override { return resources.GetPort(); }
    const std::vector<std::wstring>& GetPropertyNames() const override { return names; }
    bool GetKeepOnTop() const override { return keepOnTop; }
    void SetKeepOnTop(bool value) override { keepOnTop = value; }
    uint32_t GetUpdateCheckDays() const override { return 4294967295u; }
    void SetRestartOnExit() override { restart = true; }
    void SaveSettings() override { ++saves; }
    ISettingsHost& GetSettingsHost() override { return *this; }
    IFormattingOptionsHost& GetFormattingHost() override { return *this; }
    views::EditViewServices GetEditViewServices() override {
        views::EditViewServices services{&server};
        services.prompts = &prompts;
        return services;
    }

    int GetSessionPort() const override { return server.GetPort(); }
    void SetSessionPort(int port) override { server.SetPort(port); }
    bool IsSessionListening() const override { return false; }
    void RestartSession() override {}
    void MoveResourceServer(int) override {}
    int32_t GetUpdateInterval() const override { return -1; }
    void SetUpdateInterval(int32_t) override {}
    int32_t GetDocumentFlags() const override { return document.flags; }
    void SetDocumentFlags(int32_t flags) override { document.flags = flags; }
    const CssPropertyCatalog* GetCatalog() const override { return nullptr; }
    const CssColorList* GetColors() const override { return nullptr; }

    CGlimmoraServer server;
    CSettings settings;
    CCSSParser document;
    controls::ThemeResources theme;
    CHTTPResourceServer resources;
    std::vector<std::wstring> names;
    edittest::ScriptedEditPrompts prompts;
    bool keepOnTop = false;
    bool restart = false;
    int saves = 0;
};

// The tray's last state as the window told it.
class TrayRecorder : public IMainFrameObserver {
public:
    void OnPaneText(int, const std::string& text) override { panes.push_back(text); }
    void OnTrayState(bool active, const std::string& tip) override {
        serverActive = active;
        tooltip = tip;
    }
    void OnBalloon(const std::string&, const std::string&) override {}

    bool serverActive = false;
    std::string tooltip;
    std::vector<std::string> panes;  // every pane text shown, in order
};

// A listening socket of another program on a free port.
class HeldPort {
public:
    HeldPort() {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        socklen_t size = sizeof(address);
        if (m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
            listen(m_fd, 4) == 0 && getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            port = ntohs(address.sin_port);
    }
    ~HeldPort() {
        if (m_fd >= 0)
            close(m_fd);
    }
    int port = 0;

private:
    int m_fd = -1;
};

class MainFrameTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(MakeFrame()); }
    void MakeFrame() {
        MainFrameOptions options;
        options.updateUrl = updateUrl;
        options.updateConnectTimeoutMs = updateConnectTimeoutMs;
        options.programFolder = m_folder.Path();
        options.observer = &shown;
        options.showBox = showBox;
        frame = new CMainFrame(app, options);
        ASSERT_TRUE(frame->Create());
        frame->Show();
        ASSERT_TRUE(testutil::RunEventsUntil([&] { return frame->IsShownOnScreen(); }));
    }
    // Runs events until the frame is destroyed (and forgets it).
    bool RunUntilDestroyed() {
        bool destroyed = false;
        frame->Bind(wxEVT_DESTROY, [&destroyed, this](wxWindowDestroyEvent& event) {
            if (event.GetEventObject() == frame)
                destroyed = true;
            event.Skip();
        });
        const bool gone = testutil::RunEventsUntil([&] { return destroyed; });
        if (gone)
            frame = nullptr;
        return gone;
    }
    void TearDown() override {
        if (frame)
            frame->Close(true);
        testutil::RunPendingEvents();
    }

    void Command(int command) {
        wxCommandEvent event(wxEVT_MENU, mainmenus::ToolkitId(command));
        frame->GetEventHandler()->ProcessEvent(event);
    }

    testutil::TempFolder m_folder;
    StandInApp app;
    TrayRecorder shown;
    std::string updateUrl = "http://127.0.0.1:9";  // nothing answers there
    int updateConnectTimeoutMs = 0;
    MainFrameOptions::BoxFunction showBox;
    CMainFrame* frame = nullptr;
};

// The window on a desktop whose session bus is the test's own; a StatusNotifierWatcher or an
// XEmbed notification area runs on it as the case has it, started before the window.
class MainFrameTrayTest : public MainFrameTest {
protected:
    void SetUp() override { ASSERT_TRUE(bus.Start()); }
    void TearDown() override {
        MainFrameTest::TearDown();
        bus.Stop();
    }
    bool HideInTray() {
        Command(mainmenus::kHideInTray);
        testutil::RunPendingEvents();
        return !frame->IsShown();
    }

    testutil::SessionBus bus;
};

}  // namespace

TEST_F(MainFrameTrayTest, WithAStatusNotifierWatcherTheIconsMenuHidesAndShowsTheWindow) {
    testutil::TrayWatcher watcher;
    ASSERT_TRUE(watcher.Start(bus.Address()));
    ASSERT_NO_FATAL_FAILURE(MakeFrame());
    ASSERT_TRUE(testutil::RunEventsUntil(
        [&] { return watcher.Items().size() == 1 && frame->GetTray().IsShownByHost(); }));
    const std::string item = watcher.Items().front();
    EXPECT_EQ(watcher.ToolTipOf(item).first, "Glimmora");
    EXPECT_EQ(watcher.ToolTipOf(item).second.rfind("Server ", 0), 0u);

    EXPECT_EQ(watcher.MenuOf(item), (std::vector<std::string>{"_Show (off)", "_Hide in Tray", "-", "E_xit"}));
    const int updates = watcher.LayoutUpdates();
    watcher.Click(item, 2);
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return !frame->IsShown(); }));
    // The desktop hears that the menu changed, which now offers to show the window.
    EXPECT_TRUE(testutil::RunEventsUntil([&] { return watcher.LayoutUpdates() > updates; }));
    EXPECT_EQ(watcher.MenuOf(item), (std::vector<std::string>{"_Show", "_Hide in Tray (off)", "-", "E_xit"}));
    // A click on the icon runs the hidden window's default: show.
    watcher.Activate(item);
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return frame->IsShownOnScreen(); }));

    // Hidden when the desktop's panel ends, the window comes back instead of staying out of reach.
    watcher.Click(item, 2);
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return !frame->IsShown(); }));
    watcher.Stop();
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return frame->IsShown(); }));
    EXPECT_FALSE(HideInTray());
}

TEST_F(MainFrameTrayTest, WithoutAWatcherHideInTrayWorksOnlyWhileAnXEmbedAreaShowsTheIcon) {
    ASSERT_NO_FATAL_FAILURE(MakeFrame());
    // Neither kind of notification area: the window cannot be hidden.
    EXPECT_FALSE(frame->GetTray().IsShownByHost());
    EXPECT_FALSE(HideInTray());

    testutil::TrayArea area;
    ASSERT_TRUE(area.Start());
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return frame->GetTray().IsShownByHost(); }));
    EXPECT_TRUE(HideInTray());
    // Hidden when the area ends, the window comes back.
    area.Stop();
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return frame->IsShown(); }));
    EXPECT_FALSE(HideInTray());

    // A watcher that starts while the window is hidden in a restarted area takes the icon over;
    // the window stays hidden.
    ASSERT_TRUE(area.Start());
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return frame->GetTray().IsShownByHost(); }));
    EXPECT_TRUE(HideInTray());
    testutil::TrayWatcher watcher;
    ASSERT_TRUE(watcher.Start(bus.Address()));
    ASSERT_TRUE(testutil::RunEventsUntil(
        [&] { return watcher.Items().size() == 1 && frame->GetTray().IsShownByHost(); }));
    EXPECT_FALSE(frame->IsShown());
}

TEST_F(MainFrameTest, ShapeMenusAndPrompts) {
    EXPECT_EQ(frame->GetTitle(), "Glimmora");
    EXPECT_EQ(frame->GetMinSize(), wxSize(300, 450));
    EXPECT_EQ(frame->GetWindowStyleFlag() & wxMAXIMIZE_BOX, 0);
    frame->SetSize(100, 100);
    testutil::RunPendingEvents();
    EXPECT_GE(frame->GetSize().x, 300);
    EXPECT_GE(frame->GetSize().y, 450);
    frame->SetSize(520, 600);

    // The frame has no menu bar of its own: the menus sit in the tab row.
    EXPECT_FALSE(frame->GetMenuBar());
    CChildViewMenuBar* bar = frame->GetClientWindow()->GetMenuBar();
    ASSERT_EQ(bar->GetMenuCount(), 3u);
    EXPECT_EQ(bar->GetButton(0)->GetLabel(), "&File");
    EXPECT_EQ(bar->GetButton(1)->GetLabel(), "&Options");
    EXPECT_EQ(bar->GetButton(2)->GetLabel(), "&Help");
    wxMenuItem* copy = bar->GetMenu(1)->FindItem(mainmenus::ToolkitId(mainmenus::kCopyScriptTag));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->GetHelp(), "Copy HTML Connection Code");
    EXPECT_TRUE(bar->GetMenu(1)->FindItem(mainmenus::ToolkitId(mainmenus::kKeepOnTop))->IsCheckable());

    EXPECT_EQ(frame->GetPaneText(0), "Ready");
    EXPECT_EQ(frame->GetPaneText(102), "Clients: 0");
    EXPECT_EQ(frame->GetPaneText(101), "");
    EXPECT_TRUE(testutil::SaveScreenshot(frame, "main-window"));

    // The menus as the tab host gets them.
    const auto menus = CMainFrame::BuildMenus(mainmenus::TabRowMenus());
    ASSERT_EQ(menus.size(), 3u);
    EXPECT_EQ(menus[2].first->GetMenuItemCount(), 3u);
    for (const auto& [menu, title] : menus)
        delete menu;
}

TEST_F(MainFrameTest, CopyScriptTagPutsTheExactTagOnTheClipboard) {
    Command(mainmenus::kCopyScriptTag);
    ASSERT_TRUE(wxTheClipboard->Open());
    wxTextDataObject text;
    EXPECT_TRUE(wxTheClipboard->GetData(text));
    wxTheClipboard->Close();
    EXPECT_EQ(text.GetText().utf8_string(), "<script type=\"text/javascript\" src=\"http://localhost:" +
                                                std::to_string(app.GetResourcePort()) +
                                                "/glimmora.js\"></script>");
}

TEST_F(MainFrameTest, KeepOnTopTogglesTheWindowAndTheFlag) {
    Command(mainmenus::kKeepOnTop);
    EXPECT_TRUE(app.keepOnTop);
    EXPECT_NE(frame->GetWindowStyleFlag() & wxSTAY_ON_TOP, 0);
    Command(mainmenus::kKeepOnTop);
    EXPECT_FALSE(app.keepOnTop);
    EXPECT_EQ(frame->GetWindowStyleFlag() & wxSTAY_ON_TOP, 0);
}

TEST_F(MainFrameTest, PagesJoiningAndLeavingOnOtherThreadsAreCounted) {
    std::vector<std::thread> threads;
    for (int client : {10001, 10002, 10003, CGlimmoraServer::LocalClientId})
        threads.emplace_back([this, client] { frame->Notices().OnClientJoined(nullptr, client); });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_TRUE(testutil::RunEventsUntil([&] { return frame->GetPaneText(102) == "Connected: 3"; }))
        << frame->GetPaneText(102);
    std::thread left([this] {
        frame->Notices().OnClientLeft(nullptr, CGlimmoraServer::LocalClientId);
        frame->Notices().OnClientLeft(nullptr, 10002);
    });
    left.join();
    EXPECT_TRUE(testutil::RunEventsUntil([&] { return frame->GetPaneText(102) == "Clients: 2"; }))
        << frame->GetPaneText(102);
}

namespace {

// Whether the tree shows an item with the text under item.
bool TreeShows(const wxTreeCtrl& tree, const wxTreeItemId& item, const wxString& text) {
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = tree.GetFirstChild(item, cookie); child.IsOk();
         child = tree.GetNextChild(item, cookie))
        if (tree.GetItemText(child) == text || TreeShows(tree, child, text))
            return true;
    return false;
}

}  // namespace

TEST_F(MainFrameTest, APageJoiningListsItsSheetWhichTheEditorReadsOnlyOnceEntered) {
    const std::string site = m_folder / "site/";
    ASSERT_EQ(::mkdir(site.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((site + "css").c_str(), 0700), 0);
    std::string css;
    for (int i = 0; i < 2000; ++i)
        css += ".r" + std::to_string(i) + " { color: red; }\n";
    std::ofstream(site + "css/big.css", std::ios::binary) << css;
    app.server.GetConnections().SetLocalConnection("site.test", site);
    ASSERT_TRUE(app.server.Start());

    // A page joins over a real socket while the Files page is shown.
    CWsTestClient page;
    ASSERT_TRUE(page.Connect(app.server.GetListenPort(), "http://site.test"));
    ASSERT_TRUE(page.SendText(
        R"({"event":"connect","context":{"base":"site.test","protocol":"http:","css":{"/css/":["big.css"]}}})"));
    CChildView* client = frame->GetClientWindow();
    ASSERT_NE(client, nullptr);
    auto* editor = dynamic_cast<views::CCSSEditView*>(client->GetEditorPage());
    ASSERT_NE(editor, nullptr);
    const CCSSEditViewModel& model = editor->GetModel();
    const wxTreeCtrl& tree = *client->GetFilesPage()->GetTree();
    ASSERT_TRUE(testutil::RunEventsUntil([&] {
        return TreeShows(tree, tree.GetRootItem(), "big.css") && model.GetSessionItems().size() == 1 &&
               !model.GetCurrentFile().empty();
    }));
    EXPECT_EQ(client->GetTabs()->GetSelection(), CChildView::kFilesTab);
    EXPECT_EQ(model.GetSessionItems()[0].name, "site.test");
    EXPECT_EQ(model.GetCurrentFile(), "css/big.css");
    // The worker places the sheet meanwhile; the join reads none of it.
    ASSERT_TRUE(testutil::RunEventsUntil([&] {
        CGlimmoraServer::SessionRef session = app.server.FindSession(model.GetCurrentSession());
        return session && !app.server.GetLocalFilePath(session->id, "css/big.css").empty();
    }));
    testutil::RunPendingEvents();
    EXPECT_TRUE(model.IsLoadDeferred());
    EXPECT_FALSE(model.IsWaitingForLocalPath());
    EXPECT_FALSE(model.IsLoading());
    EXPECT_EQ(editor->GetGrid()->GetModel().Tree().Work().rowsBuilt, 0u);
    EXPECT_TRUE(editor->GetGrid()->GetModel().Tree().Rows().empty());

    // The user enters the Editor page: the sheet is read and shown.
    client->GetTabs()->SetSelection(CChildView::kEditorTab);
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return model.IsFileOpen(); }, 60000));
    EXPECT_EQ(model.GetLocalPath(), site + "css/big.css");
    EXPECT_EQ(editor->GetGrid()->GetModel().Tree().Rows().size(), 2001u);
    page.Close();
}

TEST_F(MainFrameTest, APageThatJoinsAndLeavesAtOnceIsNeverCountedBelowNoneNorKeptInTheFilesTree) {
    const std::string site = m_folder / "site/";
    ASSERT_EQ(::mkdir(site.c_str(), 0700), 0);
    std::ofstream(site + "a.css") << "h1{color:red}";
    const std::string local = m_folder / "local.css";
    std::ofstream(local) << "h2{color:blue}";
    app.server.GetConnections().SetLocalConnection("site.test", site);
    ASSERT_TRUE(app.server.Start());
    testutil::RecordingServerHandler heard;
    app.server.AddHandler(&heard);

    // A sheet opened on this computer: each window takes its join and takes nothing more until
    // its thread has been idle.
    ASSERT_EQ(app.server.OpenLocalFile(local.c_str()), 1);
    wxTheApp->ProcessPendingEvents();
    // Meanwhile a page joins and leaves.
    {
        CWsTestClient page;
        ASSERT_TRUE(page.Connect(app.server.GetListenPort(), "http://site.test"));
        ASSERT_TRUE(page.SendText(
            R"({"event":"connect","context":{"base":"site.test","protocol":"http:","css":{"/":["a.css"]}}})"));
        // The server may first say it checks the page's files ("code" 1).
        std::string reply = page.ReadText(30000);
        for (int more = 0; more < 3 && reply.find("connected") == std::string::npos; ++more)
            reply = page.ReadText(30000);
        EXPECT_NE(reply.find("connected"), std::string::npos) << reply;
        page.Close();
    }
    testutil::RecordingServerHandler::Client left;
    ASSERT_TRUE(heard.Take(heard.lefts, left));
    app.server.RemoveHandler(&heard);
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(frame->GetClientCount(), 0);

    ASSERT_TRUE(testutil::RunEventsUntil([&] { return frame->GetPaneText(102) == "Clients: 0"; }))
        << frame->GetPaneText(102);
    EXPECT_EQ(std::count(shown.panes.begin(), shown.panes.end(), "Clients: -1"), 0);
    uint64_t sessionId = 0;
    for (const CGlimmoraServer::SessionRef& session : app.server.GetSessions())
        if (session->base == "site.test")
            sessionId = session->id;
    ASSERT_NE(sessionId, 0u);
    CFilesTreeCtrl* tree = frame->GetClientWindow()->GetFilesPage()->GetTree();
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return tree->Model().FindSession(sessionId) != nullptr; }));
    EXPECT_TRUE(tree->Model().FindSession(sessionId)->clientIds.empty()) << "the page that left is gone";
}

TEST_F(MainFrameTest, ExitClosesTheWindowOnce) {
    bool destroyed = false;
    frame->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& event) {
        if (event.GetEventObject() == frame)
            destroyed = true;
        event.Skip();
    });
    Command(mainmenus::kTrayExit);
    Command(mainmenus::kAppExit);
    EXPECT_TRUE(frame->IsClosing());
    EXPECT_TRUE(testutil::RunEventsUntil([&] { return destroyed; }));
    frame = nullptr;
}

TEST_F(MainFrameTest, OptionsMenuOpensFromTheMenuBar) {
    CChildViewMenuBar* bar = frame->GetClientWindow()->GetMenuBar();
    bool opened = false;
    bar->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& event) {
        opened = true;
        event.Skip();
    });
    frame->Raise();
    testutil::RunPendingEvents();
    // The popup runs a loop of its own: the picture and the Esc come from a script within it.
    const std::string picture =
        std::string(GLIMMORA_BINARY_DIR) + "/screenshots/main-window-options-menu.png";
    int taken = -1;
    testutil::UiScript script({[&] { return opened; },
                               [&] {
                                   // The open menu is a window of its own: the whole screen is taken.
                                   taken = testutil::RunProgram({"/usr/bin/import", "-window", "root",
                                                                 "-crop", "640x640+0+0", picture});
                                   testutil::PressKey(WXK_ESCAPE);
                                   return true;
                               }},
                              200);
    testutil::ClickOn(bar->GetButton(1));
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return taken != -1; }, 20000));
    EXPECT_EQ(taken, 0);
    testutil::RunPendingEvents();
}

// A close asked for while a modal dialog or a popup menu runs its loop (a termination signal,
// another start's request) ends it first: a dialog's ShowModal returns its cancel, a menu closes,
// and only then does the window go.
TEST_F(MainFrameTest, ACloseRequestEndsAModalDialogOrMenuBeforeTheWindowGoes) {
    struct Case {
        const char* dialog;
        std::function<int(CMainFrame*)> show;
    };
    const Case cases[] = {
        {"a dialog of the window",
         [](CMainFrame* owner) {
             wxDialog dialog(owner, wxID_ANY, "Modal");
             owner->CallAfter([owner] { owner->RequestClose(); });  // within the dialog's loop
             return dialog.ShowModal() == wxID_CANCEL ? controls::kIdCancel : -1;
         }},
        {"the program's message box",
         [](CMainFrame* owner) {
             owner->CallAfter([owner] { owner->RequestClose(); });
             return controls::ButtonIdOf(controls::ExtendedMessageBox(
                 nullptr, owner, "Go on?", "Glimmora", controls::kMbNoResource | controls::kMbYesNoCancel));
         }},
        {"a popup menu of the window",
         [](CMainFrame* owner) {
             wxMenu menu;
             menu.Append(wxID_ANY, "Item");
             // Asked once the menu shows (it takes the pointer then).
             owner->Bind(wxEVT_MENU_OPEN, [owner](wxMenuEvent& event) {
                 owner->CallAfter([owner] { owner->RequestClose(); });
                 event.Skip();
             });
             owner->PopupMenu(&menu);  // returns once the menu has closed
             return controls::kIdCancel;
         }},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.dialog);
        if (!frame) {
            ASSERT_NO_FATAL_FAILURE(MakeFrame());
        }
        CMainFrame* owner = frame;
        bool windowGone = false;
        owner->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& event) {
            windowGone = windowGone || event.GetEventObject() == owner;
            event.Skip();
        });
        EXPECT_EQ(entry.show(owner), controls::kIdCancel);
        EXPECT_FALSE(windowGone) << "the window went while its dialog was still shown";
        EXPECT_TRUE(testutil::RunEventsUntil([&] { return windowGone; }));
        frame = nullptr;
    }
}

// "E&xit" with an edit not saved: the Editor page asks first; Cancel keeps the program, Yes saves
// the sheet and closes.
TEST_F(MainFrameTest, ExitWithAnUnsavedEditAsksFirst) {
    const std::string sheet = m_folder.Path() + "site.css";
    std::ofstream(sheet, std::ios::binary) << "h1 { color: red; }\n";
    ASSERT_EQ(app.server.OpenLocalFile(sheet.c_str()), 1);
    auto* page = dynamic_cast<views::CCSSEditView*>(frame->GetClientWindow()->GetEditorPage());
    ASSERT_TRUE(page);
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return page->GetModel().IsFileOpen(); }));
    ASSERT_TRUE(edittest::TypeValue(page->GetGrid()->GetModel(), "h1", "color", "blue", true));

    app.prompts.answers = {IEditViewPrompts::Answer::Cancel, IEditViewPrompts::Answer::Yes};
    Command(mainmenus::kTrayExit);
    EXPECT_EQ(app.prompts.saveQuestions, 1);
    EXPECT_FALSE(frame->IsClosing());
    testutil::RunPendingEvents();
    ASSERT_TRUE(frame->IsShown());

    Command(mainmenus::kAppExit);
    EXPECT_EQ(app.prompts.saveQuestions, 2);
    EXPECT_TRUE(frame->IsClosing());
    EXPECT_NE(testutil::ReadFile(sheet).find("color: blue"), std::string::npos) << testutil::ReadFile(sheet);
    EXPECT_TRUE(RunUntilDestroyed());
}

// Exit from the menu or the tray, the close box, and the restart for an update ("Install Update",
// or "Restart" once the update is ready), while a value is still being typed in the grid's
// editor: the question covers it, Yes writes it, Cancel keeps the program and the value.
TEST_F(MainFrameTest, ExitAndRestartAskAboutAValueStillBeingTyped) {
    using Answer = IEditViewPrompts::Answer;
    // An update host with a newer version (nginx on loopback), for the restart's boxes.
    const std::string updates = m_folder / "updates";
    ASSERT_EQ(::mkdir(updates.c_str(), 0700), 0);
    base::CUpdater::SetUpdateFolder(updates);
    ::setenv("APPDATA", (m_folder / "appdata").c_str(), 1);
    const std::string published = m_folder / "host/1000/zip/";
    ASSERT_TRUE(testutil::WriteFile(published + "glimmora-9.9.9.zip", "package"));
    ASSERT_TRUE(testutil::WriteFile(published + "glimmora-latest.txt", "9.9.9\n"));
    ASSERT_TRUE(testutil::WriteFile(published + "glimmora-9.9.9.md5", base::Md5Hex("package") + "\n"));
    testsupport::NginxServer host(m_folder / "host");
    ASSERT_TRUE(host.Running()) << host.ErrorText();
    updateUrl = host.HttpUrl("");
    int installAnswer = controls::kIdYes;  // to "An update is ready to be installed"
    showBox = [&](const controls::MESSAGE_BOX_PARAMS&, wxWindow*, const std::string& text, const std::string&,
                  unsigned) {
        if (text.rfind("An update is ready to be installed", 0) == 0)
            return installAnswer;
        if (text.rfind("Update version 9.9.9 is ready", 0) == 0)
            return static_cast<int>(controls::kIdYes);  // "Restart"
        return static_cast<int>(controls::kIdOk);
    };
    frame->Close(true);
    ASSERT_TRUE(RunUntilDestroyed());

    // "&Check for Update..." finds the version and downloads it; the box that follows offers
    // "Install Update".
    const auto installUpdate = [&] {
        installAnswer = controls::kIdYes;
        Command(mainmenus::kCheckForUpdate);
    };
    // Once the update is ready, the same command offers "Restart".
    const auto restartWhenReady = [&] {
        if (!frame->IsUpdateReady()) {
            installAnswer = controls::kIdNo;  // "Close": later
            Command(mainmenus::kCheckForUpdate);
            ASSERT_TRUE(testutil::RunEventsUntil([&] { return frame->IsUpdateReady(); }, 60000));
        }
        Command(mainmenus::kCheckForUpdate);
    };
    struct Case {
        const char* route;
        std::function<void()> exit;
        std::deque<Answer> answers;
        bool restarts;
    };
    const Case cases[] = {
        {"menu exit", [this] { Command(mainmenus::kAppExit); }, {Answer::Yes}, false},
        {"tray exit", [this] { Command(mainmenus::kTrayExit); }, {Answer::Yes}, false},
        {"close box", [this] { frame->Close(); }, {Answer::Yes}, false},
        {"menu exit, cancelled",
         [this] { Command(mainmenus::kAppExit); },
         {Answer::Cancel, Answer::Yes},
         false},
        {"install update", installUpdate, {Answer::Yes}, true},
        {"restart, cancelled", restartWhenReady, {Answer::Cancel, Answer::Yes}, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route);
        if (!frame) {
            ASSERT_NO_FATAL_FAILURE(MakeFrame());
        }
        app.restart = false;
        const std::string sheet = m_folder.Path() + "typed" + std::to_string(++n) + ".css";
        std::ofstream(sheet, std::ios::binary) << "h1 { color: red; }\n";
        ASSERT_EQ(app.server.OpenLocalFile(sheet.c_str()), 1);
        auto* page = dynamic_cast<views::CCSSEditView*>(frame->GetClientWindow()->GetEditorPage());
        ASSERT_TRUE(page);
        ASSERT_TRUE(testutil::RunEventsUntil([&] { return page->GetModel().IsFileOpen(); }));
        frame->GetClientWindow()->GetTabs()->SetSelection(CChildView::kEditorTab);
        CCSSGridModel& grid = page->GetGrid()->GetModel();
        ASSERT_TRUE(edittest::TypeValue(grid, "h1", "color", "red", false));
        ASSERT_TRUE(testutil::RunEventsUntil([&] { return page->GetGrid()->GetInPlaceEdit() != nullptr; }));
        wxTextCtrl* editor = page->GetGrid()->GetInPlaceEdit();
        testutil::FocusOn(editor);
        editor->SelectAll();
        testutil::TypeText("navy");
        ASSERT_TRUE(testutil::RunEventsUntil([&] { return grid.Edit().Text() == "navy"; }))
            << grid.Edit().Text();
        ASSERT_FALSE(grid.IsModified());

        // The window may go within the events that bring the question.
        auto destroyed = std::make_shared<bool>(false);
        CMainFrame* owner = frame;
        owner->Bind(wxEVT_DESTROY, [destroyed, owner](wxWindowDestroyEvent& event) {
            *destroyed = *destroyed || event.GetEventObject() == owner;
            event.Skip();
        });
        const auto gone = [&] {
            const bool done = testutil::RunEventsUntil([&] { return *destroyed; });
            if (done)
                frame = nullptr;
            return done;
        };
        app.prompts.saveQuestions = 0;
        app.prompts.answers = c.answers;
        c.exit();
        const bool asked = testutil::RunEventsUntil([&] { return app.prompts.saveQuestions == 1; }, 60000);
        EXPECT_TRUE(asked);
        if (!asked) {
            EXPECT_TRUE(gone()) << "closed without a word";
            continue;
        }
        if (c.answers.front() == Answer::Cancel) {
            testutil::RunPendingEvents();
            EXPECT_FALSE(frame->IsClosing());
            EXPECT_TRUE(frame->IsShown());
            EXPECT_FALSE(app.restart) << "a cancelled restart is not left to happen at the next exit";
            EXPECT_TRUE(grid.IsModified()) << "the typed value stays in the document";
            EXPECT_EQ(edittest::FindDeclaration(grid, "h1", "color")->GetValue(), "navy");
            EXPECT_EQ(testutil::ReadFile(sheet), "h1 { color: red; }\n");
            // Asked again, Yes writes it.
            c.exit();
            EXPECT_EQ(app.prompts.saveQuestions, 2);
        }
        EXPECT_TRUE(gone());
        EXPECT_EQ(app.restart, c.restarts);
        EXPECT_NE(testutil::ReadFile(sheet).find("color: navy"), std::string::npos)
            << testutil::ReadFile(sheet);
    }
}

TEST_F(MainFrameTest, APortAnotherProgramHoldsIsToldInTheWindowTheStatusBarAndTheTray) {
    HeldPort held;
    ASSERT_NE(held.port, 0);
    const std::string port = std::to_string(held.port);
    ASSERT_TRUE(frame->GetListenerNotice().empty());

    // The session server moved to it (as the Settings dialog does).
    app.server.SetPort(held.port);
    EXPECT_FALSE(app.server.Start());
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return !frame->GetListenerNotice().empty(); }));
    EXPECT_EQ(frame->GetListenerNotice().utf8_string(),
              "Glimmora cannot listen on port " + port + " for pages: Address already in use");
    EXPECT_EQ(frame->GetPaneText(0).utf8_string(), "Not listening on port " + port);
    EXPECT_FALSE(shown.serverActive);
    EXPECT_NE(shown.tooltip.find("Not listening on port " + port), std::string::npos) << shown.tooltip;

    // The page script's port at start-up, as the settings give it.
    frame->Close(true);
    ASSERT_TRUE(RunUntilDestroyed());
    app.server.SetPort(0);
    app.resources.Stop();
    ASSERT_FALSE(app.resources.Start(held.port));
    ASSERT_NO_FATAL_FAILURE(MakeFrame());
    ASSERT_TRUE(
        testutil::RunEventsUntil([&] { return shown.tooltip.find("Active on Port") != std::string::npos; }));
    EXPECT_EQ(frame->GetListenerNotice().utf8_string(),
              "Glimmora cannot listen on port " + port + " for the page script: Address already in use");
    EXPECT_EQ(frame->GetPaneText(0).utf8_string(), "Not listening on port " + port);
    EXPECT_FALSE(shown.serverActive);
    testutil::SaveScreenshot(frame, "main-window-port-taken");

    // Once it listens, the notice goes and the tray shows the server active.
    app.resources.Stop();
    ASSERT_TRUE(app.resources.Start(0));
    frame->ShowListeners();
    EXPECT_TRUE(frame->GetListenerNotice().empty());
    EXPECT_EQ(frame->GetPaneText(0), "Ready");
    EXPECT_TRUE(shown.serverActive);
}

TEST_F(MainFrameTest, StopMonitoringAndCheckForUpdateLetTheWindowAnswerWhileTheyWait) {
    // A page that never answers its close frame: the listener waits out the pages' grace.
    ASSERT_TRUE(app.server.Start());
    comm::CCommServerSocketBase* listener = app.server.GetWebSocketServer().GetServer();
    CWsTestClient page;
    ASSERT_TRUE(page.Connect(app.server.GetListenPort(), "http://site.test"));
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return listener->GetConnectionCount() > 0; }));
    Command(mainmenus::kStopMonitoring);
    bool answered = false, listeningWhenAnswered = false;
    frame->CallAfter([&] {
        answered = true;
        listeningWhenAnswered = listener->IsRunning();
    });
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return answered; }));
    EXPECT_TRUE(listeningWhenAnswered) << "the window answered only once the grace was over";
    EXPECT_TRUE(testutil::RunEventsUntil([&] { return !listener->IsRunning(); }));
    EXPECT_TRUE(app.server.GetSessions().empty());

    // An update host that takes the request and never answers, until it goes away.
    frame->Close(true);
    ASSERT_TRUE(RunUntilDestroyed());
    const std::string updates = m_folder / "updates";
    ASSERT_EQ(::mkdir(updates.c_str(), 0700), 0);
    base::CUpdater::SetUpdateFolder(updates);
    ::setenv("APPDATA", (m_folder / "appdata").c_str(), 1);  // the check records its time there
    auto host = std::make_unique<HeldPort>();
    updateUrl = "http://127.0.0.1:" + std::to_string(host->port);
    std::vector<std::string> boxes;
    showBox = [&](const controls::MESSAGE_BOX_PARAMS&, wxWindow*, const std::string& text, const std::string&,
                  unsigned) {
        boxes.push_back(text);
        return controls::kIdOk;
    };
    ASSERT_NO_FATAL_FAILURE(MakeFrame());
    Command(mainmenus::kCheckForUpdate);
    answered = false;
    bool boxShownWhenAnswered = true;
    frame->CallAfter([&] {
        answered = true;
        boxShownWhenAnswered = !boxes.empty();
    });
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return answered; }));
    EXPECT_FALSE(boxShownWhenAnswered) << "the window answered only once the check was over";
    // The host goes: the check ends and its answer is shown, once.
    host.reset();
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return !boxes.empty(); }, 120000));
    testutil::RunPendingEvents();
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(MainFrameTest, ExitDuringAnUpdateCheckEndsTheCheckAtOnce) {
    // An update host whose accept queue is full, and a connect time-out beyond the test's wait:
    // only Exit can end the check.
    frame->Close(true);
    ASSERT_TRUE(RunUntilDestroyed());
    const std::string updates = m_folder / "updates";
    ASSERT_EQ(::mkdir(updates.c_str(), 0700), 0);
    base::CUpdater::SetUpdateFolder(updates);
    ::setenv("APPDATA", (m_folder / "appdata").c_str(), 1);
    testutil::UnansweringHost host(testutil::UnansweringHost::kFullAcceptQueue);
    ASSERT_NE(host.port, 0);
    updateUrl = host.Url();
    updateConnectTimeoutMs = 600000;
    std::vector<std::string> boxes;
    showBox = [&](const controls::MESSAGE_BOX_PARAMS&, wxWindow*, const std::string& text, const std::string&,
                  unsigned) {
        boxes.push_back(text);
        return controls::kIdOk;
    };
    ASSERT_NO_FATAL_FAILURE(MakeFrame());
    Command(mainmenus::kCheckForUpdate);
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return testutil::HasPendingConnect(host.port); }));

    // Were Exit to wait for the check, the host goes after a while and the check ends that way.
    std::atomic<bool> destroyed{false}, released{false};
    std::thread watchdog([&] {
        if (!testutil::WaitUntil([&] { return destroyed.load(); })) {
            released = true;
            host.Release();
        }
    });
    Command(mainmenus::kAppExit);
    const bool gone = RunUntilDestroyed();
    destroyed = true;
    watchdog.join();
    EXPECT_TRUE(gone);
    EXPECT_FALSE(released) << "Exit waited for the update host";
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MainFrameTest, TheWindowStartsInsideTheWorkArea) {
    const wxRect area = wxDisplay(0u).GetClientArea();
    const wxRect rect = frame->GetRect();
    EXPECT_TRUE(area.Contains(rect)) << rect.x << "," << rect.y << " " << rect.width << "x" << rect.height;
}

extern "C" {
struct GdkFrame {
    int x, y, width, height;
};
void* gtk_widget_get_window(void* widget);
void gdk_window_get_frame_extents(void* window, GdkFrame* rect);
}

namespace {

// The middles of the two rectangles lie within a few pixels: the window frame's border across,
// its title bar down (a dialog sized to its contents learns the title's height only once shown).
bool CentredOver(const wxRect& inner, const wxRect& outer) {
    const wxPoint a(inner.x + inner.width / 2, inner.y + inner.height / 2);
    const wxPoint b(outer.x + outer.width / 2, outer.y + outer.height / 2);
    return std::abs(a.x - b.x) <= 4 && std::abs(a.y - b.y) <= 24;
}

// The window's frame as the X server has it (the toolkit's cached size can lag behind).
wxRect FrameOnScreen(wxWindow* window) {
    GdkFrame frame{};
    gdk_window_get_frame_extents(gtk_widget_get_window(window->GetHandle()), &frame);
    return wxRect(frame.x, frame.y, frame.width, frame.height);
}

std::string Describe(const wxRect& rect) {
    return std::to_string(rect.x) + "," + std::to_string(rect.y) + " " + std::to_string(rect.width) + "x" +
           std::to_string(rect.height);
}

// Under a window manager (which places a window where it is realised) the main window opens
// in the middle of the work area, and each of its dialogs over it.
TEST_F(MainFrameTest, UnderAWindowManagerTheWindowOpensCentredAndItsDialogsOverIt) {
    frame->Close(true);
    ASSERT_TRUE(RunUntilDestroyed());
    testutil::WindowManager manager;
    ASSERT_TRUE(manager.Start());
    ASSERT_NO_FATAL_FAILURE(MakeFrame());
    const wxRect area = wxDisplay(0u).GetClientArea();
    EXPECT_TRUE(testutil::RunEventsUntil([&] { return CentredOver(FrameOnScreen(frame), area); }, 10000))
        << Describe(FrameOnScreen(frame)) << " in " << Describe(area);

    struct Case {
        const char* name;
        std::function<void()> open;  // returns once the dialog has ended
        std::function<wxDialog*()> find;
    };
    const Case cases[] = {
        {"settings", [&] { Command(mainmenus::kConfigure); },
         [] { return testutil::FindShown<CGlimmoraSettingsDlg>(); }},
        {"bookmarklets", [&] { Command(mainmenus::kBookmarklets); },
         [] { return testutil::FindShown<CBookmarkBrowserSelection>(); }},
        {"formatting", [&] { Command(mainmenus::kFormatting); },
         [] { return testutil::FindShown<CCssFormattingOptionsDlg>(); }},
        {"about",
         [&] {
             CAboutDlg about(frame);
             about.ShowModal();
         },
         [] { return testutil::FindShown<CAboutDlg>(); }},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        wxRect placed;
        const wxLongLong deadline = wxGetLocalTimeMillis() + 10000;
        wxDialog* dialog = nullptr;
        testutil::UiScript script({
            [&] {
                dialog = entry.find();
                if (!dialog || !dialog->IsShownOnScreen())
                    return false;
                // The window manager may move it a moment after it shows.
                if (!CentredOver(FrameOnScreen(dialog), FrameOnScreen(frame)) &&
                    wxGetLocalTimeMillis() < deadline)
                    return false;
                placed = FrameOnScreen(dialog);
                return true;
            },
            [&] {
                // The screen once the dialog has painted.
                dialog->Refresh();
                dialog->Update();
                testutil::RunPendingEvents();
                testutil::RunProgram({"/usr/bin/import", "-window", "root",
                                      std::string(GLIMMORA_BINARY_DIR) + "/screenshots/main-window-" +
                                          entry.name + "-placed.png"});
                dialog->EndModal(wxID_CANCEL);
                return true;
            },
        });
        entry.open();
        ASSERT_TRUE(script.Done());
        EXPECT_TRUE(CentredOver(placed, FrameOnScreen(frame)))
            << Describe(placed) << " over " << Describe(FrameOnScreen(frame));
    }
    manager.Stop();
}

}  // namespace
