// The property grid's window on a real display over a fixture sheet: a whole editing session
// from the keyboard through the real clipboard, the mouse, the colours of a few pixels, tooltips
// for cut text, and pictures of the grid.
#include "views/ui/CCSSGridCtrl.h"

#include <wx/clipbrd.h>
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

namespace {

using views::CCSSGridCtrl;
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
        grid->GetModel().Rebuild(&session, "css/site.css", &document);
        testutil::FocusOn(grid);
        testutil::RunPendingEvents();
    }

    CCSSGridModel& Model() { return grid->GetModel(); }
    // The row at the top-level index, then sub-row indexes, outermost first.
    Row* At(std::initializer_list<int> indexes) {
        std::vector<int> path(indexes.begin(), indexes.end());
        std::reverse(path.begin(), path.end());
        return Model().FindRowAtPath(path);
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
        for (int i = 0; i < limit && Model().GetCurSel() != row; ++i)
            Key(key);
        return WaitFor([&] { return Model().GetCurSel() == row; });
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
    CGlimmoraServer::ServerInfo session{"http", "127.0.0.1:1", nullptr, nullptr};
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
    ASSERT_TRUE(WaitFor([&] { return Model().GetCurSel() == At({0}); }));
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
        auto* value = dynamic_cast<CCSSGridCtrlPropertyValue*>(Model().GetEditRow());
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
    ASSERT_TRUE(WaitFor([&] { return grid->GetInPlaceEdit() && Model().GetEditRow() == At({4}); }));
    testutil::TypeText("h1");
    testutil::TypeText("{");
    ASSERT_TRUE(WaitFor([&] { return !grid->GetInPlaceEdit(); }));
    ASSERT_EQ(At({4})->GetName(), "h1");
    // Its "Add Property" row, and a declaration typed straight through.
    ASSERT_TRUE(KeyTo(WXK_DOWN, At({4, 0})));
    Key(WXK_RETURN);
    ASSERT_TRUE(WaitFor([&] { return grid->GetInPlaceEdit() != nullptr; }));
    testutil::TypeText("color:");
    ASSERT_TRUE(WaitFor([&] {
        auto* value = dynamic_cast<CCSSGridCtrlPropertyValue*>(Model().GetEditRow());
        return value && value->GetEditPart() == CCSSGridCtrlPropertyValue::kValue;
    }));
    testutil::TypeText("navy;");
    ASSERT_TRUE(WaitFor([&] { return !grid->GetInPlaceEdit(); }));

    // Disable and enable again (the Editor page's command), then disable another row for good.
    Model().SetRowEnabled(At({2, 0}), false);
    Model().SetRowEnabled(At({2, 0}), true);
    Model().SetRowEnabled(At({2, 1}), false);

    // Delete selects the neighbour; undo and redo from the keys.
    ASSERT_TRUE(KeyTo(WXK_DOWN, At({5, 1})));  // .footer padding
    Key(WXK_DELETE);
    ASSERT_TRUE(WaitFor([&] { return At({5})->GetSubItemsCount() == 2; }));
    EXPECT_EQ(Model().GetCurSel(), At({5, 1}));  // the placeholder that followed it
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
        return !copied.empty();
    }));
    EXPECT_TRUE(copied.StartsWith("body\n{\n\tmargin: 4px auto;")) << copied;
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

}  // namespace
