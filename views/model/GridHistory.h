// The grid's undo history: it runs each command for a change the user asks for and keeps it, in
// chunks, undone and redone by group, and knows where the document was last saved, so that the
// modified mark follows undo and redo.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "views/model/GridCommand.h"

class GridHistory {
public:
    static constexpr size_t kChunkSize = 32;

    GridHistory() = default;
    GridHistory(const GridHistory&) = delete;
    GridHistory& operator=(const GridHistory&) = delete;

    // The recording operations: each builds the command of one kind of change, for Run to do and
    // keep. A declaration's or comment's text (nodePath: the node whose text changes, rowPath: the
    // row edited, a comment's line for one), a rule's selectors, a node enabled or disabled
    // (enabledBefore: its state before), a row deleted (later: the row object waits for the
    // host's posted call, its edit may still be unwinding).
    static std::unique_ptr<GridCommand> RecordTextEdit(std::vector<int> nodePath, std::vector<int> rowPath,
                                                       GridTextEdit edit);
    static std::unique_ptr<GridCommand> RecordSelectorEdit(std::vector<int> rulePath,
                                                           std::optional<std::string> text);
    static std::unique_ptr<GridCommand> RecordEnable(std::vector<int> path, bool enabledBefore);
    static std::unique_ptr<GridCommand> RecordDelete(std::vector<int> path, bool later = false);

    // Does the command's first run and keeps it (the commands undone before it are dropped), in
    // the last command when that takes it in; false (nothing kept) when its rows are not there.
    // While a command is undone or redone, one run meanwhile is not kept.
    bool Run(std::unique_ptr<GridCommand> command, GridSheet& sheet);
    // Keeps a command for a change already made, without running it.
    void Push(std::unique_ptr<GridCommand> command);
    // Whether command is the last one kept, with the history at its tip.
    bool IsLast(const GridCommand* command) const { return command && Last() == command; }
    // Forgets the last command when it is command (its change was taken back by other means):
    // the history is as it was before it ran.
    bool DropLast(const GridCommand* command);
    bool IsApplying() const { return m_applying; }

    // Every command after BeginGroup until the matching EndGroup forms one group.
    void BeginGroup();
    void EndGroup();

    bool CanUndo() const;
    bool CanRedo() const;
    // Undoes (redoes) the group before (after) the tip; false when there is none. A command that
    // finds its rows gone is logged and skipped.
    bool Undo(GridSheet& sheet);
    bool Redo(GridSheet& sheet);

    // Drops every command; Reset also takes the present state as the saved one.
    void Clear();
    void Reset();
    // The document was written in the present state.
    void MarkSaved() { m_saved = Position(); }
    bool IsAtSaved() const { return Position() == m_saved; }

private:
    struct Chunk {
        std::vector<std::unique_ptr<GridCommand>> commands;  // at most kChunkSize
        int applied = 0;
    };
    int Position() const;
    bool AtTip() const;
    // The command just before the tip when the history is at its tip (null otherwise).
    GridCommand* Last() const;
    // The last command took in a further change.
    void ChangedLast();
    void Apply(GridCommand& command, bool undo, GridSheet& sheet);

    std::vector<std::unique_ptr<Chunk>> m_chunks;
    int m_chunk = 0;  // the current chunk, counted from 1; 0 when empty
    Chunk* m_current = nullptr;
    bool m_applying = false;
    // The position of the last save; -1 once that state can no longer be reached.
    int m_saved = 0;
    int m_group = 0;
    int m_groupDepth = 0;
};
