/*
 * Matches keys against two fixed tables, scanned top to bottom; the first binding whose key,
 * modifier mask and state condition all fit gives the action, so the order of rows decides
 * overlaps. ForGrid answers None and ForEditor answers Pass when no row fits. ForEditor hands
 * every key back as Pass for a disabled row, before looking at the table.
 */
#include "views/model/GridKeyTable.h"

namespace {

using GridWhen = CGridKeyTable::GridWhen;
using EditorWhen = CGridKeyTable::EditorWhen;

// Every modifier bit, for rows that need the exact combination.
constexpr unsigned kAll = kCtrl | kShift | kAlt;

// A binding tests only the bits in care. Left with care kCtrl and modifiers 0 collapses on both
// Left and Shift+Left. With care kAll, Ctrl+Z must be exact, so Ctrl+Shift+Z falls through to Redo
// and Ctrl+Alt+Z matches nothing. Ctrl+Up without a selection fits neither Up row and gives None.
const CGridKeyTable::GridBinding kGridBindings[] = {
    {GridKey::Left, kCtrl, kCtrl, GridWhen::Always, GridAction::NarrowNameColumn},
    {GridKey::Left, kNoModifier, kNoModifier, GridWhen::Always, GridAction::Collapse},
    {GridKey::Right, kCtrl, kCtrl, GridWhen::Always, GridAction::WidenNameColumn},
    {GridKey::Right, kNoModifier, kNoModifier, GridWhen::Always, GridAction::Expand},
    {GridKey::Up, kCtrl, kCtrl, GridWhen::Selected, GridAction::MoveRowUp},
    {GridKey::Up, kNoModifier, kNoModifier, GridWhen::Always, GridAction::SelectPrevious},
    {GridKey::Down, kCtrl, kCtrl, GridWhen::Selected, GridAction::MoveRowDown},
    {GridKey::Down, kNoModifier, kNoModifier, GridWhen::Always, GridAction::SelectNext},
    // Ctrl and Alt with the page keys are the tab control's.
    {GridKey::PageUp, kNoModifier, kCtrl | kAlt, GridWhen::Always, GridAction::SelectPageUp},
    {GridKey::PageDown, kNoModifier, kCtrl | kAlt, GridWhen::Always, GridAction::SelectPageDown},
    {GridKey::Delete, kNoModifier, kNoModifier, GridWhen::Always, GridAction::DeleteSelected},
    {GridKey::Insert, kNoModifier, kNoModifier, GridWhen::Always, GridAction::Insert},
    {GridKey::C, kCtrl, kAll, GridWhen::Always, GridAction::Copy},
    {GridKey::X, kCtrl, kAll, GridWhen::Always, GridAction::Cut},
    {GridKey::V, kCtrl, kAll, GridWhen::Always, GridAction::Paste},
    {GridKey::Z, kCtrl, kAll, GridWhen::Always, GridAction::Undo},
    {GridKey::Z, kCtrl | kShift, kAll, GridWhen::Always, GridAction::Redo},
};

// Rows with care 0 match any modifiers, so Ctrl+Enter in a value editor accepts just like Enter.
// The Ctrl+Enter row must stay first, or the TextEditor Enter row would take it in a comment that
// is not a value editor.
const CGridKeyTable::EditorBinding kEditorBindings[] = {
    {GridKey::Enter, kCtrl, kCtrl, EditorWhen::MultiLineComment, GridEditorAction::InsertLineBreak},
    {GridKey::Enter, kNoModifier, kNoModifier, EditorWhen::ValueEditor, GridEditorAction::AcceptValue},
    // Esc takes back a row just made; a declaration's Esc otherwise keeps the text: its helper
    // may have inserted part of it.
    {GridKey::Escape, kNoModifier, kNoModifier, EditorWhen::NewRow, GridEditorAction::CancelEdit},
    {GridKey::Escape, kNoModifier, kNoModifier, EditorWhen::ValueEditor, GridEditorAction::EndEdit},
    {GridKey::Up, kNoModifier, kNoModifier, EditorWhen::ValueEditor, GridEditorAction::HelperUp},
    {GridKey::Down, kNoModifier, kNoModifier, EditorWhen::ValueEditor, GridEditorAction::HelperDown},
    {GridKey::Enter, kNoModifier, kNoModifier, EditorWhen::TextEditor, GridEditorAction::EndEdit},
    {GridKey::Escape, kNoModifier, kNoModifier, EditorWhen::TextEditor, GridEditorAction::CancelEdit},
};

bool Holds(GridWhen when, const CGridKeyTable::GridState& state) {
    return when == GridWhen::Always || state.hasSelection;
}

bool Holds(EditorWhen when, const CGridKeyTable::EditorState& state) {
    switch (when) {
        case EditorWhen::Always:
            return true;
        case EditorWhen::MultiLineComment:
            return state.multiLineComment;
        case EditorWhen::NewRow:
            return state.newRow;
        case EditorWhen::ValueEditor:
            return state.valueEditor;
        case EditorWhen::TextEditor:
            // TextEditor covers every editor that is not a value editor.
            return !state.valueEditor;
    }
    return false;
}

// Linear first-match scan shared by both tables; none is returned when no row fits.
template <class Table, class State, class Action>
Action Find(const Table& table, GridKey key, unsigned modifiers, const State& state, Action none) {
    for (const auto& binding : table)
        if (binding.key == key && (modifiers & binding.care) == binding.modifiers &&
            Holds(binding.when, state))
            return binding.action;
    return none;
}

}  // namespace

GridAction CGridKeyTable::ForGrid(GridKey key, unsigned modifiers, const GridState& state) {
    return Find(kGridBindings, key, modifiers, state, GridAction::None);
}

GridEditorAction CGridKeyTable::ForEditor(GridKey key, unsigned modifiers, const EditorState& state) {
    if (!state.rowEnabled)
        return GridEditorAction::Pass;
    return Find(kEditorBindings, key, modifiers, state, GridEditorAction::Pass);
}

bool CGridKeyTable::GridTakesChar(uint32_t character, unsigned modifiers, const GridState& state) {
    constexpr uint32_t kEscape = 27;
    // Shift alone does not stop a character, and NUL never reaches the row. Of the control
    // characters only CR and Esc (27) pass, so Tab (9) or Backspace (8) give false.
    if (!state.hasSelection || (modifiers & (kCtrl | kAlt)) || character == 0)
        return false;
    return character >= ' ' || character == '\r' || character == kEscape;
}
