// The value editor's windows on a real display, over a small host window standing in for the
// grid: completion of property names, the colour list and its colour dialog, stepping a length,
// the parameter tip, and a picture of each control.
#include "views/ui/CCSSGridCtrlPropertyValueEdit.h"

#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/WxTestSupport.h"
#include "tests/views/ValueEditFakes.h"
#include "views/ui/CCSSEscapeEdit.h"
#include "views/ui/CCSSGridCtrlPropertyCtrlColor.h"
#include "views/ui/CCSSGridCtrlPropertyCtrlListBox.h"
#include "views/ui/CCSSGridCtrlPropertyCtrlUnit.h"

namespace {

using views::CCSSGridCtrlPropertyValueEdit;

// The grid's part: the row's place, the escapes and texts it hears, and the keys it forwards to
// the editor.
class TestGrid : public wxPanel, public IValueEditHost {
public:
    // Stands in for the grid that hosts the editor: it records what the editor sends to its host
    // and gives fixed geometry, so the tests need no real grid.
    explicit TestGrid(wxWindow* parent) : wxPanel(parent) {}
    // Keeps every escaped character in arrival order, so a test can check both which escapes
    // reached the grid and their order, such as {';', '\t'}.
    void OnEditEscaped(uint32_t character) override { escaped.push_back(character); }
    // Appends one entry for each change of the text. Typing "a;b" therefore leaves {"a", "ab"},
    // because the escaped ';' never changes the text.
    void OnEditTextChanged(const CCSSEscapeEditModel&, const std::string& text) override {
        texts.push_back(text);
    }
    int NameColumnWidth() const override { return 100; }
    ViewRect EditedRowRect() const override { return {0, 60, 440, 84}; }
    // Offers no document colours, so the colour list depends only on the fakes' colours.
    std::shared_ptr<const SortedDocumentColours> DocumentColours(
        std::shared_ptr<const CssColorList>) const override {
        return nullptr;
    }

    std::vector<uint32_t> escaped;
    std::vector<std::string> texts;  // each text an editor changed to
};

class ValueEditWindowTest : public ::testing::Test {
protected:
    // The frame has to be shown on screen before a test starts: simulated keys, mouse moves and
    // screenshots need a visible window. The ASSERT stops the test if the grid never appears.
    void SetUp() override {
        frame = new wxFrame(nullptr, wxID_ANY, "Value editor", wxPoint(40, 40), wxSize(560, 380));
        grid = new TestGrid(frame);
        frame->Show();
        ASSERT_TRUE(testutil::RunEventsUntil([&] { return grid->IsShownOnScreen(); }));
    }
    // Destroy only schedules deletion of a top-level window, so pending events are run to delete
    // the frame. Deleting the frame also deletes the grid and any editor left under it.
    void TearDown() override {
        frame->Destroy();
        testutil::RunPendingEvents();
    }

    // Creates the editor as a child of the grid, with the grid as its host. Tab and Return are its
    // escape characters. It is placed at x 100, the host's name column width. The picker is passed
    // by address, so the fixture's picker must outlive the editor.
    void Open(const std::string& property, CCSSGridCtrlPropertyValueEditModel::EditPart part) {
        editor = new CCSSGridCtrlPropertyValueEdit(grid, wxID_ANY, *grid, {'\t', '\r'}, viewtest::Catalogue(),
                                                   viewtest::Colours(), property, part, wxString(),
                                                   wxPoint(100, 60), wxSize(320, 24), &picker);
        // Emulates the grid's key forwarding. Return first accepts the helper's choice and then
        // moves on to the next word. Only if NextWord reports no move is the key skipped for
        // default handling. Up and Down step through the helper and are consumed, and every other
        // key is skipped.
        editor->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& event) {
            switch (event.GetKeyCode()) {
                case WXK_RETURN:
                    editor->AcceptHelper();
                    if (!editor->NextWord(true))
                        event.Skip();
                    return;
                case WXK_UP:
                case WXK_DOWN:
                    editor->NavigateHelper(event.GetKeyCode() == WXK_UP ? -1 : 1);
                    return;
                default:
                    event.Skip();
            }
        });
        // Up and Down key releases are also given to the helper, which pairs them with the presses
        // above. Any other release is skipped.
        editor->Bind(wxEVT_KEY_UP, [this](wxKeyEvent& event) {
            if (event.GetKeyCode() == WXK_UP || event.GetKeyCode() == WXK_DOWN)
                editor->HelperKeyUp(event.GetKeyCode());
            else
                event.Skip();
        });
        // Focus must be on the editor so that simulated typing reaches it.
        testutil::FocusOn(editor);
    }

    std::string Text() const { return editor->GetText(); }

    // Returns the helper only when it is of kind T and shown; otherwise it returns null.
    // RunEventsUntil can therefore poll until the expected kind of helper appears.
    template <typename T>
    T* ShownHelper() const {
        auto* helper = dynamic_cast<T*>(editor->HelperWindow());
        return helper && helper->IsShown() ? helper : nullptr;
    }

    wxFrame* frame = nullptr;
    TestGrid* grid = nullptr;
    CCSSGridCtrlPropertyValueEdit* editor = nullptr;
    // Tests set its answer and whileOpen hook, and they read back the colours it was offered.
    viewtest::FakePicker picker;
};

TEST_F(ValueEditWindowTest, TypingANameOffersTheMatchingPropertiesAndEnterAcceptsTheBest) {
    // An empty property in name mode means the editor completes property names instead of editing
    // a value.
    Open("", CCSSGridCtrlPropertyValueEditModel::kEditName);
    std::vector<std::string> names;
    viewtest::Catalogue()->ListCssPropertyNames(names);
    // The completion list is filled with every catalogue name before typing, so typing only
    // filters it.
    editor->Model().ShowCompletionList();
    editor->Model().CompletionList()->AddNames(names);
    editor->Model().RefilterCompletionList();

    testutil::TypeText("colo");
    wxListBox* list = nullptr;
    // Waits until the typed text has arrived and the list shows at least one entry starting with
    // "colo". Simulated typing lands asynchronously.
    ASSERT_TRUE(testutil::RunEventsUntil([&] {
        list = editor->CompletionWindow();
        return Text() == "colo" && list && list->IsShown() && list->GetCount() > 0 &&
               list->GetString(0).StartsWith("colo");
    }));
    for (unsigned n = 0; n < list->GetCount(); ++n)
        EXPECT_TRUE(list->GetString(n).StartsWith("colo")) << list->GetString(n);
    EXPECT_NE(list->FindString("color"), wxNOT_FOUND);
    // The exact name "color" is expected as the selected best match among all names that start
    // with "colo".
    EXPECT_EQ(list->GetStringSelection(), "color");
    EXPECT_TRUE(testutil::SaveScreenshot(frame, "value-edit-completion-list"));

    // Return goes through AcceptHelper, which replaces the typed "colo" with the selected "color".
    testutil::PressKey(WXK_RETURN);
    EXPECT_TRUE(testutil::RunEventsUntil([&] { return Text() == "color"; })) << Text();

    // An escape character goes to the grid and not into the text.
    testutil::PressKey(WXK_TAB);
    // Tab is one of the editor's escape characters, so it is reported to the grid. The text stays
    // "color", and the last text the grid heard is "color".
    EXPECT_TRUE(testutil::RunEventsUntil(
        [&] { return std::find(grid->escaped.begin(), grid->escaped.end(), '\t') != grid->escaped.end(); }));
    EXPECT_EQ(Text(), "color");
    ASSERT_FALSE(grid->texts.empty());
    EXPECT_EQ(grid->texts.back(), "color");
}

TEST_F(ValueEditWindowTest, AColourValueOpensTheColourListAndAPickWritesTheChosenColour) {
    // With red in the low byte, a picked 0xFF0080FF is written as "#FF8000", as the wait below
    // expects.
    picker.answer = 0xFF0080FFu;  // red FF, green 80, blue 00
    Open("color", CCSSGridCtrlPropertyValueEditModel::kEditValue);
    testutil::TypeText("red");
    views::CCSSGridCtrlPropertyCtrlColor* list = nullptr;
    ASSERT_TRUE(testutil::RunEventsUntil([&] {
        list = ShownHelper<views::CCSSGridCtrlPropertyCtrlColor>();
        return Text() == "red" && list && list->GetSelection() != wxNOT_FOUND;
    }));
    // The model's entries and the list's rows must correspond one to one, because the selection
    // index is used in both.
    const auto& entries = static_cast<CCSSGridCtrlPropertyCtrlColorModel*>(list->Helper())->Entries();
    ASSERT_EQ(list->GetItemCount(), entries.size());
    EXPECT_EQ(entries[list->GetSelection()].name, "red");
    // Entry 0 is the pick-colour entry, so clicking row 0 below opens the picker.
    EXPECT_EQ(entries[0].kind, CCSSGridCtrlPropertyCtrlColorModel::kPickColor);
    testutil::RunPendingEvents();
    EXPECT_TRUE(testutil::SaveScreenshot(list, "value-edit-colour-list"));

    // Row 0 is scrolled into view so that its rectangle is on screen before the click at its
    // centre.
    list->ScrollToRow(0);
    testutil::RunPendingEvents();
    const wxRect first = list->GetItemRect(0);
    wxUIActionSimulator simulator;
    simulator.MouseMove(list->ClientToScreen(wxPoint(first.x + first.width / 2, first.y + first.height / 2)));
    // Lets the move be handled before the press, so the click lands on the row under the pointer.
    testutil::RunPendingEvents(5);
    simulator.MouseClick();
    ASSERT_TRUE(testutil::RunEventsUntil([&] { return Text() == "#FF8000"; })) << Text();
    ASSERT_EQ(picker.offered.size(), 1u);
    // The picker starts from the list's current colour. The mask drops alpha, leaving 0x0000FF,
    // which is red in the low byte.
    EXPECT_EQ(picker.offered[0] & 0xFFFFFFu, 0x0000FFu);  // the list's current colour: red
}

// Up onto "Pick Color..." opens the dialog as a helper's action, so the edit holds while the
// dialog has the focus; an edit closed meanwhile takes nothing from the dialog and goes after it.
TEST_F(ValueEditWindowTest, TheColourDialogFromTheKeyboardKeepsTheEditOrLeavesAClosedOneAlone) {
    // Both cases use the same dialog answer. Only whether the edit is retired while the dialog is
    // open differs.
    picker.answer = 0xFF0080FFu;
    for (const bool closedMeanwhile : {false, true}) {
        Open("color", CCSSGridCtrlPropertyValueEditModel::kEditValue);
        // The weak reference becomes null once the editor window is destroyed, which shows whether
        // a retired edit really went away.
        wxWeakRef<CCSSGridCtrlPropertyValueEdit> alive(editor);
        bool inAction = false;
        picker.offered.clear();
        // Runs while the fake dialog is open. It records whether the editor counts as being inside
        // a helper action at that moment, and in the second case it retires the editor right then.
        picker.whileOpen = [&] {
            inAction = editor->IsInHelperAction();
            if (closedMeanwhile)
                editor->Retire();
            // The dialog's own loop runs meanwhile.
            testutil::RunPendingEvents(5);
        };
        // "tra" must leave a selection past index 1, so that setting it to 1 below is a real move.
        testutil::TypeText("tra");
        views::CCSSGridCtrlPropertyCtrlColor* list = nullptr;
        ASSERT_TRUE(testutil::RunEventsUntil([&] {
            list = ShownHelper<views::CCSSGridCtrlPropertyCtrlColor>();
            return Text() == "tra" && list && list->GetSelection() > 1;
        })) << closedMeanwhile;
        // The entry next to "Pick Color..." selected, as Up from it would leave it.
        static_cast<CCSSGridCtrlPropertyCtrlColorModel*>(list->Helper())->SetSelection(1);
        // Up from index 1 lands on the pick-colour entry at 0, which opens the dialog.
        testutil::PressKey(WXK_UP);
        testutil::RunEventsUntil([&] { return !picker.offered.empty(); });
        // Exactly one offer shows that the dialog opened once.
        ASSERT_EQ(picker.offered.size(), 1u) << closedMeanwhile;
        EXPECT_TRUE(inAction) << closedMeanwhile;
        if (closedMeanwhile) {
            // A retired edit must be destroyed after the dialog returns. The pointer is cleared so
            // that nothing later reaches the freed window.
            EXPECT_TRUE(testutil::RunEventsUntil([&] { return !alive; }));
            editor = nullptr;
        } else {
            // A kept edit takes the dialog's answer. It is destroyed here so that the next pass's
            // Open starts with no earlier editor.
            EXPECT_TRUE(testutil::RunEventsUntil([&] { return Text() == "#FF8000"; })) << Text();
            editor->Destroy();
            testutil::RunPendingEvents();
        }
    }
}

TEST_F(ValueEditWindowTest, UpAndDownStepALengthThroughTheUnitControl) {
    Open("width", CCSSGridCtrlPropertyValueEditModel::kEditValue);
    testutil::TypeText("12px");
    views::CCSSGridCtrlPropertyCtrlUnit* unit = nullptr;
    ASSERT_TRUE(testutil::RunEventsUntil([&] {
        unit = ShownHelper<views::CCSSGridCtrlPropertyCtrlUnit>();
        return Text() == "12px" && unit;
    }));
    // The unit choice follows the typed unit "px".
    EXPECT_EQ(unit->UnitChoice()->GetStringSelection(), "px");
    testutil::RunPendingEvents();
    EXPECT_TRUE(testutil::SaveScreenshot(unit, "value-edit-unit-control"));

    // Each Up adds one and each Down takes one away: 12 to 13, 14, 13, 12, and then 11, which goes
    // below the starting value.
    struct Step {
        int key;
        const char* text;
    } const steps[] = {
        {WXK_UP, "13px"}, {WXK_UP, "14px"}, {WXK_DOWN, "13px"}, {WXK_DOWN, "12px"}, {WXK_DOWN, "11px"}};
    for (const auto& step : steps) {
        testutil::PressKey(step.key);
        EXPECT_TRUE(testutil::RunEventsUntil([&] { return Text() == step.text; }))
            << "expected " << step.text << ", got " << Text();
    }
    // Stepping must leave the unit control shown.
    EXPECT_TRUE(ShownHelper<views::CCSSGridCtrlPropertyCtrlUnit>());
}

TEST_F(ValueEditWindowTest, TheTipShowsTheCaretsParameterInBold) {
    Open("border", CCSSGridCtrlPropertyValueEditModel::kEditValue);
    testutil::TypeText("1px solid red");
    ASSERT_TRUE(
        testutil::RunEventsUntil([&] { return Text() == "1px solid red" && editor->Tip()->IsShown(); }));

    // Joins the tip's bold pieces, which is the name of the parameter under the caret.
    auto boldPiece = [&] {
        std::string bold;
        for (const auto& piece : editor->Tip()->CurrentLayout().pieces)
            if (piece.bold)
                bold += piece.text;
        return bold;
    };
    // Left presses add up across cases. The caret starts at offset 13, the end of "red", which
    // gives "color". Four presses bring it to 9, the end of "solid", which gives "line-style". Six
    // more bring it to 3, the end of "1px", which gives "line-width".
    struct Case {
        int lefts;  // Left presses from the previous case
        const char* bold;
    } const cases[] = {{0, "color"}, {4, "line-style"}, {6, "line-width"}};
    for (const auto& c : cases) {
        for (int n = 0; n < c.lefts; ++n)
            testutil::PressKey(WXK_LEFT);
        EXPECT_TRUE(testutil::RunEventsUntil([&] { return boldPiece() == c.bold; }))
            << "expected " << c.bold << ", got " << boldPiece();
        EXPECT_TRUE(editor->Tip()->IsShown());
        const auto& layout = editor->Tip()->CurrentLayout();
        // The tip window must be sized exactly to its computed layout after each change of the
        // bold name.
        EXPECT_EQ(editor->Tip()->GetSize(), wxSize(layout.width, layout.height));
        // At "solid" the keyword helper must also be shown, with "solid" selected among the other
        // line styles.
        if (std::string(c.bold) == "line-style") {
            wxListBox* keywords = nullptr;
            ASSERT_TRUE(testutil::RunEventsUntil([&] {
                keywords = ShownHelper<views::CCSSGridCtrlPropertyCtrlListBox>();
                return keywords != nullptr;
            }));
            EXPECT_EQ(keywords->GetStringSelection(), "solid");
            EXPECT_NE(keywords->FindString("dashed"), wxNOT_FOUND);
            testutil::RunPendingEvents();
            EXPECT_TRUE(testutil::SaveScreenshot(keywords, "value-edit-keyword-list"));
            EXPECT_TRUE(testutil::SaveScreenshot(editor->Tip(), "value-edit-parameter-tip"));
        }
    }
}

TEST_F(ValueEditWindowTest, DraggingTheDragControlStepsTheLengthAndControlMakesTheStepsFine) {
    struct Case {
        bool control;
        const char* text;
    } const cases[] = {{false, "14px"}, {true, "12.2px"}};
    for (const auto& c : cases) {
        Open("width", CCSSGridCtrlPropertyValueEditModel::kEditValue);
        testutil::TypeText("12px");
        views::CCSSGridCtrlPropertyCtrlUnit* unit = nullptr;
        ASSERT_TRUE(testutil::RunEventsUntil([&] {
            unit = ShownHelper<views::CCSSGridCtrlPropertyCtrlUnit>();
            return Text() == "12px" && unit;
        }));
        wxWindow* drag = unit->DragControl();
        // The drag starts four pixels into the drag control, at half its height.
        const wxPoint start = drag->ClientToScreen(wxPoint(4, drag->GetClientSize().y / 2));
        wxUIActionSimulator simulator;
        simulator.MouseMove(start);
        testutil::RunPendingEvents(5);
        simulator.MouseDown();
        // The pointer must be captured before moving, or the move would not count as a drag.
        ASSERT_TRUE(testutil::RunEventsUntil([&] { return unit->DragControl()->Model().IsCaptured(); }));
        if (c.control)
            simulator.KeyDown(WXK_CONTROL);
        simulator.MouseMove(start + wxPoint(5, 0));  // two steps of two pixels
        EXPECT_TRUE(testutil::RunEventsUntil([&] { return Text() == c.text; }))
            << "expected " << c.text << ", got " << Text();
        if (c.control)
            simulator.KeyUp(WXK_CONTROL);
        simulator.MouseUp();
        // The helper is looked up again after the drag, and it must still be shown once the
        // capture is released.
        unit = ShownHelper<views::CCSSGridCtrlPropertyCtrlUnit>();
        ASSERT_TRUE(unit);
        EXPECT_TRUE(testutil::RunEventsUntil([&] { return !unit->DragControl()->Model().IsCaptured(); }));
        // Each case opens its own editor, so this one is destroyed before the next Open.
        editor->Destroy();
        testutil::RunPendingEvents();
    }
}

TEST_F(ValueEditWindowTest, AWordAfterNonAsciiTextIsReplacedAtItsOwnPlace) {
    Open("font-family", CCSSGridCtrlPropertyValueEditModel::kEditValue);
    // The non-ASCII characters in the lead take two bytes each in UTF-8, so byte offsets and
    // character offsets differ after it.
    const std::string lead = "\"\xC3\x9Cn\xC3\xAF Sans\", ";
    editor->SetValue(wxString::FromUTF8(lead + "serif"));
    // The caret goes to the end, inside "serif", so the keyword helper selects it.
    editor->SetInsertionPointEnd();
    wxListBox* keywords = nullptr;
    ASSERT_TRUE(testutil::RunEventsUntil([&] {
        keywords = ShownHelper<views::CCSSGridCtrlPropertyCtrlListBox>();
        return keywords && keywords->GetStringSelection() == "serif";
    }));
    // The entry after "serif" is what Down should write, and it must exist.
    const int selection = keywords->GetSelection();
    ASSERT_LT(selection + 1, static_cast<int>(keywords->GetCount()));
    const std::string next = keywords->GetString(selection + 1).ToStdString(wxConvUTF8);

    testutil::PressKey(WXK_DOWN);
    // Only "serif" may be replaced. The lead before it must stay byte for byte.
    EXPECT_TRUE(testutil::RunEventsUntil([&] { return Text() == lead + next; })) << Text();
    // Stepping must reuse the same keyword list window rather than create a new one.
    ASSERT_EQ(editor->HelperWindow(), keywords);
    EXPECT_EQ(keywords->GetStringSelection(), next);
}

TEST(EscapeEditWindowTest, EscapesGoToTheGridAndEachChangeOfTheTextToo) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Caption", wxPoint(40, 40), wxSize(360, 120));
    auto* grid = new TestGrid(frame);
    frame->Show();
    // Both Tab and ';' are escape characters here.
    auto* edit = new views::CCSSEscapeEdit(grid, wxID_ANY, *grid, {'\t', ';'}, wxString(), wxPoint(10, 10),
                                           wxSize(300, 24));
    testutil::FocusOn(edit);
    testutil::TypeText("a;b");
    testutil::PressKey(WXK_TAB);
    // ';' is escaped while typing and Tab afterwards, so two escapes arrive in that order. Neither
    // character ever enters the text.
    EXPECT_TRUE(testutil::RunEventsUntil([&] { return grid->escaped.size() == 2; }));
    EXPECT_EQ(grid->escaped, (std::vector<uint32_t>{';', '\t'}));
    EXPECT_EQ(edit->GetValue(), "ab");
    EXPECT_EQ(grid->texts, (std::vector<std::string>{"a", "ab"}));
    frame->Destroy();
    testutil::RunPendingEvents();
}

}  // namespace
