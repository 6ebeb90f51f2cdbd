// What the grid's window does with keys and edits, as its models decide: the key tables of the
// grid and of its in-place editor, the characters the grid takes, Enter in a declaration's
// editor, and which editor an edited row opens.
#include <gtest/gtest.h>

#include "tests/views/GridTestSupport.h"
#include "views/model/GridEditorChoice.h"
#include "views/model/GridKeyTable.h"

using gridtest::GridFixture;

namespace {

// Name turns a GridAction into its name so that a failing EXPECT_STREQ prints the action rather
// than a number. The action's underlying value is used as the index, so the entry at position N
// must name the enumerator whose value is N, and every enumerator needs an entry.
const char* Name(GridAction action) {
    static const char* const names[] = {"None",
                                        "Collapse",
                                        "Expand",
                                        "NarrowNameColumn",
                                        "WidenNameColumn",
                                        "SelectPrevious",
                                        "SelectNext",
                                        "MoveRowUp",
                                        "MoveRowDown",
                                        "DeleteSelected",
                                        "Insert",
                                        "Copy",
                                        "Cut",
                                        "Paste",
                                        "Undo",
                                        "Redo",
                                        "SelectPageUp",
                                        "SelectPageDown"};
    return names[static_cast<int>(action)];
}

// Same scheme for the in-place editor's actions: the seven entries must follow GridEditorAction's
// order, Pass at index 0 through HelperDown at index 6.
const char* Name(GridEditorAction action) {
    static const char* const names[] = {"Pass",        "InsertLineBreak", "EndEdit",   "CancelEdit",
                                        "AcceptValue", "HelperUp",        "HelperDown"};
    return names[static_cast<int>(action)];
}

// Drives CGridKeyTable::ForGrid over key, modifier set and whether a row is selected. By these
// cases, Ctrl picks the column-width and row-move variants while Shift or Alt alone leave Left as
// Collapse. Ctrl+Up moves a row only when one is selected and otherwise falls back to
// SelectPrevious.
TEST(GridKeys, GridTable) {
    // Both bits together still count as Ctrl for the arrows and Delete, but they turn Z into Redo
    // and C or X into None.
    const unsigned kCtrlShift = kCtrl | kShift;
    struct Case {
        GridKey key;
        unsigned modifiers;
        bool selected;
        const char* action;
    } const cases[] = {
        {GridKey::Left, kNoModifier, true, "Collapse"},
        {GridKey::Left, kShift | kAlt, true, "Collapse"},
        {GridKey::Left, kCtrl, true, "NarrowNameColumn"},
        {GridKey::Left, kCtrlShift, false, "NarrowNameColumn"},
        {GridKey::Right, kNoModifier, false, "Expand"},
        {GridKey::Right, kCtrl | kAlt, true, "WidenNameColumn"},
        {GridKey::Up, kNoModifier, true, "SelectPrevious"},
        {GridKey::Up, kShift, true, "SelectPrevious"},
        {GridKey::Up, kCtrl, true, "MoveRowUp"},
        {GridKey::Up, kCtrl, false, "SelectPrevious"},  // nothing to move: the selection starts
        {GridKey::Down, kNoModifier, false, "SelectNext"},
        {GridKey::Down, kCtrlShift, true, "MoveRowDown"},
        {GridKey::Down, kCtrl, false, "SelectNext"},
        {GridKey::PageUp, kNoModifier, false, "SelectPageUp"},
        {GridKey::PageDown, kShift, true, "SelectPageDown"},
        {GridKey::PageDown, kCtrl, true, "None"},  // the tab control's
        {GridKey::PageUp, kAlt, true, "None"},
        {GridKey::Delete, kNoModifier, true, "DeleteSelected"},
        {GridKey::Delete, kCtrlShift, false, "DeleteSelected"},
        {GridKey::Insert, kShift, true, "Insert"},
        {GridKey::C, kCtrl, true, "Copy"},
        {GridKey::C, kNoModifier, true, "None"},
        {GridKey::C, kCtrlShift, true, "None"},
        {GridKey::C, kCtrl | kAlt, true, "None"},
        {GridKey::X, kCtrl, false, "Cut"},
        {GridKey::X, kCtrlShift, true, "None"},
        {GridKey::V, kCtrl, true, "Paste"},
        {GridKey::V, kAlt, true, "None"},
        {GridKey::Z, kCtrl, true, "Undo"},
        {GridKey::Z, kCtrlShift, true, "Redo"},
        {GridKey::Z, kCtrlShift | kAlt, true, "None"},
        {GridKey::Z, kShift, true, "None"},
        {GridKey::Enter, kNoModifier, true, "None"},  // a character: OnChar
        {GridKey::Escape, kNoModifier, true, "None"},
        {GridKey::Other, kCtrl, true, "None"},
    };
    // Each case starts from a fresh GridState with only hasSelection set, so every other field
    // keeps its default. The cases carry no names, so the streamed key, modifiers and selection
    // identify a failing row.
    for (const auto& c : cases) {
        CGridKeyTable::GridState state;
        state.hasSelection = c.selected;
        EXPECT_STREQ(Name(CGridKeyTable::ForGrid(c.key, c.modifiers, state)), c.action)
            << "key " << static_cast<int>(c.key) << " modifiers " << c.modifiers << " selected "
            << c.selected;
    }
}

// Drives ForEditor for three editors. With the row disabled, every key gives Pass. In the plain
// editor, Enter ends the edit with or without Ctrl. In a comment, Ctrl+Enter inserts a line break
// and Shift+Enter ends the edit. In the value editor, Enter accepts, Up and Down move the helper,
// and Escape ends the edit instead of cancelling it.
TEST(GridKeys, EditorTable) {
    // Local to the test and mapped onto two EditorState flags in the loop. kText sets neither
    // flag, so valueEditor and multiLineComment are never both true.
    enum Editor { kText, kComment, kValue };  // kComment: a comment of several lines
    struct Case {
        Editor editor;
        bool enabled;
        GridKey key;
        unsigned modifiers;
        const char* action;
    } const cases[] = {
        {kText, true, GridKey::Enter, kNoModifier, "EndEdit"},
        {kText, true, GridKey::Enter, kCtrl, "EndEdit"},
        {kText, true, GridKey::Escape, kShift, "CancelEdit"},
        {kText, true, GridKey::Up, kNoModifier, "Pass"},
        {kText, true, GridKey::Left, kCtrl, "Pass"},
        {kText, false, GridKey::Enter, kNoModifier, "Pass"},
        {kText, false, GridKey::Escape, kNoModifier, "Pass"},
        {kComment, true, GridKey::Enter, kCtrl, "InsertLineBreak"},
        {kComment, true, GridKey::Enter, kCtrl | kShift, "InsertLineBreak"},
        {kComment, true, GridKey::Enter, kShift, "EndEdit"},
        {kComment, true, GridKey::Escape, kNoModifier, "CancelEdit"},
        {kComment, false, GridKey::Enter, kCtrl, "Pass"},
        {kValue, true, GridKey::Enter, kNoModifier, "AcceptValue"},
        {kValue, true, GridKey::Enter, kCtrl, "AcceptValue"},
        {kValue, true, GridKey::Escape, kNoModifier, "EndEdit"},  // keeps what the helper inserted
        {kValue, true, GridKey::Up, kNoModifier, "HelperUp"},
        {kValue, true, GridKey::Down, kShift, "HelperDown"},
        {kValue, true, GridKey::Right, kNoModifier, "Pass"},
        {kValue, true, GridKey::C, kCtrl, "Pass"},
        {kValue, true, GridKey::Delete, kNoModifier, "Pass"},
        {kValue, false, GridKey::Enter, kNoModifier, "Pass"},
        {kValue, false, GridKey::Down, kNoModifier, "Pass"},
    };
    for (const auto& c : cases) {
        CGridKeyTable::EditorState state;
        state.valueEditor = c.editor == kValue;
        state.multiLineComment = c.editor == kComment;
        state.rowEnabled = c.enabled;
        EXPECT_STREQ(Name(CGridKeyTable::ForEditor(c.key, c.modifiers, state)), c.action)
            << "editor " << c.editor << " enabled " << c.enabled << " key " << static_cast<int>(c.key)
            << " modifiers " << c.modifiers;
    }
}

// GridTakesChar decides which typed characters the grid handles itself. Printable characters,
// including non-ASCII ones such as 0x263A, and also '\r' and 27 are taken only while a row is
// selected and no Ctrl or Alt is held. Tab, 8 and 0 are refused even then.
TEST(GridKeys, CharactersTheGridTakes) {
    struct Case {
        uint32_t character;
        unsigned modifiers;
        bool selected;
        bool taken;
    } const cases[] = {
        {'a', kNoModifier, true, true},    {'A', kShift, true, true},         {' ', kNoModifier, true, true},
        {0x263A, kNoModifier, true, true}, {'\r', kNoModifier, true, true},   {27, kNoModifier, true, true},
        {'a', kNoModifier, false, false},  {'\r', kNoModifier, false, false}, {'a', kCtrl, true, false},
        {'a', kAlt, true, false},          {'\t', kNoModifier, true, false},  {8, kNoModifier, true, false},
        {0, kNoModifier, true, false},
    };
    for (const auto& c : cases) {
        CGridKeyTable::GridState state;
        state.hasSelection = c.selected;
        EXPECT_EQ(CGridKeyTable::GridTakesChar(c.character, c.modifiers, state), c.taken)
            << "character " << c.character << " modifiers " << c.modifiers << " selected " << c.selected;
    }
}

// AcceptsHelper is true whenever completion or the helper shows. EndsEdit is true only when
// completion is hidden and the caret did not move to the next word. For example, helper shown and
// caret not moved gives accept-then-end, while the same with the caret moved gives accept only.
TEST(GridKeys, EnterInADeclarationsEditor) {
    struct Case {
        bool completionShown, helperShown, movedToNextWord;
        bool accepts, ends;
    } const cases[] = {
        {false, false, false, false, true},  // nothing shown: Enter ends the edit
        {false, false, true, false, false},  // the caret went on to the next word
        {false, true, false, true, true},    // the helper's choice, then the end
        {false, true, true, true, false},
        {true, false, false, true, false},  // a name chosen stays in its edit
        {true, true, false, true, false},
        {true, false, true, true, false},
    };
    // The two shown-flags are set on the object, but movedToNextWord is an argument of EndsEdit.
    // The caret's move is an input of that call, not part of the ValueEnter state.
    for (const auto& c : cases) {
        CGridKeyTable::ValueEnter enter;
        enter.completionShown = c.completionShown;
        enter.helperShown = c.helperShown;
        // Labels a failing case by its three flags as digits, for example "010" for the helper
        // alone.
        const std::string where = std::to_string(c.completionShown) + std::to_string(c.helperShown) +
                                  std::to_string(c.movedToNextWord);
        EXPECT_EQ(enter.AcceptsHelper(), c.accepts) << where;
        EXPECT_EQ(enter.EndsEdit(c.movedToNextWord), c.ends) << where;
    }
}

// Parses two comments, a rule and a disabled rule, then checks what GridEditorChoice::For chooses
// for each row and each declaration part.
TEST(GridKeys, EditorChoiceByRowKind) {
    GridFixture f(
        "/* one */\n"
        "/* two\nlines */\n"
        "a { color: red; }\n"
        "/* [disabled] b { top: 0 } */\n");
    // The dump is asserted before any path is used, so a change in how the text is parsed fails
    // here rather than in a case that silently points at the wrong row.
    ASSERT_EQ(f.Dump(), "C(one) C(two)[L(lines)] R(a)[D(color|red) +P] !R(b)[D(top|0) +P] +R");
    // {2, 0} is the first child of the third top-level row and {3, 0} that of the fourth. The dump
    // above shows both are declarations, which the static_cast relies on.
    auto* color = static_cast<CCSSGridCtrlPropertyValue*>(f.At({2, 0}));
    auto* top = static_cast<CCSSGridCtrlPropertyValue*>(f.At({3, 0}));
    using Editor = GridEditorChoice::Editor;
    const int kName = CCSSGridCtrlPropertyValue::kName;
    const int kValue = CCSSGridCtrlPropertyValue::kValue;
    const int kNone = CCSSGridCtrlPropertyValue::kNone;
    struct Case {
        const char* name;
        CCSSGridCtrlPropertyBase* row;
        // Only the loop's SetEditPart puts a part on a row, and only on declarations. Every other
        // row is expected to report kNone.
        int part;  // set on a declaration first
        bool multiLine, catalogue;
        Editor editor;
        bool editable, bold, names;
        const char* property;
    } const cases[] = {
        {"nothing edited", nullptr, kNone, false, true, Editor::None, false, false, false, ""},
        {"a comment", f.At({0}), kNone, false, true, Editor::Text, true, true, false, ""},
        {"a comment of lines", f.At({1}), kNone, true, true, Editor::Text, true, true, false, ""},
        {"a comment's line", f.At({1, 0}), kNone, false, true, Editor::Text, true, false, false, ""},
        {"a rule", f.At({2}), kNone, false, true, Editor::Text, true, false, false, ""},
        {"a name", color, kName, false, true, Editor::Value, true, false, true, "color"},
        {"a value", color, kValue, false, true, Editor::Value, true, false, false, "color"},
        {"a name without a catalogue", color, kName, false, false, Editor::Text, true, false, false, ""},
        {"a value without a catalogue", color, kValue, false, false, Editor::Text, true, false, false, ""},
        {"a disabled rule", f.At({3}), kNone, false, true, Editor::Text, false, false, false, ""},
        {"a value in a disabled rule", top, kValue, false, true, Editor::Value, false, false, false, "top"},
    };
    // color is reused by four cases, so its part must be set anew each time. Otherwise a case
    // would see the part left by the previous one.
    for (const auto& c : cases) {
        if (c.row && c.row->Kind() == GridRowKind::Declaration)
            static_cast<CCSSGridCtrlPropertyValue*>(c.row)->SetEditPart(c.part);
        // Per these cases: a null row gives Editor::None. A declaration gets the Value editor only
        // when a catalogue exists, and Text otherwise. Rows of the disabled rule are not editable.
        // Only a top-level comment gets the bold font, not a comment's own line. Property names
        // are offered only for the name part with a catalogue.
        const GridEditorChoice choice = GridEditorChoice::For(c.row, c.multiLine, c.catalogue);
        EXPECT_EQ(choice.editor, c.editor) << c.name;
        EXPECT_EQ(choice.part, c.part) << c.name;
        // multiLine comes back exactly as it was passed in every case, even for rows that are not
        // comments.
        EXPECT_EQ(choice.multiLine, c.multiLine) << c.name;
        EXPECT_EQ(choice.editable, c.editable) << c.name;
        EXPECT_EQ(choice.boldFont, c.bold) << c.name;
        EXPECT_EQ(choice.offersPropertyNames, c.names) << c.name;
        // propertyName is filled only when the Value editor is chosen, from the declaration's
        // name, and stays empty for the Text editor even on the same row.
        EXPECT_EQ(choice.propertyName, c.property) << c.name;
    }
}

}  // namespace
