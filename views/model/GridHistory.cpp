/*
 * Keeps commands in chunks of at most kChunkSize, each with an applied count. The current chunk's
 * count marks the tip, and Position turns chunk and count into one number for the saved mark. Run
 * and Push add at the tip and cut off any undone tail. Undo and Redo step across chunk borders a
 * group at a time. Apply sets m_applying around each replay, so commands run meanwhile are not
 * kept and undo or redo cannot start again.
 */
#include "views/model/GridHistory.h"

#include "core/base/FailureLog.h"

std::unique_ptr<GridCommand> GridHistory::RecordTextEdit(std::vector<int> nodePath, std::vector<int> rowPath,
                                                         GridTextEdit edit) {
    return std::make_unique<GridEditNodeCommand>(std::move(nodePath), std::move(rowPath), std::move(edit));
}

std::unique_ptr<GridCommand> GridHistory::RecordSelectorEdit(std::vector<int> rulePath,
                                                             std::optional<std::string> text) {
    return std::make_unique<GridRenameRuleCommand>(std::move(rulePath), std::move(text));
}

std::unique_ptr<GridCommand> GridHistory::RecordEnable(std::vector<int> path, bool enabledBefore) {
    return std::make_unique<GridEnableCommand>(std::move(path), enabledBefore);
}

std::unique_ptr<GridCommand> GridHistory::RecordDelete(std::vector<int> path, bool later) {
    return std::make_unique<GridDeleteCommand>(std::move(path), later);
}

// Chunks before the current one are always full, because Push opens a chunk only after a full one
// and DropLast removes an emptied one. So chunk 2 with 5 applied is position 32 + 5 = 37.
int GridHistory::Position() const {
    if (!m_current)
        return 0;
    return (m_chunk - 1) * static_cast<int>(kChunkSize) + m_current->applied;
}

bool GridHistory::AtTip() const {
    return m_current && static_cast<size_t>(m_chunk) == m_chunks.size() &&
           static_cast<size_t>(m_current->applied) == m_current->commands.size();
}

bool GridHistory::CanUndo() const {
    return m_current && !m_applying && (m_chunk > 1 || m_current->applied > 0);
}

bool GridHistory::CanRedo() const {
    return m_current && !m_applying && !AtTip();
}

GridCommand* GridHistory::Last() const {
    if (!AtTip() || m_current->applied == 0)
        return nullptr;
    return m_current->commands[m_current->applied - 1].get();
}

void GridHistory::ChangedLast() {
    // The saved state was the one before this change: it is no longer in the history.
    if (m_saved == Position())
        m_saved = -1;
}

// m_saved is left as it was, so after Clear the history reads as saved only if the save was at
// position 0.
void GridHistory::Clear() {
    m_chunks.clear();
    m_current = nullptr;
    m_chunk = 0;
}

void GridHistory::Reset() {
    Clear();
    m_saved = 0;
}

// The outermost BeginGroup takes a new number, so the group's commands differ from the ungrouped
// command pushed just before, which holds the old number; nested calls only count depth.
void GridHistory::BeginGroup() {
    if (m_groupDepth++ == 0)
        ++m_group;
}

void GridHistory::EndGroup() {
    if (m_groupDepth > 0 && --m_groupDepth == 0)
        ++m_group;
}

bool GridHistory::Run(std::unique_ptr<GridCommand> command, GridSheet& sheet) {
    GridCommand* last = Last();
    if (!command->Do(sheet))
        return false;
    if (m_applying)
        return true;
    // Last is null unless the history is at its tip, so merging happens only when nothing is
    // undone; an absorbed or unrecorded command is destroyed on return.
    if (last && last->Absorb(*command))
        ChangedLast();
    else
        Push(std::move(command));
    return true;
}

void GridHistory::Push(std::unique_ptr<GridCommand> command) {
    if (m_applying)
        return;
    if (m_groupDepth == 0)
        ++m_group;
    command->SetGroup(m_group);
    const int position = Position();
    if (!m_current) {
        m_chunks.push_back(std::make_unique<Chunk>());
        m_chunk = 1;
        m_current = m_chunks.back().get();
    } else {
        // The undone commands of this chunk and every later chunk are dropped, so nothing is left
        // to redo.
        m_current->commands.resize(m_current->applied);
        m_chunks.resize(m_chunk);
    }
    // The saved state lay in the dropped tail: no step leads back to it.
    if (m_saved > position)
        m_saved = -1;
    // A full chunk starts a new one: the 33rd command goes into chunk 2 at applied 1, which is
    // position 33.
    if (m_current->commands.size() >= kChunkSize) {
        m_chunks.push_back(std::make_unique<Chunk>());
        ++m_chunk;
        m_current = m_chunks.back().get();
    }
    m_current->commands.push_back(std::move(command));
    ++m_current->applied;
}

bool GridHistory::DropLast(const GridCommand* command) {
    if (!IsLast(command))
        return false;
    m_current->commands.pop_back();
    --m_current->applied;
    // Only the first chunk may be empty, which keeps Position right; the previous chunk comes back
    // into use still fully applied.
    if (m_current->commands.empty() && m_chunk > 1) {
        m_chunks.pop_back();
        --m_chunk;
        m_current = m_chunks.back().get();
    }
    return true;
}

// A failed replay is only logged; Undo and Redo still move past it.
void GridHistory::Apply(GridCommand& command, bool undo, GridSheet& sheet) {
    m_applying = true;
    const bool applied = undo ? command.Undo(sheet) : command.Redo(sheet);
    m_applying = false;
    if (!applied)
        base::LogFailure("grid", "undo history", "an entry names no row of the grid");
}

bool GridHistory::Undo(GridSheet& sheet) {
    if (!CanUndo())
        return false;
    for (;;) {
        // Below 0 the chunk is used up: it is reset to 0, and the previous, full chunk is entered
        // at its last command.
        if (--m_current->applied < 0) {
            m_current->applied = 0;
            --m_chunk;
            m_current = m_chunks[m_chunk - 1].get();
            m_current->applied = static_cast<int>(m_current->commands.size()) - 1;
        }
        GridCommand& command = *m_current->commands[m_current->applied];
        const int group = command.Group();
        Apply(command, true, sheet);
        // The command before the new position is at applied - 1, or the previous chunk's last when
        // applied is 0; a different group number there ends the step.
        if (!CanUndo())
            break;
        const GridCommand* before = m_current->applied > 0 ? m_current->commands[m_current->applied - 1].get()
                                                           : m_chunks[m_chunk - 2]->commands.back().get();
        if (before->Group() != group)
            break;
    }
    return true;
}

bool GridHistory::Redo(GridSheet& sheet) {
    if (!CanRedo())
        return false;
    for (;;) {
        if (static_cast<size_t>(m_current->applied) == m_current->commands.size()) {
            ++m_chunk;
            m_current = m_chunks[m_chunk - 1].get();
            m_current->applied = 0;
        }
        GridCommand& command = *m_current->commands[m_current->applied];
        const int group = command.Group();
        Apply(command, false, sheet);
        ++m_current->applied;
        // m_chunk counts from 1, so m_chunks[m_chunk] is the following chunk, whose first command
        // comes next when this chunk is used up.
        if (AtTip())
            break;
        const GridCommand* next = static_cast<size_t>(m_current->applied) < m_current->commands.size()
                                      ? m_current->commands[m_current->applied].get()
                                      : m_chunks[m_chunk]->commands.front().get();
        if (next->Group() != group)
            break;
    }
    return true;
}
