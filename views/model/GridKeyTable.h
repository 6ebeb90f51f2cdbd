// What the property grid's keys do, without the window: tables of key, modifiers and state to
// action, one for the grid and one for its in-place editor, looked up first match first. The
// window turns a key event into a GridKey and modifier bits, runs the action it is given and
// lets a key without an action go on to the toolkit.
#pragma once

#include <cstdint>

// The keys the tables name; every other key is Other.
enum class GridKey {
    Other,
    Left,
    Right,
    Up,
    Down,
    PageUp,
    PageDown,
    Delete,
    Insert,
    Enter,
    Escape,
    C,
    V,
    X,
    Z
};

// Modifier bits.
enum GridModifier : unsigned { kNoModifier = 0, kCtrl = 1, kShift = 2, kAlt = 4 };

// A key on the grid itself.
enum class GridAction {
    None,
    Collapse,
    Expand,
    NarrowNameColumn,
    WidenNameColumn,
    SelectPrevious,
    SelectNext,
    MoveRowUp,
    MoveRowDown,
    DeleteSelected,
    Insert,
    Copy,
    Cut,
    Paste,
    Undo,
    Redo,
    // The selection moves a page of shown lines, kept in view.
    SelectPageUp,
    SelectPageDown,
};

// A key in the in-place editor.
enum class GridEditorAction {
    Pass,             // the editor's own
    InsertLineBreak,  // into a comment of several lines
    EndEdit,          // taking the text
    CancelEdit,       // dropping the text
    AcceptValue,      // a declaration's Enter: see ValueEnter
    HelperUp,         // a declaration's helper or completion list moves; else Pass
    HelperDown,
};

class CGridKeyTable {
public:
    struct GridState {
        bool hasSelection = false;
    };
    struct EditorState {
        bool valueEditor = false;  // a declaration's editor with its helpers, or a text editor
        bool rowEnabled = true;    // false: the editor takes every key itself
        bool multiLineComment = false;
        bool newRow = false;  // the first edit of a row just made
    };
    enum class GridWhen { Always, Selected };
    enum class EditorWhen { Always, MultiLineComment, NewRow, ValueEditor, TextEditor };

    // A key with the modifiers in care down exactly as in modifiers (the others either way),
    // in the state named, does the action.
    template <class When, class Action>
    struct Binding {
        GridKey key;
        unsigned modifiers;
        unsigned care;
        When when;
        Action action;
    };
    using GridBinding = Binding<GridWhen, GridAction>;
    using EditorBinding = Binding<EditorWhen, GridEditorAction>;

    static GridAction ForGrid(GridKey key, unsigned modifiers, const GridState& state);
    static GridEditorAction ForEditor(GridKey key, unsigned modifiers, const EditorState& state);
    // A character typed on the grid goes to the selected row's OnChar: printable characters,
    // Enter (CR) and Esc, without Ctrl or Alt.
    static bool GridTakesChar(uint32_t character, unsigned modifiers, const GridState& state);

    // Enter in a declaration's editor, its typing caught up, with what it shows now: a shown
    // completion list or helper takes its choice; the edit then ends unless the caret moved on to
    // the value's next word or the completion list was shown (a name chosen stays in its edit).
    struct ValueEnter {
        bool completionShown = false;
        bool helperShown = false;
        bool AcceptsHelper() const { return completionShown || helperShown; }
        bool EndsEdit(bool movedToNextWord) const { return !movedToNextWord && !completionShown; }
    };
};
