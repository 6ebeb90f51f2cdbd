// The grid's undoable operations as commands: each makes its own change to the document and its
// rows when first run, and knows how to undo and redo it. Commands name rows by their position
// paths (from the row up to its top-level ancestor), never by pointer, and act through the
// GridSheet they are given. Deletions and edits keep a copy of the node, so that undoing
// them puts back exactly what was there (text read back may differ in comments and markers).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "views/model/CCSSGridCtrlProperty.h"
#include "views/model/GridNodeSnapshot.h"
#include "views/model/GridSheet.h"

class GridCommand {
public:
    using Row = CCSSGridCtrlPropertyBase;
    explicit GridCommand(std::vector<int> path) : m_path(std::move(path)) {}
    virtual ~GridCommand() = default;
    GridCommand(const GridCommand&) = delete;
    GridCommand& operator=(const GridCommand&) = delete;

    // Each returns false when the rows it names are not there (nothing is changed then). Do is
    // the first run, with what the user asked; undo and redo follow it.
    virtual bool Do(GridSheet& sheet) = 0;
    virtual bool Undo(GridSheet& sheet) = 0;
    virtual bool Redo(GridSheet& sheet) = 0;
    // This command, the last one kept, takes the next one just run into itself, so that one step
    // undoes both; false when they stay apart.
    virtual bool Absorb(const GridCommand& next) {
        (void)next;
        return false;
    }

    // Commands of one group are undone and redone together.
    int Group() const { return m_group; }
    void SetGroup(int group) { m_group = group; }
    // Where the command's row is once it has run.
    const std::vector<int>& Path() const { return m_path; }

protected:
    std::vector<int> m_path;

private:
    int m_group = 0;
};

// The text an in-place edit ended with; none when it ended with the text it began with (the
// command then writes nothing).
struct GridTextEdit {
    std::optional<std::string> text;
    // The declaration's part edited (CCSSGridCtrlPropertyValue::kName or kValue).
    int part = 0;
};

// A declaration's name or value, or a comment's text or one of its lines, edited: undo puts the
// node back as it was.
class GridEditNodeCommand : public GridCommand {
public:
    // path: the declaration's or comment's row; editedPath: the row edited (a comment's line
    // row, or path).
    GridEditNodeCommand(std::vector<int> path, std::vector<int> editedPath, GridTextEdit edit)
        : GridCommand(std::move(path)), m_editedPath(std::move(editedPath)), m_edit(std::move(edit)) {}
    bool Do(GridSheet& sheet) override;
    bool Undo(GridSheet& sheet) override { return Swap(sheet); }
    bool Redo(GridSheet& sheet) override { return Swap(sheet); }
    // The node had text before the edit (once run).
    bool HadText() const;

private:
    bool Swap(GridSheet& sheet);
    GridNodeSnapshot m_node;
    std::vector<int> m_editedPath;
    GridTextEdit m_edit;
};

// A rule's selectors edited.
class GridRenameRuleCommand : public GridCommand {
public:
    // text: the edit's (none: the selectors stay).
    GridRenameRuleCommand(std::vector<int> path, std::optional<std::string> text)
        : GridCommand(std::move(path)), m_text(std::move(text)) {}
    bool Do(GridSheet& sheet) override;
    bool Undo(GridSheet& sheet) override { return Swap(sheet); }
    bool Redo(GridSheet& sheet) override { return Swap(sheet); }
    // The rule had selectors before the edit (once run).
    bool HadText() const {
        return m_selectors.size() > 1 || (m_selectors.size() == 1 && !m_selectors[0].empty());
    }

private:
    bool Swap(GridSheet& sheet);
    // Gives the rule the selectors of text, or the list itself; the pages drop it under its old
    // ones.
    static void SetSelectors(GridSheet& sheet, Row* rule, const std::string& text);
    static void SetSelectors(GridSheet& sheet, Row* rule, const CssStringList& selectors);
    // The other selectors, as they were: before the edit while it is done. A list read back
    // from its joined text could differ (a quote left open, a ';' inside parentheses).
    CssStringList m_selectors;
    std::optional<std::string> m_text;
};

// A rule, declaration or comment enabled or disabled.
class GridEnableCommand : public GridCommand {
public:
    GridEnableCommand(std::vector<int> path, bool enabledBefore)
        : GridCommand(std::move(path)), m_enabledBefore(enabledBefore) {}
    bool Do(GridSheet& sheet) override { return Set(sheet, !m_enabledBefore, false); }
    bool Undo(GridSheet& sheet) override { return Set(sheet, m_enabledBefore, true); }
    bool Redo(GridSheet& sheet) override { return Set(sheet, !m_enabledBefore, true); }

private:
    bool Set(GridSheet& sheet, bool enabled, bool reveal);
    bool m_enabledBefore;
};

// Base of insert and delete: nodes that are in the document in one state and not in the other,
// one after the other from the command's path on.
class GridPresenceCommand : public GridCommand {
public:
    using GridCommand::GridCommand;

protected:
    // Puts the nodes kept back in their places.
    bool Put(GridSheet& sheet);
    // Takes the nodes at their places out, keeping copies; the last first.
    bool Take(GridSheet& sheet, bool later, bool reveal);
    std::vector<int> PathOfNode(size_t k) const;

    std::vector<GridNodeSnapshot> m_nodes;
};

// Parsed nodes inserted (text inserted or pasted), at the place path names.
class GridInsertCommand : public GridPresenceCommand {
public:
    // preview: the pages are shown the nodes when first put in.
    GridInsertCommand(std::vector<int> path, std::vector<GridNodeSnapshot> nodes, bool preview)
        : GridPresenceCommand(std::move(path)), m_preview(preview) {
        m_nodes = std::move(nodes);
    }
    bool Do(GridSheet& sheet) override;
    bool Undo(GridSheet& sheet) override { return Take(sheet, false, true); }
    bool Redo(GridSheet& sheet) override { return Put(sheet); }

private:
    bool m_preview;
};

// A new empty rule, declaration or comment put at the place path names, to be edited at once.
class GridNewRowCommand : public GridPresenceCommand {
public:
    // nodeType: CSS_NODE_RULE, CSS_NODE_DECLARATION or CSS_NODE_COMMENT.
    GridNewRowCommand(std::vector<int> path, int32_t nodeType)
        : GridPresenceCommand(std::move(path)), m_nodeType(nodeType) {}
    bool Do(GridSheet& sheet) override;
    bool Undo(GridSheet& sheet) override { return Take(sheet, false, true); }
    bool Redo(GridSheet& sheet) override { return Put(sheet); }
    // The row's first texts join it while it had none before them (a new row's name, then its
    // value).
    bool Absorb(const GridCommand& next) override;

private:
    int32_t m_nodeType;
    bool m_hadText = false;
};

// A row deleted (deleted, cut, or emptied by an edit).
class GridDeleteCommand : public GridPresenceCommand {
public:
    // later: the row object waits for the host's posted call (its edit may still be unwinding).
    explicit GridDeleteCommand(std::vector<int> path, bool later = false)
        : GridPresenceCommand(std::move(path)), m_later(later) {
        m_nodes.resize(1);
    }
    bool Do(GridSheet& sheet) override { return Take(sheet, m_later, false); }
    bool Undo(GridSheet& sheet) override { return Put(sheet); }
    bool Redo(GridSheet& sheet) override { return Take(sheet, false, true); }

private:
    bool m_later;
};

// A row moved from one place to another.
class GridMoveCommand : public GridCommand {
public:
    // from: where the row is; to: the place it goes to, counted without the row.
    GridMoveCommand(std::vector<int> from, std::vector<int> to)
        : GridCommand(std::move(to)), m_from(std::move(from)) {}
    bool Do(GridSheet& sheet) override;
    bool Undo(GridSheet& sheet) override { return Swap(sheet); }
    bool Redo(GridSheet& sheet) override { return Swap(sheet); }
    // A further move of the same row joins this one.
    bool Absorb(const GridCommand& next) override;

private:
    bool Swap(GridSheet& sheet);
    std::vector<int> m_from;
};
