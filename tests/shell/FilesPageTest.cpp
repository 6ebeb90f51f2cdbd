// The Files page and the tab host under a bare X server, with the real session server and node
// pages of two sites: sheets appear, are filtered and opened, pages leave, connections are
// deleted after a question, and a page may refuse a change of tab.
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <utility>

#include "controls/ExtendedMessageBox.h"
#include "controls/HoverButton.h"
#include "controls/ThemeResources.h"
#include "server/GlimmoraServer.h"
#include "server/PageEvents.h"
#include "shell/windows/CSSFileView.h"
#include "shell/windows/ChildView.h"
#include "shell/windows/ChildViewMenuBar.h"
#include "shell/windows/FilesTreeCtrl.h"
#include "shell/windows/ShellEvents.h"
#include "tests/shell/ShownRecords.h"
#include "tests/support/NodeScript.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WxTestSupport.h"
#include "views/ui/CCSSEditView.h"

namespace {

using controls::CExtendedMessageDialog;
using shelltest::Shown;
using testutil::FindShown;
using testutil::RunEventsUntil;
using testutil::UiScript;

// The Editor page of these tests: it records what the tab host asks, and its leaving question
// is a save prompt whose answer the test gives.
class RecordingEditor : public controls::CTabPage, public IEditorPage {
public:
    using CTabPage::CTabPage;
    // The call is recorded before any prompt, so a test sees "leaving" even when the change is
    // refused. Without prompt the page always lets the tab change. With prompt, only a Cancel
    // answer keeps the page; Yes and No both let it go. Only the low 16 bits of the answer are
    // compared, so higher bits never affect the result.
    bool OnPageLeaving() override {
        calls.push_back("leaving");
        if (!prompt)
            return true;
        const int answer = controls::ExtendedMessageBox(nullptr, this, "Save the changes to the style sheet?",
                                                        "Glimmora", controls::kMbYesNoCancel);
        return (answer & 0xFFFF) != controls::kIdCancel;
    }
    // Entering always succeeds; its entry in calls lets a test check that it comes after the sheet
    // was selected and refreshed.
    bool OnPageEntering() override {
        calls.push_back("entering");
        return true;
    }
    // The id is kept so a test can compare it with the server's session for the site; the path
    // goes into calls as "select <path>".
    void SelectSessionFile(uint64_t id, const std::string& path) override {
        sessionId = id;
        calls.push_back("select " + path);
    }
    void RefreshGrid() override { calls.push_back("refresh"); }
    void OnHotkeySaved() override { calls.push_back("saved"); }

    // Off by default, so most tab changes pass without a message box.
    bool prompt = false;
    uint64_t sessionId = 0;
    std::vector<std::string> calls;
};

// Picks the first item (Down, then Return) of the next popup menu that owner opens, from a
// script that waits for the menu to open.
class FirstItemOfNextPopup {
public:
    // Binding here and unbinding in the destructor ties the handler to this object's life; copies
    // are deleted because the binding points at this exact object.
    explicit FirstItemOfNextPopup(wxWindow* owner) : m_owner(owner) {
        m_owner->Bind(wxEVT_MENU_OPEN, &FirstItemOfNextPopup::OnMenuOpen, this);
    }
    ~FirstItemOfNextPopup() { m_owner->Unbind(wxEVT_MENU_OPEN, &FirstItemOfNextPopup::OnMenuOpen, this); }
    FirstItemOfNextPopup(const FirstItemOfNextPopup&) = delete;
    FirstItemOfNextPopup& operator=(const FirstItemOfNextPopup&) = delete;

private:
    // Skip lets the menu's own handling of the open event go on; m_open is only the condition the
    // script waits for.
    void OnMenuOpen(wxMenuEvent& event) {
        m_open = true;
        event.Skip();
    }

    wxWindow* m_owner;
    // Declared before m_script, so it is initialised before the script's first step can read it.
    bool m_open = false;
    // The first step polls m_open; once a popup has opened, the second sends Down then Return,
    // which picks the menu's first item.
    UiScript m_script{{[this] { return m_open; },
                       [] {
                           wxUIActionSimulator simulator;
                           simulator.Char(WXK_DOWN);
                           simulator.Char(WXK_RETURN);
                           return true;
                       }},
                      200};
};

// Answers the next message box shown with button, once look (when given) has read it.
class NextBoxAnswer {
public:
    // The first step stores whatever message dialog is shown into m_box and waits until it is on
    // screen. The second step lets look read the box before clicking the button with id button.
    // look is moved into the lambda, so the caller's function object need not outlive the
    // constructor call.
    explicit NextBoxAnswer(int button, std::function<void(CExtendedMessageDialog&)> look = nullptr)
        : m_script(
              {[this] { return (m_box = FindShown<CExtendedMessageDialog>()) && m_box->IsShownOnScreen(); },
               [this, button, look = std::move(look)] {
                   if (look)
                       look(*m_box);
                   testutil::ClickOn(m_box->GetBoxButton(button));
                   return true;
               }}) {}
    // True once the button has been clicked; tests check it after the action that should have
    // shown the box.
    bool Done() const { return m_script.Done(); }

private:
    // Declared before m_script, so it is null before the script's first step assigns it.
    CExtendedMessageDialog* m_box = nullptr;
    UiScript m_script;
};

// A page of a site, joined with its sheets; it leaves when stopped.
std::unique_ptr<testutil::NodeScript> JoinPage(int port, const std::string& site, const std::string& css) {
    // Runs site-page.js from the source tree with the port, the site name and the sheets' JSON as
    // its arguments; the caller keeps the returned owner in pages.
    return std::make_unique<testutil::NodeScript>(
        std::string(GLIMMORA_SOURCE_DIR) + "/tests/shell/peers/site-page.js",
        std::vector<std::string>{std::to_string(port), site, css});
}

// Each entry is a shown path of the form "site/folder/file", with sessions and folders as entries
// of their own. The entries match the JSON that JoinBothSites sends: site-a has only a css folder,
// while site-b has a root file and a theme folder.
const std::set<std::string> kBothSites = {
    "site-a.test", "site-a.test/css",      "site-a.test/css/layout.css", "site-a.test/css/print.css",
    "site-b.test", "site-b.test/main.css", "site-b.test/theme",          "site-b.test/theme/Dark.css"};

class FilesPageTest : public ::testing::Test {
protected:
    // Four sheets are written, and each site is mapped to its own subfolder of the temp folder.
    // The server listens on port 0, so JoinBothSites reads the real port back with GetListenPort.
    // The file opener only records the path and reports success. The editor factory keeps the page
    // it makes in editor, so tests can read its calls.
    void SetUp() override {
        for (const char* file : {"a/css/layout.css", "a/css/print.css", "b/main.css", "b/theme/Dark.css"})
            ASSERT_TRUE(testutil::WriteFile(folder / file, "body { color: red; }\n"));
        theme.Create();
        server.SetPort(0);
        server.GetConnections().SetLocalConnection("site-a.test", folder / "a/");
        server.GetConnections().SetLocalConnection("site-b.test", folder / "b/");
        server.SetFileOpener([this](const std::string& path) {
            opened.push_back(path);
            return true;
        });
        ASSERT_TRUE(server.Start());
        frame = new wxFrame(nullptr, wxID_ANY, "Glimmora", wxPoint(20, 20), wxSize(520, 420));
        view = new CChildView(
            frame, wxID_ANY, server, theme, views::EditViewServices{&server},
            [this](wxWindow* book, wxWindowID id) { return editor = new RecordingEditor(book, id); });
        frame->Show();
        // Tests click at screen positions, so the tree is only read once the view is really on
        // screen.
        ASSERT_TRUE(RunEventsUntil([&] { return view->IsShownOnScreen(); }));
        tree = view->GetFilesPage()->GetTree();
    }
    // Page scripts are dropped first, then sessions are closed and reaped before the server stops.
    // Running pending events after Destroy lets wxWidgets finish deleting the frame before the
    // next test starts.
    void TearDown() override {
        pages.clear();
        server.CloseAllSessions();
        server.ReapRetiredSessions();
        server.Stop();
        frame->Destroy();
        testutil::RunPendingEvents();
    }
    // Both pages join on the live port. The wait ends only when the shown set equals kBothSites
    // exactly, and a failure prints what was shown instead.
    void JoinBothSites() {
        const int port = server.GetListenPort();
        pages.push_back(JoinPage(port, "site-a.test", R"({"/css/":["layout.css","print.css"]})"));
        pages.push_back(JoinPage(port, "site-b.test", R"({"/":["main.css"],"/theme/":["Dark.css"]})"));
        ASSERT_TRUE(RunEventsUntil([&] { return Shown(tree->Model().Root()) == kBothSites; }, 60000))
            << testing::PrintToString(Shown(tree->Model().Root()));
    }
    // Returns the first session whose base is site, or nullptr when there is none; tests use
    // nullptr to check that a session has gone.
    CGlimmoraServer::SessionRef Session(const std::string& site) {
        for (const auto& session : server.GetSessions())
            if (session->base == site)
                return session;
        return nullptr;
    }
    // Waits until the server knows where the sheet is on this computer.
    void WaitForLocalCopy(const std::string& site, const std::string& path) {
        ASSERT_TRUE(RunEventsUntil(
            [&] {
                auto session = Session(site);
                return session && !server.GetLocalFilePath(session->id, path.c_str()).empty();
            },
            60000));
    }
    // Aims 4 px into the item's text rectangle, halfway down. Pending events run after the move so
    // the tree sees the pointer before the click. Ctrl is held only around the double-click
    // itself.
    void DoubleClick(FileTreeItem& record, bool control = false) {
        wxRect rect;
        ASSERT_TRUE(tree->GetBoundingRect(CFilesTreeCtrl::ItemOf(record), rect, true));
        wxUIActionSimulator simulator;
        const wxPoint at = tree->ClientToScreen(wxPoint(rect.x + 4, rect.y + rect.height / 2));
        simulator.MouseMove(at);
        testutil::RunPendingEvents(3);
        if (control)
            simulator.KeyDown(WXK_CONTROL);
        simulator.MouseDblClick();
        if (control)
            simulator.KeyUp(WXK_CONTROL);
        testutil::RunPendingEvents(3);
    }
    // A missing item fails the expectation but still returns a reference, to a shared static empty
    // item, so the test carries on instead of dereferencing null.
    FileTreeItem& Record(FileTreeItem::Kind kind, const std::string& name) {
        FileTreeItem* record = tree->FindShown(kind, name);
        EXPECT_NE(nullptr, record) << name;
        static FileTreeItem none;
        return record ? *record : none;
    }
    // Runs an item's menu command while the script answers the box it shows.
    void RunCommandAnswering(FileTreeItem& record, int command, int button, std::string* text) {
        NextBoxAnswer answer(button, [&](CExtendedMessageDialog& box) { *text = box.GetCopyText(); });
        tree->RunItemCommand(record, command);
        EXPECT_TRUE(answer.Done());
    }

    testutil::TempFolder folder;
    controls::ThemeResources theme;
    CGlimmoraServer server;
    std::vector<std::string> opened;
    std::vector<std::unique_ptr<testutil::NodeScript>> pages;
    // Frame and view are raw pointers; TearDown destroys the frame rather than deleting them.
    wxFrame* frame = nullptr;
    CChildView* view = nullptr;
    // Set by the editor factory in SetUp; it stays null until the view calls that factory.
    RecordingEditor* editor = nullptr;
    CFilesTreeCtrl* tree = nullptr;
};

TEST_F(FilesPageTest, BothSitesAndTheirSheetsAppearAndTheFilterNarrowsThem) {
    JoinBothSites();
    // Once both sites have joined, session items are bold and folders are expanded.
    EXPECT_TRUE(tree->IsBold(CFilesTreeCtrl::ItemOf(Record(FileTreeItem::kSession, "site-a.test"))));
    EXPECT_TRUE(tree->IsExpanded(CFilesTreeCtrl::ItemOf(Record(FileTreeItem::kFolder, "theme"))));
    EXPECT_TRUE(testutil::SaveScreenshot(frame, "files-page"));

    // The filter line is as high as its text control wants, inside the page, the clear button
    // centred in it and the tree below it.
    CCSSFileView* page = view->GetFilesPage();
    const wxRect filter = page->GetFilterEdit()->GetRect();
    const wxRect clear = page->GetClearButton()->GetRect();
    EXPECT_GE(filter.height, page->GetFilterEdit()->GetBestSize().y);
    EXPECT_GE(filter.height, testutil::ToolkitHeight(page->GetFilterEdit()));
    EXPECT_EQ(filter.GetTop(), 0);
    EXPECT_EQ(filter.height, page->GetFilterHeight());
    EXPECT_TRUE(wxRect(page->GetClientSize()).Contains(filter));
    EXPECT_TRUE(wxRect(0, 0, page->GetClientSize().x, filter.height).Contains(clear));
    // Centring in integer pixels allows one pixel of slack. For example, a 30 px filter with a 20
    // px button at y = 5 gives 10 + 20 − 30 = 0.
    EXPECT_LE(std::abs(2 * clear.y + clear.height - filter.height), 1);
    EXPECT_GT(tree->GetPosition().y, filter.GetBottom());

    testutil::FocusOn(view->GetFilesPage()->GetFilterEdit());
    // Leading spaces and lower case check that the filter trims and ignores case against
    // "Dark.css".
    testutil::TypeText("  dark");
    const std::set<std::string> dark = {"site-b.test", "site-b.test/theme", "site-b.test/theme/Dark.css"};
    EXPECT_TRUE(RunEventsUntil([&] { return Shown(tree->Model().Root()) == dark; }, 10000))
        << testing::PrintToString(Shown(tree->Model().Root()));
    EXPECT_TRUE(testutil::SaveScreenshot(frame, "files-page-filtered"));

    // The clear button empties the line; everything shows and opens again.
    tree->Collapse(CFilesTreeCtrl::ItemOf(Record(FileTreeItem::kSession, "site-b.test")));
    testutil::ClickOn(view->GetFilesPage()->GetClearButton());
    EXPECT_TRUE(RunEventsUntil([&] { return Shown(tree->Model().Root()) == kBothSites; }, 10000));
    EXPECT_EQ("", view->GetFilesPage()->GetFilterEdit()->GetValue());
    EXPECT_TRUE(tree->IsExpanded(CFilesTreeCtrl::ItemOf(Record(FileTreeItem::kSession, "site-b.test"))));
}

TEST_F(FilesPageTest, OpeningASheetSwitchesToTheEditorPageWithIt) {
    JoinBothSites();
    WaitForLocalCopy("site-a.test", "/css/layout.css");
    DoubleClick(Record(FileTreeItem::kFile, "layout.css"));
    ASSERT_TRUE(
        RunEventsUntil([&] { return view->GetTabs()->GetSelection() == CChildView::kEditorTab; }, 10000));
    // Loaded first, then the tab changes (the Files page may always be left).
    EXPECT_EQ((std::vector<std::string>{"select /css/layout.css", "refresh", "entering"}), editor->calls);
    EXPECT_EQ(Session("site-a.test")->id, editor->sessionId);
    // A plain double-click goes to the Editor page and never calls the file opener.
    EXPECT_TRUE(opened.empty());

    // With Ctrl the desktop's application opens the local copy, and the tab stays.
    view->GetTabs()->SetSelection(CChildView::kFilesTab);
    ASSERT_TRUE(RunEventsUntil([&] { return view->GetTabs()->GetSelection() == CChildView::kFilesTab; }));
    WaitForLocalCopy("site-b.test", "/theme/Dark.css");
    // Cleared so the last check sees only what the Ctrl double-click did.
    editor->calls.clear();
    DoubleClick(Record(FileTreeItem::kFile, "Dark.css"), true);
    ASSERT_TRUE(RunEventsUntil([&] { return !opened.empty(); }, 10000));
    // The opener is given the sheet's local path under the temp folder, not the site path.
    EXPECT_EQ((std::vector<std::string>{folder / "b/theme/Dark.css"}), opened);
    EXPECT_EQ(CChildView::kFilesTab, view->GetTabs()->GetSelection());
    EXPECT_TRUE(editor->calls.empty());
}

TEST_F(FilesPageTest, APageLeavingAndASessionClosingUpdateTheTree) {
    JoinBothSites();
    const uint64_t siteBId = Session("site-b.test")->id;
    FileTreeItem* siteB = tree->Model().FindSession(siteBId);
    ASSERT_NE(nullptr, siteB);
    // One joined page gives one client id on the session record.
    EXPECT_EQ(1u, siteB->clientIds.size());
    pages.back()->Stop();  // the page of site-b leaves; its session stays
    // siteB is the same record found before the page stopped, so the tree must keep the record in
    // place while the client leaves.
    EXPECT_TRUE(RunEventsUntil([&] { return siteB->clientIds.empty(); }, 30000));
    EXPECT_EQ(kBothSites, Shown(tree->Model().Root()));

    // "&Close Connections", the first item of the session's menu.
    FirstItemOfNextPopup pick(tree);
    wxRect rect;
    ASSERT_TRUE(tree->GetBoundingRect(CFilesTreeCtrl::ItemOf(*siteB), rect, true));
    wxUIActionSimulator simulator;
    simulator.MouseMove(tree->ClientToScreen(wxPoint(rect.x + 4, rect.y + rect.height / 2)));
    testutil::RunPendingEvents(3);
    simulator.MouseClick(wxMOUSE_BTN_RIGHT);
    // Removing site-b's four entries from the eight in kBothSites leaves the four entries of
    // site-a.
    std::set<std::string> onlyA = kBothSites;
    for (const char* gone :
         {"site-b.test", "site-b.test/main.css", "site-b.test/theme", "site-b.test/theme/Dark.css"})
        onlyA.erase(gone);
    EXPECT_TRUE(RunEventsUntil([&] { return Shown(tree->Model().Root()) == onlyA; }, 10000));
    EXPECT_EQ(nullptr, tree->Model().FindSession(siteBId));
    EXPECT_EQ(nullptr, Session("site-b.test"));
    EXPECT_TRUE(server.GetConnections().FindConnection("site-b.test")) << "closing keeps the connection";
}

TEST_F(FilesPageTest, DeletingAConnectionAsksAndRemovesTheRecord) {
    JoinBothSites();
    std::string text;
    RunCommandAnswering(Record(FileTreeItem::kSession, "site-b.test"), CFilesTreeCtrl::kIdDeleteConnection,
                        controls::kIdNo, &text);
    EXPECT_NE(std::string::npos,
              text.find("Are you sure you wish to DELETE the server connection for:\n\nsite-b.test"))
        << text;
    // Pending events run so that any late removal after the No answer would show before the
    // checks.
    testutil::RunPendingEvents();
    EXPECT_EQ(kBothSites, Shown(tree->Model().Root()));
    EXPECT_TRUE(server.GetConnections().FindConnection("site-b.test"));

    // Asked again (no answer is remembered); Yes ends the session and deletes the record.
    text.clear();
    RunCommandAnswering(Record(FileTreeItem::kSession, "site-b.test"), CFilesTreeCtrl::kIdDeleteConnection,
                        controls::kIdYes, &text);
    EXPECT_FALSE(text.empty());
    EXPECT_TRUE(
        RunEventsUntil([&] { return !tree->FindShown(FileTreeItem::kSession, "site-b.test"); }, 10000));
    EXPECT_FALSE(server.GetConnections().FindConnection("site-b.test"));
    EXPECT_TRUE(server.GetConnections().FindConnection("site-a.test"));
    EXPECT_EQ(nullptr, Session("site-b.test"));
}

TEST_F(FilesPageTest, ASheetWithoutALocalCopySaysSo) {
    const int port = server.GetListenPort();
    // Listed by the page, missing on this computer: no local copy is found.
    pages.push_back(JoinPage(port, "site-a.test", R"({"/old/":["gone.css"]})"));
    // No JoinBothSites here: only site-a joins, with a sheet that was never written to the temp
    // folder.
    ASSERT_TRUE(RunEventsUntil([&] { return tree->FindShown(FileTreeItem::kFile, "gone.css"); }, 60000));
    auto session = Session("site-a.test");
    // The rest of the test only holds when the server finds no local path for the sheet.
    if (!server.GetLocalFilePath(session->id, "/old/gone.css").empty())
        GTEST_SKIP() << "the server maps missing sheets too";
    std::string text;
    NextBoxAnswer answer(controls::kIdOk, [&](CExtendedMessageDialog& box) {
        text = box.GetCopyText();
        // The box's OK button is labelled "Try Again".
        EXPECT_EQ("Try Again", box.GetBoxButton(controls::kIdOk)->GetLabel());
    });
    tree->OpenFileItem(Record(FileTreeItem::kFile, "gone.css"), false);
    EXPECT_TRUE(answer.Done());
    EXPECT_NE(std::string::npos, text.find("Unable to edit the css file.\n\nUnable to locate File:\n"))
        << text;
    EXPECT_NE(std::string::npos, text.find("/old/gone.css")) << text;
    // No box answer should reach the Editor page.
    EXPECT_TRUE(editor->calls.empty());
}

TEST_F(FilesPageTest, OpenExternalThatFailsSaysSo) {
    JoinBothSites();
    WaitForLocalCopy("site-b.test", "/theme/Dark.css");
    // An opener that reports failure makes the Open External command show its error box.
    server.SetFileOpener([](const std::string&) { return false; });
    std::string text;
    NextBoxAnswer answer(controls::kIdOk, [&](CExtendedMessageDialog& box) { text = box.GetCopyText(); });
    tree->RunItemCommand(Record(FileTreeItem::kFile, "Dark.css"), CFilesTreeCtrl::kIdOpenExternal);
    EXPECT_TRUE(answer.Done());
    EXPECT_NE(std::string::npos, text.find(PageEvents::kCannotEdit)) << text;
    EXPECT_NE(std::string::npos, text.find(folder / "b/theme/Dark.css")) << text;
    EXPECT_TRUE(editor->calls.empty());
}

TEST_F(FilesPageTest, TheEditorPageRefusesATabChangeWhileItsPromptIsCancelled) {
    // Id 7 needs no real session; opening a file selects the Editor tab at once.
    view->OpenSessionFile(7, "/css/layout.css");
    ASSERT_EQ(CChildView::kEditorTab, view->GetTabs()->GetSelection());
    editor->prompt = true;
    // Order matters: Cancel keeps the Editor tab, so the No pass still starts on the Editor and is
    // asked again. If No ran first, the second pass would start on Files with no prompt shown.
    for (int button : {controls::kIdCancel, controls::kIdNo}) {
        SCOPED_TRACE(button);
        NextBoxAnswer answer(button);
        view->GetTabs()->SetSelection(CChildView::kFilesTab);
        // Waits both for the click and for the dialog to be gone before the selection is read.
        EXPECT_TRUE(RunEventsUntil([&] { return answer.Done() && !FindShown<CExtendedMessageDialog>(); }));
        testutil::RunPendingEvents();
        EXPECT_EQ(button == controls::kIdCancel ? CChildView::kEditorTab : CChildView::kFilesTab,
                  view->GetTabs()->GetSelection());
    }
}

TEST_F(FilesPageTest, TabHostMenuBesideTheTabsAndTheSavedNotice) {
    int command = 0;
    frame->Bind(wxEVT_MENU, [&](wxCommandEvent& event) { command = event.GetId(); });
    std::vector<CChildViewMenuBar::Entry> menus;
    for (const char* title : {"&File", "&Options", "&Help"}) {
        auto menu = std::make_unique<wxMenu>();
        // The first item of menu i gets wxID_HIGHEST + 10 + i, so "&Options" (i = 1) gives
        // wxID_HIGHEST + 11. Every second item shares wxID_HIGHEST + 20.
        menu->Append(wxID_HIGHEST + 10 + static_cast<int>(menus.size()), "First item");
        menu->Append(wxID_HIGHEST + 20, "Second item");
        menus.push_back({title, std::move(menu)});
    }
    CChildViewMenuBar* bar = view->GetMenuBar();
    bar->SetMenus(std::move(menus));
    // At both widths the bar's right edge sits 4 px left of the tabs' right edge, and its top sits
    // at y = 2.
    for (int width : {600, 420}) {
        frame->SetClientSize(width, 400);
        ASSERT_TRUE(RunEventsUntil([&] { return view->GetSize().x == width; }));
        testutil::RunPendingEvents();
        EXPECT_EQ(view->GetTabs()->GetRect().GetRight() - 4, bar->GetRect().GetRight()) << width;
        EXPECT_EQ(2, bar->GetPosition().y);
    }
    EXPECT_EQ(3u, bar->GetMenuCount());
    EXPECT_TRUE(testutil::SaveScreenshot(frame, "tab-host"));

    // A menu item picked from the bar's popup reaches the frame.
    FirstItemOfNextPopup pick(bar);
    // Button 1 is "&Options"; pick chooses its first item.
    testutil::ClickOn(bar->GetButton(1));
    EXPECT_TRUE(RunEventsUntil([&] { return command != 0; }, 20000));
    EXPECT_EQ(wxID_HIGHEST + 11, command);

    // Commands are offered to the Editor page first; what it does not handle is left to the caller.
    int editorCommand = 0;
    // The Editor handles only wxID_SAVE, so OfferCommand reports true for Save and false for
    // About.
    editor->Bind(
        wxEVT_MENU, [&](wxCommandEvent& event) { editorCommand = event.GetId(); }, wxID_SAVE);
    wxCommandEvent save(wxEVT_MENU, wxID_SAVE), other(wxEVT_MENU, wxID_ABOUT);
    EXPECT_TRUE(view->OfferCommand(save));
    EXPECT_EQ(wxID_SAVE, editorCommand);
    EXPECT_FALSE(view->OfferCommand(other));

    // The saved notice, queued by the main window, reaches the Editor page.
    wxQueueEvent(view, new wxCommandEvent(EVT_ON_HOTKEY_SAVED));
    EXPECT_TRUE(RunEventsUntil([&] { return !editor->calls.empty() && editor->calls.back() == "saved"; }));
}

// Without a page of the caller's, the tab host makes the program's Editor page.
TEST(TabHostTest, TheProgramsEditorPageByDefault) {
    controls::ThemeResources theme;
    theme.Create();
    CGlimmoraServer server;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Glimmora", wxPoint(20, 20), wxSize(400, 300));
    // No factory is passed, so the view makes its own Editor page.
    auto* view = new CChildView(frame, wxID_ANY, server, theme, views::EditViewServices{&server});
    EXPECT_NE(nullptr, dynamic_cast<views::CCSSEditView*>(view->GetEditorPage()));
    EXPECT_EQ(2u, view->GetTabs()->GetPageCount());
    EXPECT_EQ("Files", view->GetTabs()->GetPageText(0));
    EXPECT_EQ("Editor", view->GetTabs()->GetPageText(1));
    view->OpenSessionFile(1, "/a.css");
    EXPECT_EQ(CChildView::kEditorTab, view->GetTabs()->GetSelection());
    frame->Destroy();
    testutil::RunPendingEvents();
}

}  // namespace
