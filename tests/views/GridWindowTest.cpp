// The property grid's window on a real display over a fixture sheet: a whole editing session
// from the keyboard through the real clipboard, the mouse, the colours of a few pixels, tooltips
// for cut text, and pictures of the grid.
#include "views/ui/CCSSGridCtrl.h"

#include <wx/clipbrd.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "css/CCSSParser.h"
#include "css/CssWriter.h"
#include "tests/support/WxTestSupport.h"
#include "tests/views/ValueEditFakes.h"
#include "views/ui/CCSSGridCtrlPropertyValueEdit.h"
#include "views/ui/WideText.h"

// The tab stops the toolkit's text view has.
extern "C" {
void* gtk_text_view_get_tabs(void* textView);
int pango_tab_array_get_size(void* tabs);
void pango_tab_array_get_tab(void* tabs, int index, int* alignment, int* location);
int pango_tab_array_get_positions_in_pixels(void* tabs);
void pango_tab_array_free(void* tabs);
int gdk_cursor_get_cursor_type(void* cursor);
}

namespace {

using views::CCSSGridCtrl;

// The window's pointer is the one for resizing a column (the toolkit's left-right arrow).
bool ShowsResizePointer(wxWindow* window) {
    const int kHorizontalDoubleArrow = 108;
    const wxCursor cursor = window->GetCursor();
    return cursor.IsOk() && gdk_cursor_get_cursor_type(cursor.GetCursor()) == kHorizontalDoubleArrow;
}
using Row = CCSSGridCtrlPropertyBase;

std::string ReadFixture(const char* name) {
    std::ifstream in(std::string(GLIMMORA_SOURCE_DIR) + "/tests/views/fixtures/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class GridWindowTest : public ::testing::Test {
protected:
    void SetUp() override { Open(wxSize(640, 520)); }
    void TearDown() override {
        frame->Destroy();
        testutil::RunPendingEvents();
    }

    void Open(const wxSize& size) {
        frame = new wxFrame(nullptr, wxID_ANY, "Grid", wxPoint(20, 20), size);
        grid = new CCSSGridCtrl(frame, wxID_ANY, nullptr);
        frame->Show();
        ASSERT_TRUE(testutil::RunEventsUntil([&] { return grid->IsShownOnScreen(); }));
        document.catalog = viewtest::Catalogue().get();
        document.colors = viewtest::Colours().get();
        ASSERT_TRUE(document.Parse(document.colors, ReadFixture("site.css")));
        grid->GetModel().Rebuild(session, "css/site.css", &document);
        testutil::FocusOn(grid);
        testutil::RunPendingEvents();
    }

    CCSSGridModel& Model() { return grid->GetModel(); }
    // The row at the top-level index, then sub-row indexes, outermost first.
    Row* At(std::initializer_list<int> indexes) {
        std::vector<int> path(indexes.begin(), indexes.end());
        std::reverse(path.begin(), path.end());
        return Model().Tree().AtPath(path);
    }
    std::string Written() {
        std::string out;
        document.FormatDocument(out);
        return out;
    }
    std::string EditText() {
        return grid->GetInPlaceEdit() ? views::FromWx(grid->GetInPlaceEdit()->GetValue()) : "";
    }
    bool WaitFor(const std::function<bool()>& condition) {
        return testutil::RunEventsUntil(condition, 20000);
    }
    void Key(int key, int modifiers = 0) { testutil::PressKey(key, modifiers); }
    // Presses key until the selection is row (at most limit times).
    bool KeyTo(int key, Row* row, int limit = 30) {
        for (int i = 0; i < limit && Model().Edit().Selected() != row; ++i)
            Key(key);
        return WaitFor([&] { return Model().Edit().Selected() == row; });
    }
    wxPoint Screen(int x, int y) { return grid->ClientToScreen(wxPoint(x, y)); }
    GridRect NameRect(const Row* row) { return grid->GetLayout().NameRect(row); }
    GridRect ValueRect(const Row* row) { return grid->GetLayout().ValueRect(row); }
    void Click(int x, int y, bool twice = false) {
        wxUIActionSimulator simulator;
        simulator.MouseMove(Screen(x, y));
        testutil::RunPendingEvents(3);
        if (twice)
            simulator.MouseDblClick();
        else
            simulator.MouseClick();
        testutil::RunPendingEvents(5);
    }
    // The grid as painted, read back from its picture.
    wxImage Picture(const std::string& name) {
        grid->Refresh();
        grid->Update();
        EXPECT_TRUE(testutil::SaveScreenshot(grid, name));
        wxImage image;
        EXPECT_TRUE(
            image.LoadFile(std::string(GLIMMORA_SCREENSHOT_DIR) + "/" + name + ".png", wxBITMAP_TYPE_PNG));
        return image;
    }
    static wxColour Pixel(const wxImage& image, int x, int y) {
        return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
    }

    wxFrame* frame = nullptr;
    CCSSGridCtrl* grid = nullptr;
    SessionId session = 1;  // never sent to
    CCSSParser document;
};

// Rows of site.css: 0 comment [line], 1 body [margin, color, background, +P], 2 "a:hover, .nav a"
// [color, text-decoration, +P], 3 @media print [.nav [display, +P], body [font-size, +P], +R],
// 4 .footer [border-top, padding, +P], 5 +R.

TEST_F(GridWindowTest, AWholeEditingSessionFromTheKeyboard) {
    ASSERT_EQ(At({1})->GetName(), "body");
    ASSERT_EQ(At({4})->GetName(), ".footer");

    // Down from nothing takes the first row, then follows the tree.
    Key(WXK_DOWN);
    ASSERT_TRUE(WaitFor([&] { return Model().Edit().Selected() == At({0}); }));
    ASSERT_TRUE(KeyTo(WXK_DOWN, At({1, 0})));  // margin

    // Enter edits the value; ';' ends the edit and writes it.
    Key(WXK_RETURN);
    ASSERT_TRUE(WaitFor([&] { return EditText() == "0"; })) << EditText();
    Key(WXK_BACK);
    testutil::TypeText("4px auto");
    testutil::TypeText(";");
    ASSERT_TRUE(WaitFor([&] { return !grid->GetInPlaceEdit(); }));
    EXPECT_EQ(FormatCssValue(static_cast<css_attribute_tag*>(At({1, 0})->GetCssNode())), "4px auto");
    EXPECT_TRUE(grid->HasFocus());

    // Ctrl+Left five times narrows the name column by 25 pixels, Ctrl+Right widens it again.
    const int column = grid->GetLayout().NameColumnWidth();
    for (int i = 0; i < 5; ++i)
        Key(WXK_LEFT, wxMOD_CONTROL);
    ASSERT_TRUE(WaitFor([&] { return grid->GetLayout().NameColumnWidth() == column - 25; }));
    for (int i = 0; i < 5; ++i)
        Key(WXK_RIGHT, wxMOD_CONTROL);
    ASSERT_TRUE(WaitFor([&] { return grid->GetLayout().NameColumnWidth() == column; }));

    // Typing on a declaration appends to its value.
    ASSERT_TRUE(KeyTo(WXK_DOWN, At({1, 1})));  // color: #323232
    testutil::TypeText("0");
    ASSERT_TRUE(WaitFor([&] { return EditText() == "#3232320"; })) << EditText();
    testutil::TypeText("0");
    ASSERT_TRUE(WaitFor([&] { return EditText() == "#32323200"; })) << EditText();
    Key(WXK_BACK);
    Key(WXK_BACK);
    testutil::TypeText(";");
    ASSERT_TRUE(WaitFor([&] { return !grid->GetInPlaceEdit(); }));
    EXPECT_EQ(FormatCssValue(static_cast<css_attribute_tag*>(At({1, 1})->GetCssNode())), "#323232");

    // Space on "Add Property": a new declaration, its name completed from the catalogue.
    ASSERT_TRUE(KeyTo(WXK_DOWN, At({1, 3})));
    Key(' ');
    ASSERT_TRUE(
        WaitFor([&] { return dynamic_cast<views::CCSSGridCtrlPropertyValueEdit*>(grid->GetInPlaceEdit()); }));
    auto* editor = static_cast<views::CCSSGridCtrlPropertyValueEdit*>(grid->GetInPlaceEdit());
    testutil::TypeText("paddin");
    ASSERT_TRUE(WaitFor([&] {
        return editor->CompletionWindow() && editor->CompletionWindow()->IsShown() &&
               editor->CompletionWindow()->GetStringSelection() == "padding";
    }));
    EXPECT_TRUE(testutil::SaveScreenshot(frame, "grid-name-completion"));
    Key(WXK_RETURN);
    ASSERT_TRUE(WaitFor([&] { return EditText() == "padding"; })) << EditText();
    // ':' moves the edit to the value.
    testutil::TypeText(":");
    ASSERT_TRUE(WaitFor([&] {
        auto* value = dynamic_cast<CCSSGridCtrlPropertyValue*>(Model().Edit().EditRow());
        return value && value->GetEditPart() == CCSSGridCtrlPropertyValue::kValue && grid->GetInPlaceEdit() &&
               grid->GetInPlaceEdit() != editor;
    }));
    testutil::TypeText("2px");
    testutil::TypeText(";");
    ASSERT_TRUE(WaitFor([&] { return !grid->GetInPlaceEdit(); }));
    ASSERT_EQ(At({1, 3})->GetName(), "padding");

    // Insert on a top-level rule: a new rule before it; '{' ends its selector.
    ASSERT_TRUE(KeyTo(WXK_DOWN, At({4})));
    Key(WXK_INSERT);
    ASSERT_TRUE(WaitFor([&] { return grid->GetInPlaceEdit() && Model().Edit().EditRow() == At({4}); }));
    // Ctrl+V goes to the open editor, not to the grid's paste.
    {
        wxClipboardLocker lock;
        wxTheClipboard->SetData(new wxTextDataObject("h1"));
    }
    const size_t topRows = Model().Tree().Rows().size();
    Key('V', wxMOD_CONTROL);
    ASSERT_TRUE(WaitFor([&] { return EditText() == "h1"; })) << EditText();
    EXPECT_EQ(Model().Tree().Rows().size(), topRows);
    testutil::TypeText("{");
    ASSERT_TRUE(WaitFor([&] { return !grid->GetInPlaceEdit(); }));
    ASSERT_EQ(At({4})->GetName(), "h1");
    // Its "Add Property" row, and a declaration typed straight through.
    ASSERT_TRUE(KeyTo(WXK_DOWN, At({4, 0})));
    Key(WXK_RETURN);
    ASSERT_TRUE(WaitFor([&] { return grid->GetInPlaceEdit() != nullptr; }));
    testutil::TypeText("color:");
    ASSERT_TRUE(WaitFor([&] {
        auto* value = dynamic_cast<CCSSGridCtrlPropertyValue*>(Model().Edit().EditRow());
        return value && value->GetEditPart() == CCSSGridCtrlPropertyValue::kValue;
    }));
    testutil::TypeText("navy;");
    ASSERT_TRUE(WaitFor([&] { return !grid->GetInPlaceEdit(); }));

    // Ctrl+Down moves the rule past .footer and keeps it selected; Ctrl+Z moves it back.
    ASSERT_TRUE(KeyTo(WXK_UP, At({4})));
    Key(WXK_DOWN, wxMOD_CONTROL);
    ASSERT_TRUE(WaitFor([&] { return At({5})->GetName() == "h1"; }));
    EXPECT_EQ(Model().Edit().Selected(), At({5}));
    Key('Z', wxMOD_CONTROL);
    ASSERT_TRUE(WaitFor([&] { return At({4})->GetName() == "h1"; }));

    // Disable and enable again (the Editor page's command), then disable another row for good.
    Model().SetRowEnabled(At({2, 0}), false);
    Model().SetRowEnabled(At({2, 0}), true);
    Model().SetRowEnabled(At({2, 1}), false);

    // Delete selects the neighbour; undo and redo from the keys.
    ASSERT_TRUE(KeyTo(WXK_DOWN, At({5, 1})));  // .footer padding
    Key(WXK_DELETE);
    ASSERT_TRUE(WaitFor([&] { return At({5})->GetSubItemsCount() == 2; }));
    EXPECT_EQ(Model().Edit().Selected(), At({5, 1}));  // the placeholder that followed it
    Key('Z', wxMOD_CONTROL);
    ASSERT_TRUE(WaitFor([&] { return At({5})->GetSubItemsCount() == 3; }));
    Key('Z', wxMOD_CONTROL | wxMOD_SHIFT);
    ASSERT_TRUE(WaitFor([&] { return At({5})->GetSubItemsCount() == 2; }));

    // Copy a rule through the system clipboard and paste it before .footer.
    ASSERT_TRUE(KeyTo(WXK_UP, At({1})));
    Key('C', wxMOD_CONTROL);
    wxString copied;
    ASSERT_TRUE(WaitFor([&] {
        wxClipboardLocker lock;
        wxTextDataObject data;
        if (wxTheClipboard->IsSupported(wxDF_UNICODETEXT) && wxTheClipboard->GetData(data))
            copied = data.GetText();
        return copied.StartsWith("body\n{\n\tmargin: 4px auto;");
    })) << copied;
    ASSERT_TRUE(KeyTo(WXK_DOWN, At({5})));
    Key('V', wxMOD_CONTROL);
    ASSERT_TRUE(WaitFor([&] { return At({5})->GetName() == "body"; }));
    EXPECT_TRUE(testutil::SaveScreenshot(frame, "grid-after-keyboard-session"));

    const std::string body =
        "body {\n\tmargin: 4px auto;\n\tcolor: #323232;\n"
        "\tbackground: url(img/paper.png) repeat-x transparent;\n\tpadding: 2px;\n}\n";
    EXPECT_EQ(
        Written(),
        "/* Site styles\n * header and links\n */\n" + body +
            "a:hover, .nav a {\n\tcolor: #F00;\n\t/* [disabled] text-decoration: underline; */\n}\n"
            "@media print {\n\t.nav {\n\t\tdisplay: none;\n\t}\n\tbody {\n\t\tfont-size: 12pt;\n\t}\n}\n"
            "h1 {\n\tcolor: navy;\n}\n" +
            body + ".footer {\n\tborder-top: 1px solid silver;\n}\n");
}

// ':' takes the completion list's choice; the first key typed on a selected declaration goes to
// its editor whole (';' ends the edit it starts, a character outside ASCII stays one character);
// a click on the edited row's name ends the edit, and the next key starts a new one.
TEST_F(GridWindowTest, TheFirstKeyColonAndAClickOnTheEditedRowDoWhatTheyMean) {
    Model().SetCurSel(At({1, 3}));  // body's "Add Property"
    testutil::FocusOn(grid);
    Key(' ');
    ASSERT_TRUE(
        WaitFor([&] { return dynamic_cast<views::CCSSGridCtrlPropertyValueEdit*>(grid->GetInPlaceEdit()); }));
    auto* editor = static_cast<views::CCSSGridCtrlPropertyValueEdit*>(grid->GetInPlaceEdit());
    testutil::TypeText("paddin");
    ASSERT_TRUE(WaitFor([&] {
        return editor->CompletionWindow() && editor->CompletionWindow()->IsShown() &&
               editor->CompletionWindow()->GetStringSelection() == "padding";
    }));
    testutil::TypeText(":");
    ASSERT_TRUE(WaitFor([&] {
        auto* value = dynamic_cast<CCSSGridCtrlPropertyValue*>(Model().Edit().EditRow());
        return value && value->GetEditPart() == CCSSGridCtrlPropertyValue::kValue && grid->GetInPlaceEdit() &&
               grid->GetInPlaceEdit() != editor;
    }));
    EXPECT_EQ(At({1, 3})->GetName(), "padding");
    testutil::TypeText("1px;");
    ASSERT_TRUE(WaitFor([&] { return !grid->GetInPlaceEdit(); }));
    EXPECT_NE(Written().find("padding: 1px;"), std::string::npos) << Written();

    // ';' on margin: 0 starts the edit and ends it at once.
    auto* margin = static_cast<css_attribute_tag*>(At({1, 0})->GetCssNode());
    Model().SetCurSel(At({1, 0}));
    testutil::TypeText(";");
    ASSERT_TRUE(WaitFor([&] { return !Model().Edit().EditRow() && !grid->GetInPlaceEdit(); }));
    EXPECT_EQ(margin->value, "0");

    // Characters the keyboard map has no key for, as the input method sends them.
    for (const wchar_t ch : {L'\u4E2D', L'\u00E9'}) {
        Model().SetCurSel(At({1, 0}));
        const std::string expected = FormatCssValue(margin) + views::FromWx(wxString(ch));
        wxKeyEvent typed(wxEVT_CHAR);
        typed.m_uniChar = ch;
        typed.m_keyCode = WXK_NONE;
        typed.SetEventObject(grid);
        grid->GetEventHandler()->ProcessEvent(typed);
        ASSERT_TRUE(WaitFor([&] { return EditText() == expected; })) << EditText();
        Key(WXK_RETURN);
        ASSERT_TRUE(WaitFor([&] { return !grid->GetInPlaceEdit(); }));
        EXPECT_EQ(margin->value, expected);
    }
    EXPECT_NE(Written().find("\xE4\xB8\xAD\xC3\xA9;"), std::string::npos) << Written();

    // A click on the name of the row whose value is edited.
    Model().SetCurSel(At({1, 1}));
    Key(WXK_RETURN);
    ASSERT_TRUE(WaitFor([&] { return grid->GetInPlaceEdit() && EditText() == "#323232"; })) << EditText();
    const GridRect name = NameRect(At({1, 1}));
    Click(name.left + 8, (name.top + name.bottom) / 2);
    ASSERT_TRUE(WaitFor([&] { return !Model().Edit().EditRow() && !grid->GetInPlaceEdit(); }));
    EXPECT_TRUE(grid->HasFocus());
    EXPECT_EQ(Model().Edit().Selected(), At({1, 1}));
    testutil::TypeText("0");
    EXPECT_TRUE(WaitFor([&] { return EditText() == "#3232320"; })) << EditText();
}

// The open value editor holds the catalogue it reads: a reload that replaces the document's
// frees it only once the edit is over.
TEST_F(GridWindowTest, AnOpenValueEditorKeepsTheCatalogueItReads) {
    std::weak_ptr<const CssPropertyCatalog> held;
    {
        CssCatalogTable table = MakeCssCatalogTable();
        ASSERT_TRUE(table.Reload(viewtest::AssetPath("css-properties.xml")));
        held = table.Get();
        document.SetCatalog(table.Get());
    }
    Model().SetCurSel(At({1, 1}));
    testutil::FocusOn(grid);
    Key(WXK_RETURN);
    ASSERT_TRUE(WaitFor([&] { return grid->GetInPlaceEdit() && EditText() == "#323232"; })) << EditText();
    document.SetCatalog(viewtest::Catalogue());
    ASSERT_FALSE(held.expired());
    // Typed on, the editor reads the catalogue it holds.
    testutil::TypeText(" red");
    ASSERT_TRUE(WaitFor([&] { return EditText() == "#323232 red"; })) << EditText();
    testutil::RunPendingEvents();
    Key(WXK_ESCAPE);
    ASSERT_TRUE(WaitFor([&] { return !grid->GetInPlaceEdit(); }));
    EXPECT_TRUE(WaitFor([&] { return held.expired(); }));
}

TEST_F(GridWindowTest, EnterEndsAValueEditWhileItsHelperIsShown) {
    Key(WXK_DOWN);
    ASSERT_TRUE(WaitFor([&] { return Model().Edit().Selected() == At({0}); }));
    ASSERT_TRUE(KeyTo(WXK_DOWN, At({1, 1})));  // color: #323232
    Key(WXK_RETURN);
    ASSERT_TRUE(WaitFor([&] { return EditText() == "#323232"; })) << EditText();
    auto* editor = dynamic_cast<views::CCSSGridCtrlPropertyValueEdit*>(grid->GetInPlaceEdit());
    ASSERT_NE(editor, nullptr);
    for (int i = 0; i < 7; ++i)
        Key(WXK_BACK);
    testutil::TypeText("rgb(1, 2, 3)");
    // The colour list shows beside the value while it is typed.
    ASSERT_TRUE(WaitFor([&] { return editor->HelperWindow() && editor->HelperWindow()->IsShown(); }));
    Key(WXK_RETURN);
    ASSERT_TRUE(WaitFor([&] { return !grid->GetInPlaceEdit(); })) << EditText();
    EXPECT_EQ(FormatCssValue(static_cast<css_attribute_tag*>(At({1, 1})->GetCssNode())), "rgb(1,2,3)");
    EXPECT_TRUE(Model().IsModified());
}

TEST_F(GridWindowTest, MouseExpandsEditsAndAddsRows) {
    Row* body = At({1});
    const size_t shown = grid->GetLayout().Lines().size();
    const GridRect box = grid->GetLayout().ExpandBoxRect(body);
    ASSERT_GT(box.Height(), 0);
    Click((box.left + box.right) / 2, (box.top + box.bottom) / 2);
    ASSERT_TRUE(WaitFor([&] { return !body->IsExpanded(); }));
    EXPECT_EQ(grid->GetLayout().Lines().size(), shown - 4);
    Click((box.left + box.right) / 2, (box.top + box.bottom) / 2);
    ASSERT_TRUE(WaitFor([&] { return body->IsExpanded(); }));

    // A click on a value edits it, the caret where the click was.
    Row* background = At({1, 2});
    const std::string value = background->GetValue();
    const GridRect cell = ValueRect(background);
    wxClientDC dc(grid);
    dc.SetFont(grid->GetFont());
    const int half = dc.GetTextExtent(views::ToWx(value.substr(0, value.size() / 2))).GetWidth();
    Click(cell.left + 5 + half, (cell.top + cell.bottom) / 2);
    ASSERT_TRUE(WaitFor([&] { return grid->GetInPlaceEdit() && EditText() == value; })) << EditText();
    auto* declaration = static_cast<CCSSGridCtrlPropertyValue*>(background);
    EXPECT_EQ(declaration->GetEditPart(), CCSSGridCtrlPropertyValue::kValue);
    long caret = -1;
    EXPECT_TRUE(WaitFor([&] {
        caret = grid->GetInPlaceEdit()->GetInsertionPoint();
        return caret > static_cast<long>(value.size() / 4) && caret < static_cast<long>(value.size() * 3 / 4);
    })) << caret
        << " of " << value.size();

    // A double click on a rule's caption edits its selector; Esc leaves it as it was.
    Row* rule = At({2});
    GridRect caption = NameRect(rule);
    Click(caption.left + 30, (caption.top + caption.bottom) / 2, true);
    ASSERT_TRUE(WaitFor([&] { return Model().Edit().EditRow() == rule && EditText() == "a:hover, .nav a"; }))
        << EditText();
    EXPECT_EQ(grid->GetInPlaceEdit()->GetPosition().x, caption.left - CGridLayout::kEdgeWidth);
    Key(WXK_ESCAPE);
    ASSERT_TRUE(WaitFor([&] { return !grid->GetInPlaceEdit(); }));
    EXPECT_EQ(rule->GetName(), "a:hover, .nav a");

    // A double click on a comment's line edits the whole comment over all its lines; Ctrl+Enter
    // breaks a line, Enter ends the edit.
    Row* comment = At({0});
    caption = NameRect(At({0, 0}));
    Click(caption.left + 30, (caption.top + caption.bottom) / 2, true);
    ASSERT_TRUE(WaitFor([&] { return Model().Edit().EditRow() == comment && grid->GetInPlaceEdit(); }));
    EXPECT_TRUE(grid->GetInPlaceEdit()->IsMultiLine());
    {
        // Its tab stops stand the width of "X" in its font apart.
        wxTextCtrl* edit = grid->GetInPlaceEdit();
        wxClientDC editDc(edit);
        editDc.SetFont(edit->GetFont());
        EXPECT_EQ(edit->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
        void* tabs = gtk_text_view_get_tabs(edit->GetConnectWidget());
        ASSERT_NE(tabs, nullptr);
        int alignment = -1, location = -1;
        pango_tab_array_get_tab(tabs, 0, &alignment, &location);
        EXPECT_EQ(pango_tab_array_get_size(tabs), 1);
        EXPECT_TRUE(pango_tab_array_get_positions_in_pixels(tabs));
        EXPECT_EQ(location, editDc.GetTextExtent("X").GetWidth());
        pango_tab_array_free(tabs);
        EXPECT_TRUE(testutil::SaveScreenshot(grid, "grid-comment-editor"));
    }
    EXPECT_EQ(grid->GetInPlaceEdit()->GetSize().GetHeight(), 2 * grid->GetLayout().RowHeight());
    EXPECT_EQ(EditText(), "Site styles\nheader and links");
    grid->GetInPlaceEdit()->SetInsertionPointEnd();
    Key(WXK_RETURN, wxMOD_CONTROL);
    testutil::TypeText("more");
    ASSERT_TRUE(WaitFor([&] { return EditText() == "Site styles\nheader and links\nmore"; })) << EditText();
    Key(WXK_RETURN);
    ASSERT_TRUE(WaitFor([&] { return !grid->GetInPlaceEdit(); }));
    EXPECT_EQ(comment->GetSubItemsCount(), 2u);
    EXPECT_EQ(At({0, 1})->GetName(), "more");
    EXPECT_EQ(static_cast<css_comment_tag*>(comment->GetCssNode())->text,
              "Site styles\r\nheader and links\r\nmore");

    // A double click on a disabled declaration opens nothing.
    Model().SetRowEnabled(At({2, 1}), false);
    caption = NameRect(At({2, 1}));
    Click(caption.left + 20, (caption.top + caption.bottom) / 2, true);
    testutil::RunPendingEvents();
    EXPECT_EQ(Model().Edit().Selected(), At({2, 1}));
    EXPECT_EQ(grid->GetInPlaceEdit(), nullptr);

    // Releasing the button over "Add Property" starts a new declaration's name.
    Row* add = At({2, 2});
    caption = NameRect(add);
    Click(caption.left + 20, (caption.top + caption.bottom) / 2);
    ASSERT_TRUE(WaitFor([&] {
        auto* edited = dynamic_cast<CCSSGridCtrlPropertyValue*>(Model().Edit().EditRow());
        return edited && edited->GetEditPart() == CCSSGridCtrlPropertyValue::kName && grid->GetInPlaceEdit();
    }));
    EXPECT_EQ(Model().Edit().EditRow(), At({2, 2}));
    Key(WXK_ESCAPE);
    ASSERT_TRUE(WaitFor([&] { return !grid->GetInPlaceEdit(); }));
}

// A rule whose selector was emptied in its editor goes when a click ends that edit, with its
// rows: a click on one of them (its value or its name) selects, edits and paints none of them.
TEST_F(GridWindowTest, AClickOnARowOfARuleItsEditRemovesTakesNoneOfItsRows) {
    struct Case {
        const char* click;
        bool nameArea;
    } cases[] = {{"value", false}, {"name", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.click);
        ASSERT_EQ(At({1})->GetName(), "body");
        Row* rule = At({1});
        Row* margin = At({1, 0});
        ASSERT_TRUE(Model().StartCaptionEdit(rule));
        ASSERT_TRUE(WaitFor([&] { return EditText() == "body"; })) << EditText();
        testutil::FocusOn(grid->GetInPlaceEdit());
        grid->GetInPlaceEdit()->SelectAll();
        Key(WXK_BACK);
        ASSERT_TRUE(WaitFor([&] { return Model().Edit().Text().empty(); }));
        const GridRect cell = c.nameArea ? NameRect(margin) : ValueRect(margin);
        Click(cell.left + 8, (cell.top + cell.bottom) / 2);
        // The rule and its rows are gone; the rule now in its place is selected, nothing edited.
        ASSERT_TRUE(WaitFor([&] { return At({1})->GetName() == "a:hover, .nav a"; }));
        testutil::TypeText("1");
        Picture(std::string("grid-click-in-removed-rule-") + c.click);
        EXPECT_EQ(Model().Edit().Selected(), At({1}));
        EXPECT_EQ(Model().Edit().EditRow(), nullptr);
        EXPECT_TRUE(WaitFor([&] { return !grid->GetInPlaceEdit(); }));
        EXPECT_EQ(Written().find("body {\n\tmargin"), std::string::npos);
        // The next case edits the same rule again.
        ASSERT_TRUE(Model().Undo());
        ASSERT_TRUE(Model().Undo());
        testutil::RunPendingEvents();
    }
}

TEST_F(GridWindowTest, ABigSheetIsLaidOutInSlicesBetweenEvents) {
    const int rules = 3 * static_cast<int>(CGridLayout::kEagerRows);
    std::string css;
    for (int i = 0; i < rules; ++i)
        css += ".r" + std::to_string(i) + " { a: 1; b: 2 }\n";
    CCSSParser big;
    ASSERT_TRUE(big.Parse(nullptr, css));
    Model().Rebuild(session, "css/big.css", &big);
    // The first layout counts the rows on the screen and a head; the event loop counts the rest.
    EXPECT_FALSE(grid->GetLayout().IsComplete());
    ASSERT_TRUE(WaitFor([&] { return grid->GetLayout().IsComplete(); }));
    const CGridLayout& layout = grid->GetLayout();
    EXPECT_EQ(layout.ScrollTotal(), rules * 4 + 1);
    EXPECT_EQ(grid->GetScrollRange(wxVERTICAL), layout.ScrollTotal());
    // Scrolled to the end, the last row shows at the bottom.
    grid->ScrollToRow(rules * 8);
    const GridRect last = grid->GetLayout().RowRect(Model().Tree().Rows().back().get());
    EXPECT_GT(last.top, 0);
    EXPECT_LE(last.bottom, grid->GetClientSize().GetHeight());
    EXPECT_EQ(grid->GetLayout().HitTest(30, last.top + 1).row, Model().Tree().Rows().back().get());
    Model().Rebuild(0, "", nullptr);
    testutil::RunPendingEvents();
}

TEST_F(GridWindowTest, ScrollsWithTheScrollBarAndTheKeys) {
    frame->SetSize(wxSize(640, 300));
    ASSERT_TRUE(WaitFor([&] { return grid->GetLayout().ScrollTotal() > 0; }));
    const CGridLayout& layout = grid->GetLayout();
    EXPECT_EQ(layout.ScrollTotal(), static_cast<int>(layout.Lines().size()));
    EXPECT_EQ(grid->GetScrollRange(wxVERTICAL), layout.ScrollTotal());
    // A click low in the scroll bar moves the list.
    const wxSize client = grid->GetClientSize();
    const int bar = grid->GetSize().GetWidth() - client.GetWidth();
    ASSERT_GT(bar, 0);
    Click(client.GetWidth() + bar / 2, client.GetHeight() - 30);
    ASSERT_TRUE(WaitFor([&] { return grid->GetLayout().ScrollPos() > 0; }));
    // The keys keep the selection in view.
    Model().SetCurSel(At({0}));
    testutil::RunPendingEvents();
    EXPECT_EQ(grid->GetLayout().ScrollPos(), 0);
    ASSERT_TRUE(KeyTo(WXK_DOWN, At({5})));
    const GridRect last = grid->GetLayout().RowRect(At({5}));
    EXPECT_GT(grid->GetLayout().ScrollPos(), 0);
    EXPECT_GE(last.top, 0);
    EXPECT_LE(last.bottom, client.GetHeight());
    EXPECT_EQ(grid->GetScrollPos(wxVERTICAL), grid->GetLayout().ScrollPos());
}

// Page Down and Page Up are the grid's own: the selection moves a page of shown lines and stays
// in view (the toolkit's scrolled window scrolled the list without moving it).
TEST_F(GridWindowTest, PageDownAndUpMoveTheSelectionAPageAndKeepItInView) {
    std::string css;
    for (int i = 0; i < 200; ++i)
        css += ".r" + std::to_string(i) + " { a: 1; b: 2 }\n";
    CCSSParser big;
    ASSERT_TRUE(big.Parse(nullptr, css));
    frame->SetSize(wxSize(640, 300));
    Model().Rebuild(session, "css/big.css", &big);
    ASSERT_TRUE(
        WaitFor([&] { return grid->GetLayout().IsComplete() && grid->GetLayout().ScrollPage() > 0; }));
    Model().SetCurSel(Model().Tree().Rows().front().get());
    testutil::RunPendingEvents();
    const int page = grid->GetLayout().ScrollPage();
    const int last = static_cast<int>(grid->GetLayout().LineCount()) - 1;
    const auto line = [&] { return grid->GetLayout().IndexOf(Model().Edit().Selected()); };
    const auto inView = [&] {
        const GridRect rect = grid->GetLayout().RowRect(Model().Edit().Selected());
        return rect.top >= 0 && rect.bottom <= grid->GetClientSize().GetHeight();
    };
    for (const auto& step : {std::make_pair(WXK_PAGEDOWN, page), std::make_pair(WXK_PAGEDOWN, 2 * page),
                             std::make_pair(WXK_PAGEUP, page), std::make_pair(WXK_PAGEUP, 0)}) {
        Key(step.first);
        ASSERT_TRUE(WaitFor([&] { return line() == step.second; }))
            << "at line " << line() << ", not " << step.second;
        EXPECT_TRUE(inView());
        EXPECT_EQ(grid->GetScrollPos(wxVERTICAL), grid->GetLayout().ScrollPos());
    }
    // The last page ends on the last line, and Page Down there stays.
    grid->ScrollToRow(last);
    Model().SetCurSel(grid->GetLayout().RowAtLine(last - page / 2));
    testutil::RunPendingEvents();
    for (int i = 0; i < 2; ++i) {
        Key(WXK_PAGEDOWN);
        ASSERT_TRUE(WaitFor([&] { return line() == last; })) << "at line " << line();
        EXPECT_EQ(Model().Edit().Selected(), Model().Tree().Rows().back().get());
        EXPECT_TRUE(inView());
    }
    Model().Rebuild(0, "", nullptr);
    testutil::RunPendingEvents();
}

TEST_F(GridWindowTest, PixelsOfSelectionDisabledRowsAndSwatches) {
    Row* color = At({2, 0});  // color: #F00
    Row* decoration = At({2, 1});
    Model().SetRowEnabled(decoration, false);
    Model().SetCurSel(color);
    testutil::RunPendingEvents();
    const controls::ThemeResources& theme = grid->Theme();
    wxImage image = Picture("grid-selection");
    ASSERT_TRUE(image.IsOk());

    // The frame around the selected declaration, in the declaration's frame colour.
    const GridRect row = grid->GetLayout().RowRect(color);
    EXPECT_EQ(Pixel(image, (row.left + row.right) / 2, row.top), theme.declarationColors.frame);
    EXPECT_EQ(Pixel(image, row.left, (row.top + row.bottom) / 2), theme.declarationColors.frame);
    // The enclosing rule shows its selected colours.
    const GridRect rule = NameRect(At({2}));
    EXPECT_EQ(Pixel(image, rule.right - 10, rule.top + 2), theme.ruleColors.selected.GetColour());
    // The disabled row's background.
    const GridRect disabled = ValueRect(decoration);
    EXPECT_EQ(Pixel(image, disabled.right - 10, disabled.top + 3), theme.disabledRowBrush.GetColour());
    // The swatch before #F00 is red inside its grey outline.
    const GridRect value = ValueRect(color);
    const int height = value.Height() - 8;
    const int x = value.left + 5, y = value.top + 4;
    EXPECT_EQ(Pixel(image, x + height, y + height / 2), wxColour(255, 0, 0));
    EXPECT_EQ(Pixel(image, x, y + height / 2), theme.swatchOutlineColor);

    // "url(" of body's background is drawn in the url colour, the address in the text colour.
    const GridRect background = ValueRect(At({1, 2}));
    // (Text is smoothed: count the pixels tinted towards the url colour's blue.)
    auto blueish = [&](int px, int py) {
        const wxColour c = Pixel(image, px, py);
        return c.Blue() - c.Red() > 80 && c.Blue() - c.Green() > 60;
    };
    int urlPixels = 0;
    for (int px = background.left + 5; px < background.left + 25; ++px)
        for (int py = background.top; py < background.bottom; ++py)
            urlPixels += blueish(px, py);
    EXPECT_GT(urlPixels, 10);
    EXPECT_EQ(theme.urlColor, wxColour(0x43, 0x4D, 0xFD));

    // Selecting elsewhere gives the rule its normal colours back.
    Model().SetCurSel(At({4, 0}));
    testutil::RunPendingEvents();
    image = Picture("grid-selection-moved");
    EXPECT_EQ(Pixel(image, rule.right - 10, rule.top + 2), theme.ruleColors.normal.GetColour());
    EXPECT_TRUE(testutil::SaveScreenshot(frame, "grid-site-sheet"));
}

TEST_F(GridWindowTest, CutTextShowsInATooltip) {
    frame->SetSize(wxSize(300, 520));
    ASSERT_TRUE(WaitFor([&] { return grid->GetClientSize().GetWidth() < 300; }));
    Row* background = At({1, 2});
    testutil::RunPendingEvents();
    const GridRect value = ValueRect(background);
    wxUIActionSimulator simulator;
    simulator.MouseMove(Screen(value.left + 20, (value.top + value.bottom) / 2));
    ASSERT_TRUE(WaitFor([&] { return grid->GetToolTipText() == views::ToWx(background->GetValue()); }))
        << grid->GetToolTipText();
    // A value that fits shows none.
    const GridRect margin = ValueRect(At({1, 0}));
    simulator.MouseMove(Screen(margin.left + 20, (margin.top + margin.bottom) / 2));
    EXPECT_TRUE(WaitFor([&] { return grid->GetToolTipText().empty(); }));
}

// The name column's edge is dragged with the mouse, as far as the window allows: a long property
// name cut before shows whole after; the press on the edge neither selects nor edits a row.
TEST_F(GridWindowTest, TheNameColumnIsDraggedWiderAtItsEdge) {
    document.FreeDocument();
    ASSERT_TRUE(document.Parse(document.colors, ".grid { grid-template-columns: 1fr 2fr; gap: 4px; }\n"));
    Model().Rebuild(session, "css/site.css", &document);
    Model().SetCurSel(At({0}));
    Model().ExpandSelected(true);
    Row* name = At({0, 0});
    ASSERT_EQ(name->GetName(), "grid-template-columns");
    testutil::RunPendingEvents();
    wxUIActionSimulator simulator;
    const auto hoverName = [&] {
        const GridRect rect = NameRect(name);
        simulator.MouseMove(Screen(rect.left + 20, (rect.top + rect.bottom) / 2));
    };
    hoverName();
    ASSERT_TRUE(WaitFor([&] { return grid->GetToolTipText() == "grid-template-columns"; }))
        << "the name is not cut before the drag";

    // The tooltip goes first: its window must not lie under the pointer at the edge.
    const GridRect gap = ValueRect(At({0, 1}));
    simulator.MouseMove(Screen(gap.left + 20, (gap.top + gap.bottom) / 2));
    ASSERT_TRUE(WaitFor([&] { return grid->GetToolTipText().empty(); }));
    const int column = grid->GetLayout().NameColumnWidth();
    const int y = (NameRect(name).top + NameRect(name).bottom) / 2;
    simulator.MouseMove(Screen(column - 1, y));
    ASSERT_TRUE(WaitFor([&] { return ShowsResizePointer(grid); })) << "no resize pointer over the edge";
    simulator.MouseDown();
    testutil::RunPendingEvents(3);
    for (int x = column + 20; x <= column + 120; x += 20) {
        simulator.MouseMove(Screen(x - 1, y));
        testutil::RunPendingEvents(3);
    }
    simulator.MouseUp();
    ASSERT_TRUE(WaitFor([&] { return grid->GetLayout().NameColumnWidth() == column + 120; }))
        << grid->GetLayout().NameColumnWidth();
    EXPECT_EQ(Model().Edit().Selected(), At({0}));
    EXPECT_EQ(grid->GetInPlaceEdit(), nullptr);
    hoverName();
    EXPECT_TRUE(WaitFor([&] { return grid->GetToolTipText().empty(); })) << "the name is still cut";
    // Away from the edge the pointer is the grid's own again.
    simulator.MouseMove(Screen(column + 220, y));
    EXPECT_TRUE(WaitFor([&] { return !ShowsResizePointer(grid); }));
    Picture("grid-name-column-dragged");

    // Dragged far left it stops where the names keep some room.
    simulator.MouseMove(Screen(column + 119, y));
    testutil::RunPendingEvents(3);
    simulator.MouseDown();
    simulator.MouseMove(Screen(2, y));
    testutil::RunPendingEvents(3);
    simulator.MouseUp();
    EXPECT_TRUE(WaitFor([&] {
        return grid->GetLayout().NameColumnWidth() == 2 * grid->GetLayout().RowHeight();
    })) << grid->GetLayout().NameColumnWidth();
}

TEST_F(GridWindowTest, AValueOfTwentyMegabytesIsMeasuredAndTippedOnlyAsFarAsItShows) {
    const std::string data = "data:image/png;base64," + std::string(20 << 20, 'A');
    CCSSParser big;
    big.catalog = document.catalog;
    big.colors = document.colors;
    ASSERT_TRUE(big.Parse(big.colors, "a { background: url(" + data + "); color: red }\n"));
    Model().Rebuild(session, "css/big.css", &big);
    Row* background = At({0, 0});
    ASSERT_NE(background, nullptr);
    ASSERT_EQ(background->GetValue().size(), data.size() + 5);
    const wxImage image = Picture("grid-long-value");
    EXPECT_TRUE(image.IsOk());
    EXPECT_LE(grid->GetPainter().LongestMeasured(),
              static_cast<size_t>(grid->GetClientSize().GetWidth()) + 1);
    EXPECT_GE(grid->GetLayout().IndexOf(At({0, 1})), 0) << "the rows after it show";

    const GridRect value = ValueRect(background);
    wxUIActionSimulator simulator;
    simulator.MouseMove(Screen(value.left + 20, (value.top + value.bottom) / 2));
    ASSERT_TRUE(WaitFor([&] { return grid->GetToolTipText().StartsWith("url(data:image/png"); }))
        << grid->GetToolTipText().Left(100);
    EXPECT_EQ(grid->GetToolTipText().length(), static_cast<size_t>(CCSSGridCtrl::kMaxTipCharacters));
    EXPECT_TRUE(grid->GetToolTipText().EndsWith(L"\u2026"));
    simulator.MouseMove(Screen(value.left + 20, value.bottom + 200));
    Model().Rebuild(session, "css/site.css", &document);
    testutil::RunPendingEvents();
}

// Enter over a helper with nothing to insert (the unit control of a length) ends the edit and
// writes the typed value.
TEST_F(GridWindowTest, EnterEndsAnEditWhoseHelperHasNothingToInsert) {
    ASSERT_TRUE(KeyTo(WXK_DOWN, At({1, 0})));  // margin: 0
    Key(WXK_RETURN);
    ASSERT_TRUE(WaitFor([&] { return EditText() == "0"; })) << EditText();
    auto* editor = dynamic_cast<views::CCSSGridCtrlPropertyValueEdit*>(grid->GetInPlaceEdit());
    ASSERT_NE(editor, nullptr);
    Key(WXK_BACK);
    testutil::TypeText("12px");
    ASSERT_TRUE(WaitFor([&] {
        return EditText() == "12px" && editor->HelperWindow() && editor->HelperWindow()->IsShown();
    })) << EditText();
    Key(WXK_RETURN);
    ASSERT_TRUE(WaitFor([&] { return !grid->GetInPlaceEdit(); })) << EditText();
    EXPECT_EQ(FormatCssValue(static_cast<css_attribute_tag*>(At({1, 0})->GetCssNode())), "12px");
    EXPECT_TRUE(grid->HasFocus());
}

}  // namespace
