// The Editor page's window on a bare X server with the real session server and its watcher: a
// file opened on this computer shows in the combos and the grid, the children sit where the
// layout puts them, the tool bar follows the model, the filter line, Esc and Ctrl+S, and the
// save prompt through the program's own message box.
#include "views/ui/CCSSEditView.h"

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "controls/ExtendedMessageBox.h"
#include "controls/ThemeResources.h"
#include "css/CCSSParser.h"
#include "css/CssWriter.h"
#include "tests/support/RecordingServerHandler.h"
#include "tests/support/ScriptedSessionPrompts.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WxTestSupport.h"
#include "tests/views/EditViewTestSupport.h"
#include "tests/views/ValueEditFakes.h"
#include "views/ui/CCSSGridCtrlPropertyCtrlColor.h"
#include "views/ui/CCSSGridCtrlPropertyValueEdit.h"
#include "views/ui/WideText.h"

// The toolkit's colour dialog is GTK's own, in GTK's dialog loop.
extern "C" {
struct GList {
    void* data;
    GList* next;
    GList* prev;
};
GList* gtk_window_list_toplevels();
void g_list_free(GList* list);
unsigned long gtk_dialog_get_type();
int g_type_check_instance_is_a(void* instance, unsigned long type);
int gtk_widget_get_visible(void* widget);
void gtk_dialog_response(void* dialog, int response);
}

namespace {

using views::CCSSEditView;
using ServerInfo = CGlimmoraServer::ServerInfo;

class EditViewWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        sheet = folder.Path() + "site.css";
        std::ofstream(sheet, std::ios::binary) << "h1 { color: red; }\n@media print { p { margin: 0; } }\n";
        server.SetPort(0);
        server.SetWatcherDelay(100);
        ASSERT_TRUE(server.Start());
        theme.Create();
        frame = new wxFrame(nullptr, wxID_ANY, "Editor", wxPoint(20, 20), wxSize(720, 480));
        views::EditViewServices services;
        services.server = &server;
        services.document = &document;
        if (withAssets) {
            // As the program's: declarations edit in the value editor with its helpers.
            document.SetCatalog(viewtest::Catalogue());
            services.colors = [] { return viewtest::Colours(); };
        }
        services.theme = &theme;
        services.prompts = usePrompts ? &prompts : nullptr;
        page = new CCSSEditView(frame, wxID_ANY, services);
        frame->Show();
        ASSERT_TRUE(testutil::RunEventsUntil([&] { return page->IsShownOnScreen(); }));
    }
    void TearDown() override {
        frame->Destroy();
        testutil::RunPendingEvents();
        server.CloseAllSessions();
        server.ReapRetiredSessions();
        server.Stop();
    }
    void OpenSheet() {
        ASSERT_EQ(server.OpenLocalFile(sheet.c_str()), 1);
        ASSERT_TRUE(testutil::RunEventsUntil([&] { return page->GetModel().IsFileOpen(); }));
    }
    bool ToolEnabled(int id) {
        page->GetToolBar()->UpdateWindowUI();
        return page->GetToolBar()->GetToolEnabled(id);
    }
    std::string Read() const {
        std::ifstream in(sheet, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    bool usePrompts = true;
    bool withAssets = false;
    testutil::TempFolder folder;
    std::string sheet;
    CScriptedSessionPrompts sessionPrompts;
    CGlimmoraServer server{&sessionPrompts};
    controls::ThemeResources theme;
    CCSSParser document;
    edittest::ScriptedEditPrompts prompts;
    wxFrame* frame = nullptr;
    CCSSEditView* page = nullptr;
};

TEST_F(EditViewWindowTest, AFileOpenedHereShowsAndTheChildrenSitInTheirPlaces) {
    OpenSheet();
    EXPECT_EQ(page->GetSessionCombo()->GetStringSelection(), "Computer");
    EXPECT_EQ(page->GetFileCombo()->GetStringSelection(), wxString::FromUTF8(sheet));
    EXPECT_EQ(page->GetFileCombo()->GetCount(), 1u);
    EXPECT_EQ(edittest::Captions(page->GetGrid()->GetModel()),
              "h1|color|Add Property|@media print|p|margin|"
              "Add Property|Add Rule|Add Rule");

    const wxSize client = page->GetClientSize();
    const int c = page->GetSessionCombo()->GetBestSize().y;
    const int t = page->GetToolBar()->GetBestSize().y;
    const int top = page->GetFilterEdit()->GetPosition().y;
    EXPECT_EQ(page->GetSessionCombo()->GetRect(), wxRect(0, 0, 200, c));
    EXPECT_EQ(page->GetFileCombo()->GetRect(), wxRect(200, 0, client.x - 200, c));
    EXPECT_EQ(page->GetToolBar()->GetPosition(), wxPoint(0, c));
    EXPECT_EQ(top, c + t);
    const int f = page->GetFilterEdit()->GetSize().y;
    EXPECT_GE(f, 16);
    // The filter line is as high as its text control wants, inside the page, the button in it.
    EXPECT_GE(f, page->GetFilterEdit()->GetBestSize().y);
    EXPECT_GE(f, testutil::ToolkitHeight(page->GetFilterEdit()));
    EXPECT_TRUE(wxRect(client).Contains(page->GetFilterEdit()->GetRect()));
    EXPECT_TRUE(wxRect(0, c + t, client.x, f).Contains(page->GetClearButton()->GetRect()));
    EXPECT_EQ(page->GetFilterEdit()->GetRect(), wxRect(5, c + t, client.x - 25, f));
    EXPECT_EQ(page->GetClearButton()->GetRect(), wxRect(client.x - 20, c + t + f / 2 - 8, 16, 16));
    EXPECT_EQ(page->GetGrid()->GetRect(), wxRect(0, c + t + f + 1, client.x, client.y - (c + t + f + 1)));
    EXPECT_EQ(page->GetToolBar()->GetToolShortHelp(CCSSEditViewModel::kSave), "Save");
    EXPECT_EQ(page->GetToolBar()->GetToolLongHelp(CCSSEditViewModel::kSave), "Save this Css Document");
    EXPECT_EQ(page->GetToolBar()->GetToolsCount(), 15u);
    EXPECT_EQ(page->GetClearButton()->GetToolTipText(), "Clear Filter");
    testutil::RunPendingEvents();
    EXPECT_TRUE(testutil::SaveScreenshot(frame, "editor-page-local-sheet"));
}

TEST_F(EditViewWindowTest, ToolBarFollowsTheGridAndCtrlSSaves) {
    OpenSheet();
    CCSSGridModel& grid = page->GetGrid()->GetModel();
    EXPECT_FALSE(ToolEnabled(CCSSEditViewModel::kSave));
    EXPECT_FALSE(ToolEnabled(CCSSEditViewModel::kNewProperty));
    edittest::TypeValue(grid, "h1", "color", "blue", true);
    grid.SetCurSel(edittest::FindDeclaration(grid, "h1", "color"));
    EXPECT_TRUE(ToolEnabled(CCSSEditViewModel::kSave));
    EXPECT_TRUE(ToolEnabled(CCSSEditViewModel::kUndo));
    EXPECT_TRUE(ToolEnabled(CCSSEditViewModel::kNewProperty));
    EXPECT_FALSE(ToolEnabled(CCSSEditViewModel::kNewStyle)) << "a declaration of an ordinary rule";

    // Ctrl+S from the keyboard, with the focus in the page.
    testutil::FocusOn(page->GetFilterEdit());
    testutil::PressKey('S', wxMOD_CONTROL);
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return !grid.IsModified(); }));
    EXPECT_NE(Read().find("color: blue"), std::string::npos) << Read();
    EXPECT_FALSE(ToolEnabled(CCSSEditViewModel::kSave));

    // The watcher reports the page's own save; the grid is not built anew for it.
    const CCSSGridCtrlPropertyBase* first = grid.Tree().Rows().front().get();
    const base::FileTime saved = page->GetModel().GetSavedFileTime();
    base::FileTime now = 0;
    ASSERT_TRUE(base::GetFileWriteTime(sheet, now));
    EXPECT_EQ(saved, now);
    page->GetModel().OnFileModified(page->GetModel().GetCurrentSession(), sheet, sheet);
    EXPECT_EQ(grid.Tree().Rows().front().get(), first);
}

// Ctrl+S while a value is still being typed in the grid's own editor saves that value.
TEST_F(EditViewWindowTest, CtrlSInTheGridsEditorSavesTheValueBeingTyped) {
    OpenSheet();
    CCSSGridModel& grid = page->GetGrid()->GetModel();
    auto* row = dynamic_cast<CCSSGridCtrlPropertyValue*>(edittest::FindDeclaration(grid, "h1", "color"));
    ASSERT_NE(row, nullptr);
    grid.SetCurSel(row);
    ASSERT_TRUE(grid.EditValuePart(row));
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return page->GetGrid()->GetInPlaceEdit() != nullptr; }));
    wxTextCtrl* editor = page->GetGrid()->GetInPlaceEdit();
    testutil::FocusOn(editor);
    editor->SelectAll();
    testutil::TypeText("navy");
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return grid.Edit().Text() == "navy"; })) << grid.Edit().Text();
    EXPECT_FALSE(grid.IsModified()) << "the value is not in the document yet";
    testutil::PressKey('S', wxMOD_CONTROL);
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return Read().find("color: navy") != std::string::npos; }))
        << Read();
    // The worker writes the file, then tells the page, which clears the mark.
    EXPECT_TRUE(testutil::RunEventsUntil([&] { return !grid.IsModified(); }));
    EXPECT_EQ(grid.Edit().EditRow(), nullptr);
    EXPECT_TRUE(testutil::RunEventsUntil([&] { return !page->GetGrid()->GetInPlaceEdit(); }));
}

// A sheet opened here and saved with Ctrl+S keeps its CR LF line ends and its byte-order mark.
TEST_F(EditViewWindowTest, CtrlSKeepsTheLineEndsAndByteOrderMarkOfTheSheet) {
    std::ofstream(sheet, std::ios::binary | std::ios::trunc) << "\xEF\xBB\xBFh1 {\r\n  color: red;\r\n}\r\n";
    OpenSheet();
    document.flags = CSS_FORMAT_INDENT_PROPERTIES;
    CCSSGridModel& grid = page->GetGrid()->GetModel();
    ASSERT_TRUE(edittest::TypeValue(grid, "h1", "color", "blue", true));
    testutil::FocusOn(page->GetFilterEdit());
    testutil::PressKey('S', wxMOD_CONTROL);
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return !grid.IsModified(); }));
    EXPECT_EQ(Read(), "\xEF\xBB\xBFh1 {\r\n\tcolor: blue;\r\n}\r\n");
}

// "Add Property", a name typed, Esc: the new row goes and leaves nothing to save or undo, with a
// filter set too (the Esc is the editor's, and the filter stays).
TEST_F(EditViewWindowTest, EscOnANewRowsFirstEditLeavesNothing) {
    OpenSheet();
    views::CCSSGridCtrl* control = page->GetGrid();
    CCSSGridModel& grid = control->GetModel();
    const std::string rows = edittest::Captions(grid);
    for (bool filtered : {false, true}) {
        SCOPED_TRACE(filtered ? "filtered" : "no filter");
        CCSSGridCtrlPropertyBase* color = edittest::FindDeclaration(grid, "h1", "color");
        if (filtered) {
            page->GetFilterEdit()->SetValue("color");
            ASSERT_TRUE(testutil::RunEventsUntil([&] { return !grid.Tree().Rows()[1]->IsVisible(); }));
        }
        // A focus change still on its way from the X server may end the new row's empty edit
        // (which takes the row back): then the row is made again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            grid.SetCurSel(color);
            testutil::FocusOn(control);
            page->GetModel().Execute(CCSSEditViewModel::kNewProperty);
            ASSERT_TRUE(testutil::RunEventsUntil([&] { return control->GetInPlaceEdit() != nullptr; }));
            testutil::FocusOn(control->GetInPlaceEdit());
            if (control->GetInPlaceEdit())
                break;
            ASSERT_EQ(edittest::Captions(grid), rows);
        }
        ASSERT_NE(control->GetInPlaceEdit(), nullptr);
        testutil::TypeText("4rem");
        ASSERT_TRUE(testutil::RunEventsUntil([&] { return grid.Edit().Text() == "4rem"; }))
            << grid.Edit().Text();
        testutil::PressKey(WXK_ESCAPE);
        ASSERT_TRUE(testutil::RunEventsUntil([&] { return !control->GetInPlaceEdit(); }));
        testutil::RunPendingEvents();
        if (filtered) {
            EXPECT_EQ(page->GetFilterEdit()->GetValue(), "color") << "the Esc was the editor's";
            page->GetFilterEdit()->SetValue("");
            ASSERT_TRUE(testutil::RunEventsUntil([&] { return grid.Tree().Rows()[1]->IsVisible(); }));
        }
        EXPECT_EQ(edittest::Captions(grid), rows);
        EXPECT_FALSE(grid.IsModified());
        EXPECT_FALSE(grid.CanUndo());
        EXPECT_FALSE(page->GetModel().Save());
        EXPECT_EQ(Read(), "h1 { color: red; }\n@media print { p { margin: 0; } }\n");
    }
}

TEST_F(EditViewWindowTest, FilterAppliesAfterTypingAndEscClearsIt) {
    OpenSheet();
    CCSSGridModel& grid = page->GetGrid()->GetModel();
    testutil::FocusOn(page->GetFilterEdit());
    testutil::TypeText("margin");
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return !grid.Tree().Rows().front()->IsVisible(); }));
    EXPECT_EQ(page->GetFilterEdit()->GetValue(), "margin");
    EXPECT_TRUE(edittest::FindDeclaration(grid, "p", "margin")->IsVisible());
    testutil::PressKey(WXK_ESCAPE);
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return grid.Tree().Rows().front()->IsVisible(); }));
    EXPECT_EQ(page->GetFilterEdit()->GetValue(), "");

    // The clear button empties the filter too.
    page->GetFilterEdit()->SetValue("margin");
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return !grid.Tree().Rows().front()->IsVisible(); }));
    wxCommandEvent click(wxEVT_BUTTON, CCSSEditView::kClearButtonId);
    click.SetEventObject(page->GetClearButton());
    page->GetClearButton()->GetEventHandler()->ProcessEvent(click);
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return grid.Tree().Rows().front()->IsVisible(); }));
    EXPECT_EQ(page->GetModel().GetFilterText(), "");
}

// The page over the program's catalogue and colour list.
class EditViewAssetsTest : public EditViewWindowTest {
protected:
    void SetUp() override {
        withAssets = true;
        EditViewWindowTest::SetUp();
    }
};

// While a row is edited, Esc is its editor's: the value editor ends the edit with its text and
// the filter keeps its own.
TEST_F(EditViewAssetsTest, EscInTheGridsEditorEndsTheEditAndLeavesTheFilter) {
    OpenSheet();
    CCSSGridModel& grid = page->GetGrid()->GetModel();
    testutil::FocusOn(page->GetFilterEdit());
    testutil::TypeText("color");
    ASSERT_TRUE(
        testutil::RunEventsUntil([&] { return !edittest::FindRule(grid.Tree().Rows(), "p")->IsVisible(); }));
    auto* row = dynamic_cast<CCSSGridCtrlPropertyValue*>(edittest::FindDeclaration(grid, "h1", "color"));
    ASSERT_NE(row, nullptr);
    grid.SetCurSel(row);
    ASSERT_TRUE(grid.EditValuePart(row));
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return page->GetGrid()->GetInPlaceEdit() != nullptr; }));
    wxTextCtrl* editor = page->GetGrid()->GetInPlaceEdit();
    testutil::FocusOn(editor);
    editor->SelectAll();
    testutil::TypeText("navy");
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return grid.Edit().Text() == "navy"; })) << grid.Edit().Text();
    testutil::PressKey(WXK_ESCAPE);
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return !grid.Edit().EditRow(); }));
    EXPECT_EQ(FormatCssValue(static_cast<css_attribute_tag*>(row->GetCssNode())), "navy");
    testutil::RunPendingEvents();
    EXPECT_EQ(page->GetFilterEdit()->GetValue(), "color");
    EXPECT_EQ(page->GetModel().GetFilterText(), "color");
}

// The colour list's "Pick Color..." opens the toolkit's colour dialog in its own loop. A change of
// the file on disk and a rule from a page arriving meanwhile wait until it closed: the colour
// goes into the edit first, then the file's question is asked and the rule inserted.
TEST_F(EditViewAssetsTest, NoticesWaitWhileTheColourDialogIsOpen) {
    OpenSheet();
    CCSSGridModel& grid = page->GetGrid()->GetModel();
    auto* row = dynamic_cast<CCSSGridCtrlPropertyValue*>(edittest::FindDeclaration(grid, "h1", "color"));
    ASSERT_NE(row, nullptr);
    grid.SetCurSel(row);
    ASSERT_TRUE(grid.EditValuePart(row));
    views::CCSSGridCtrlPropertyValueEdit* editor = nullptr;
    ASSERT_TRUE(testutil::RunEventsUntil([&] {
        editor = dynamic_cast<views::CCSSGridCtrlPropertyValueEdit*>(page->GetGrid()->GetInPlaceEdit());
        return editor != nullptr;
    }));
    testutil::FocusOn(editor);
    editor->SelectAll();
    testutil::TypeText("red");
    views::CCSSGridCtrlPropertyCtrlColor* list = nullptr;
    ASSERT_TRUE(testutil::RunEventsUntil([&] {
        list = dynamic_cast<views::CCSSGridCtrlPropertyCtrlColor*>(editor->HelperWindow());
        return list && list->IsShown() && list->GetSelection() != wxNOT_FOUND;
    }));
    const auto sessions = server.GetSessions();
    ASSERT_EQ(sessions.size(), 1u);
    const SessionRef session = sessions.front();

    // Runs in the dialog's loop: the notices come, wait, and the dialog closes with OK.
    enum class Step { kDialog, kWaiting, kClosed } step = Step::kDialog;
    size_t questionsWhileOpen = 0;
    size_t waiting = 0;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        void* dialog = nullptr;
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w; w = w->next)
            if (g_type_check_instance_is_a(w->data, gtk_dialog_get_type()) && gtk_widget_get_visible(w->data))
                dialog = w->data;
        g_list_free(windows);
        if (!dialog)
            return;
        if (step == Step::kDialog) {
            std::ofstream(sheet, std::ios::binary) << "h1 { color: green; }\n";
            page->GetNotices()->OnCreateRule(session, "h2");
            step = Step::kWaiting;
        } else if (step == Step::kWaiting &&
                   (page->GetModel().WaitingNotices() >= 2 || !prompts.reloadQuestions.empty() ||
                    edittest::FindRule(grid.Tree().Rows(), "h2"))) {
            questionsWhileOpen = prompts.reloadQuestions.size();
            waiting = page->GetModel().WaitingNotices();
            step = Step::kClosed;
            constexpr int kResponseOk = -5;
            gtk_dialog_response(dialog, kResponseOk);
        }
    });
    timer.Start(20);
    // "Pick Color..." is the list's first entry.
    list->ScrollToRow(0);
    testutil::RunPendingEvents();
    const wxRect first = list->GetItemRect(0);
    wxUIActionSimulator simulator;
    simulator.MouseMove(list->ClientToScreen(wxPoint(first.x + first.width / 2, first.y + first.height / 2)));
    testutil::RunPendingEvents(5);
    simulator.MouseClick();
    ASSERT_TRUE(testutil::RunEventsUntil([&] {
        return step == Step::kClosed && prompts.reloadQuestions.size() == 1;
    })) << static_cast<int>(step);
    timer.Stop();
    EXPECT_GE(waiting, 2u);
    EXPECT_EQ(questionsWhileOpen, 0u) << "the file's question came under the dialog";
    // The picked colour (the list's current one, red) was taken into the edit, which the file's
    // question then ended; kept, the document holds it and the page's rule.
    EXPECT_EQ(FormatCssValue(static_cast<css_attribute_tag*>(
                  edittest::FindDeclaration(grid, "h1", "color")->GetCssNode())),
              "#FF0000");
    EXPECT_TRUE(
        testutil::RunEventsUntil([&] { return edittest::FindRule(grid.Tree().Rows(), "h2") != nullptr; }));
    EXPECT_EQ(page->GetModel().WaitingNotices(), 0u);
}

TEST_F(EditViewWindowTest, AFloodFromPagesLeavesOneCallWaitingAndTheNewestFilter) {
    OpenSheet();
    const auto sessions = server.GetSessions();
    ASSERT_EQ(sessions.size(), 1u);
    const SessionRef session = sessions.front();
    const size_t rules = document.root->children.size();
    // The pages' threads send while the window does not run.
    constexpr int kMessages = 5000;
    std::thread pages([&] {
        for (int i = 0; i < kMessages; ++i) {
            page->GetNotices()->OnApplyFilter(session, ("h1 " + std::to_string(i)).c_str());
            page->GetNotices()->OnCreateRule(session, (".picked" + std::to_string(i)).c_str());
        }
    });
    pages.join();
    const std::string last = "h1 " + std::to_string(kMessages - 1);
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return page->GetModel().GetFilterText() == last; }));
    testutil::RunPendingEvents();
    EXPECT_EQ(page->GetFilterEdit()->GetValue(), wxString(last));
    const size_t added = document.root->children.size() - rules;
    EXPECT_GE(added, 1u);
    EXPECT_LE(added, PageEventQueue::kMaxWaitingPerSession) << "a burst beyond the rate is dropped";
    EXPECT_EQ(page->GetNotices()->Queue().Waiting(), 0u);
}

// Published sheets joined to a few megabytes: the open takes many turns of the event loop.
void WriteBigSheet(const std::string& path) {
    std::string css;
    for (int i = 0; i < 2; ++i)
        for (const char* name :
             {"/node_modules/bootstrap/dist/css/bootstrap.css", "/node_modules/bulma/css/bulma.css"}) {
            std::ifstream in(std::string(GLIMMORA_SOURCE_DIR) + name, std::ios::binary);
            css.append(std::istreambuf_iterator<char>(in), {});
        }
    ASSERT_GT(css.size(), 1000000u) << "npm ci?";
    std::ofstream(path, std::ios::binary) << css;
}

TEST_F(EditViewWindowTest, TheWindowAnswersWhileABigSheetLoads) {
    WriteBigSheet(sheet);
    // Counts the event loop's turns while the sheet loads: a load that held the window would
    // leave none, however fast the machine.
    int whileLoading = 0, saidLoading = 0;
    bool shot = false, inside = false;
    const auto turn = [&](wxIdleEvent& event) {
        event.RequestMore();
        // The screenshot runs the loop itself.
        if (inside || !page->GetModel().IsLoading())
            return;
        ++whileLoading;
        if (!page->GetGrid()->IsShown())
            ++saidLoading;
        // The picture once the turns are counted: taking it runs the loop for longer than a fast
        // load lasts.
        if (!shot && whileLoading >= 3 && !page->GetGrid()->IsShown()) {
            inside = true;
            shot = testutil::SaveScreenshot(frame, "editor-page-loading");
            inside = false;
        }
    };
    frame->Bind(wxEVT_IDLE, turn);
    OpenSheet();
    frame->Unbind(wxEVT_IDLE, turn);
    // The loop turned between the read, the slices of rows and the filter's.
    EXPECT_GE(whileLoading, 3);
    EXPECT_GE(saidLoading, 1) << "the page showed that it was loading";
    EXPECT_TRUE(shot);
    EXPECT_TRUE(page->GetGrid()->IsShown());
    EXPECT_GT(page->GetGrid()->GetModel().Tree().Rows().size(), 1000u);
    testutil::RunPendingEvents();
    EXPECT_TRUE(testutil::SaveScreenshot(frame, "editor-page-big-sheet"));
}

TEST_F(EditViewWindowTest, APageClosedWhileABigSheetLoadsGoesAtOnce) {
    WriteBigSheet(sheet);
    ASSERT_EQ(server.OpenLocalFile(sheet.c_str()), 1);
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return page->GetModel().IsLoading(); }));
    // The frame goes with the load in progress (TearDown); the worker stops and frees it.
}

// A sheet named on the command line (which opens it as this computer's session) over the limit.
TEST_F(EditViewWindowTest, ASheetOverTheLimitIsRefusedBeforeItIsRead) {
    const std::string huge = folder.Path() + "huge.css";
    const int fd = ::open(huge.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(CCSSParser::kMaxFileBytes + 1)), 0);  // sparse
    ::close(fd);
    bool read = false;
    const auto turn = [&](wxIdleEvent& event) {
        read = read || page->GetModel().IsLoading();
        event.Skip();
    };
    frame->Bind(wxEVT_IDLE, turn);
    ASSERT_EQ(server.OpenLocalFile(huge.c_str()), 1);
    EXPECT_TRUE(testutil::RunEventsUntil([&] { return !prompts.errors.empty(); }));
    frame->Unbind(wxEVT_IDLE, turn);
    ASSERT_EQ(prompts.errors.size(), 1u);
    EXPECT_EQ(prompts.errors[0],
              "Unable to open " + huge + ": it is 257 MB, and Glimmora opens sheets of up to 256 MB");
    EXPECT_FALSE(read) << "the sheet was being read";
    EXPECT_FALSE(page->GetModel().IsFileOpen());
    EXPECT_FALSE(page->GetModel().IsLoading());
}

class EditViewMessageBoxTest : public EditViewWindowTest {
protected:
    void SetUp() override {
        usePrompts = false;
        EditViewWindowTest::SetUp();
    }
};

TEST_F(EditViewMessageBoxTest, LeavingAsksInTheProgramsMessageBox) {
    OpenSheet();
    CCSSGridModel& grid = page->GetGrid()->GetModel();
    edittest::TypeValue(grid, "h1", "color", "green", true);
    struct Case {
        int button;
        bool leaves;
        bool written;
    };
    const Case cases[] = {{controls::kIdCancel, false, false}, {controls::kIdYes, true, true}};
    for (const Case& c : cases) {
        std::string text;
        controls::CExtendedMessageDialog* box = nullptr;
        testutil::UiScript answer({[&] {
                                       box = testutil::FindShown<controls::CExtendedMessageDialog>();
                                       // Pressed only once its modal loop runs.
                                       return box && box->IsShownOnScreen() && box->IsModal() &&
                                              box->GetBoxButton(c.button);
                                   },
                                   [&] {
                                       text = box->GetCopyText();
                                       testutil::ClickOn(box->GetBoxButton(c.button));
                                       return true;
                                   }});
        EXPECT_EQ(page->OnPageLeaving(), c.leaves);
        EXPECT_TRUE(answer.Done());
        EXPECT_NE(text.find("Document Modified"), std::string::npos) << text;
        EXPECT_NE(text.find("Save Changes..."), std::string::npos) << text;
        EXPECT_EQ(Read().find("green") != std::string::npos, c.written);
    }
}

// What the page's boxes said, and how many stood at once, each answered with Return (its default)
// once ready() holds; a picture of each is named after name.
class BoxAnswerer {
public:
    struct Shown {
        std::string text;
        int defaultId;
    };
    BoxAnswerer(const std::string& name, size_t expected, std::function<bool()> ready)
        : m_name(name), m_script({[this, expected, ready] { return Tick(expected, ready); }}) {}
    bool Done() const { return m_script.Done(); }

    std::vector<Shown> shown;
    size_t most = 0;

private:
    bool Tick(size_t expected, const std::function<bool()>& ready) {
        const auto boxes = testutil::FindAllShown<controls::CExtendedMessageDialog>();
        most = std::max(most, boxes.size());
        if (boxes.empty())
            return shown.size() >= expected;
        controls::CExtendedMessageDialog* box = boxes.back();
        if (!box->IsModal() || !box->IsShownOnScreen())
            return false;
        // A box is told by its place and its text (a new box may take a gone one's place).
        const std::string text = box->GetCopyText();
        if (shown.empty() || box != m_box || text != shown.back().text) {
            m_box = box;
            m_turns = 0;
            m_answered = false;
            shown.push_back({text, box->Model().DefaultId()});
        }
        // A few turns of the box's own loop first, so that what was posted meanwhile arrives.
        if (m_answered || ++m_turns < 5 || !ready())
            return false;
        testutil::SaveScreenshot(box, m_name + "-" + std::to_string(shown.size()));
        testutil::FocusOn(box->GetBoxButton(box->Model().DefaultId()));
        testutil::PressKey(WXK_RETURN);
        m_answered = true;
        return false;
    }

    std::string m_name;
    controls::CExtendedMessageDialog* m_box = nullptr;
    bool m_answered = false;
    int m_turns = 0;
    testutil::UiScript m_script;
};

TEST_F(EditViewMessageBoxTest, AFailedSaveOverASheetReplacedByAFolderShowsOneBoxAtATimeAndKeepsTheEdit) {
    // The watcher tells of the change well after Ctrl+S, while the save's box shows.
    testutil::RecordingServerHandler watched;
    server.AddHandler(&watched);
    server.SetWatcherDelay(1500);
    OpenSheet();
    CCSSGridModel& grid = page->GetGrid()->GetModel();
    edittest::TypeValue(grid, "h1", "color", "green", true);
    ASSERT_EQ(::unlink(sheet.c_str()), 0);
    ASSERT_EQ(::mkdir(sheet.c_str(), 0700), 0);

    BoxAnswerer answers("editor-page-save-over-folder", 2,
                        [&] { return watched.Count(watched.modified) > 0; });
    testutil::FocusOn(page->GetFilterEdit());
    testutil::PressKey('S', wxMOD_CONTROL);
    EXPECT_TRUE(testutil::RunEventsUntil([&] { return answers.Done(); }, 60000));
    server.RemoveHandler(&watched);
    EXPECT_EQ(answers.most, 1u) << "two boxes at once";
    ASSERT_EQ(answers.shown.size(), 2u);
    EXPECT_NE(answers.shown[0].text.find(": Is a directory"), std::string::npos) << answers.shown[0].text;
    EXPECT_NE(answers.shown[1].text.find("changed outside Glimmora and cannot be read: it is a folder"),
              std::string::npos)
        << answers.shown[1].text;

    // The document stays open with the edit, and once the folder is gone Ctrl+S writes it.
    EXPECT_TRUE(page->GetModel().IsFileOpen());
    EXPECT_TRUE(grid.IsModified());
    ASSERT_TRUE(edittest::FindDeclaration(grid, "h1", "color"));
    EXPECT_EQ(edittest::FindDeclaration(grid, "h1", "color")->GetValue(), "green");
    ASSERT_EQ(::rmdir(sheet.c_str()), 0);
    testutil::FocusOn(page->GetFilterEdit());
    testutil::PressKey('S', wxMOD_CONTROL);
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return !grid.IsModified(); }));
    EXPECT_NE(Read().find("color: green"), std::string::npos) << Read();
}

TEST_F(EditViewMessageBoxTest, AnOutsideChangeAsksWithKeepingTheEditAsTheDefault) {
    OpenSheet();
    CCSSGridModel& grid = page->GetGrid()->GetModel();
    edittest::TypeValue(grid, "h1", "color", "green", true);
    // Another program writes the sheet, a little later than it was read.
    std::ofstream(sheet, std::ios::binary | std::ios::trunc) << "h1 { color: black; }\n";
    timeval later[2];
    gettimeofday(&later[0], nullptr);
    later[0].tv_sec += 10;
    later[1] = later[0];
    ASSERT_EQ(::utimes(sheet.c_str(), later), 0);

    BoxAnswerer answers("editor-page-changed-outside", 1, [] { return true; });
    EXPECT_TRUE(testutil::RunEventsUntil([&] { return answers.Done(); }, 60000));
    ASSERT_EQ(answers.shown.size(), 1u);
    EXPECT_NE(answers.shown[0].text.find("Reload it and lose your changes?"), std::string::npos)
        << answers.shown[0].text;
    EXPECT_EQ(answers.shown[0].defaultId, controls::kIdNo);
    testutil::RunPendingEvents();
    EXPECT_TRUE(grid.IsModified());
    ASSERT_TRUE(edittest::FindDeclaration(grid, "h1", "color"));
    EXPECT_EQ(edittest::FindDeclaration(grid, "h1", "color")->GetValue(), "green");
}

}  // namespace
