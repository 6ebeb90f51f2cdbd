// The grid's undoable operations as commands: each knows how to undo and redo its own change to
// the document and its rows. Commands name rows by their position paths (from the row up to its
// top-level ancestor), never by pointer, and act through the GridCommandTarget they are given.
// Deletions and edits keep a copy of the node, so that undoing them puts back exactly what was
// there (text read back may differ in comments and markers).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "views/model/CCSSGridCtrlProperty.h"

struct GridNodeDeleter {
    void operator()(css_node_tag* node) const { FreeCssNode(node); }
};
// A detached copy of a node with its sub-tree.
using GridNodeSnapshot = std::unique_ptr<css_node_tag, GridNodeDeleter>;
GridNodeSnapshot SnapshotGridNode(const css_node_tag* node);

// What commands change: the grid's rows and document, with the pages following.
class GridCommandTarget {
public:
    using Row = CCSSGridCtrlPropertyBase;
    virtual ~GridCommandTarget() = default;
    virtual Row* RowAt(const std::vector<int>& path) const = 0;
    // Puts a copy of the snapshot with its row at the place path names; false when that place
    // is gone.
    virtual bool PutNode(const std::vector<int>& path, const css_node_tag* snapshot) = 0;
    // Takes the row's node out of the document and the row out of the grid.
    virtual void RemoveRow(Row* row) = 0;
    // Gives a rule row's node the selectors of text.
    virtual void SetSelectors(Row* rule, const std::string& text) = 0;
    virtual void SetEnabled(Row* row, bool enabled) = 0;
    // Moves the row (at path from) with its node to the place path to names; false (nothing
    // moved) when that place is gone.
    virtual bool MoveRowByPath(Row* row, const std::vector<int>& from, const std::vector<int>& to) = 0;
    // The row is no longer selected.
    virtual void Unselect(Row* row) = 0;
    // Selects the row and shows it.
    virtual void Reveal(Row* row) = 0;
};

class GridCommand {
public:
    explicit GridCommand(std::vector<int> path) : m_path(std::move(path)) {}
    virtual ~GridCommand() = default;
    GridCommand(const GridCommand&) = delete;
    GridCommand& operator=(const GridCommand&) = delete;

    // Each returns false when the rows it names are not there (nothing is changed then).
    virtual bool Undo(GridCommandTarget& target) = 0;
    virtual bool Redo(GridCommandTarget& target) = 0;

    // Commands of one group are undone and redone together.
    int Group() const { return m_group; }
    void SetGroup(int group) { m_group = group; }
    const std::vector<int>& Path() const { return m_path; }

protected:
    std::vector<int> m_path;

private:
    int m_group = 0;
};

// A declaration's name or value, or a comment's text, edited: the node is put back as it was.
class GridEditNodeCommand : public GridCommand {
public:
    GridEditNodeCommand(std::vector<int> path, GridNodeSnapshot before)
        : GridCommand(std::move(path)), m_node(std::move(before)) {}
    bool Undo(GridCommandTarget& target) override { return Swap(target); }
    bool Redo(GridCommandTarget& target) override { return Swap(target); }

private:
    bool Swap(GridCommandTarget& target);
    GridNodeSnapshot m_node;
};

// A rule's selectors edited.
class GridRenameRuleCommand : public GridCommand {
public:
    // selectors: the selectors before, as SetCssRuleSelectors reads them.
    GridRenameRuleCommand(std::vector<int> path, std::string selectors)
        : GridCommand(std::move(path)), m_selectors(std::move(selectors)) {}
    bool Undo(GridCommandTarget& target) override { return Swap(target); }
    bool Redo(GridCommandTarget& target) override { return Swap(target); }

private:
    bool Swap(GridCommandTarget& target);
    std::string m_selectors;
};

// A rule, declaration or comment enabled or disabled.
class GridEnableCommand : public GridCommand {
public:
    GridEnableCommand(std::vector<int> path, bool enabledBefore)
        : GridCommand(std::move(path)), m_enabledBefore(enabledBefore) {}
    bool Undo(GridCommandTarget& target) override { return Set(target, m_enabledBefore); }
    bool Redo(GridCommandTarget& target) override { return Set(target, !m_enabledBefore); }

private:
    bool Set(GridCommandTarget& target, bool enabled);
    bool m_enabledBefore;
};

// Base of insert and delete: a node that is in the document in one state and not in the other.
class GridPresenceCommand : public GridCommand {
public:
    using GridCommand::GridCommand;

protected:
    GridPresenceCommand(std::vector<int> path, GridNodeSnapshot node)
        : GridCommand(std::move(path)), m_node(std::move(node)) {}
    // Puts the node kept back in its place.
    bool Put(GridCommandTarget& target);
    // Takes the node at the path out, keeping a copy.
    bool Take(GridCommandTarget& target);

    GridNodeSnapshot m_node;
};

// A row inserted (a new row, text inserted or pasted, one command per node).
class GridInsertCommand : public GridPresenceCommand {
public:
    explicit GridInsertCommand(std::vector<int> path) : GridPresenceCommand(std::move(path)) {}
    bool Undo(GridCommandTarget& target) override { return Take(target); }
    bool Redo(GridCommandTarget& target) override { return Put(target); }
    // Edits of a row just inserted join its insert while the row had no text before them (a
    // new row's name, then its value); hadText: the row had text before the edit joined.
    bool TakesEdit() const { return !m_hadText; }
    void JoinEdit(bool hadText) { m_hadText = hadText; }

private:
    bool m_hadText = false;
};

// A row deleted (deleted, cut, or emptied by an edit).
class GridDeleteCommand : public GridPresenceCommand {
public:
    GridDeleteCommand(std::vector<int> path, GridNodeSnapshot node)
        : GridPresenceCommand(std::move(path), std::move(node)) {}
    bool Undo(GridCommandTarget& target) override { return Put(target); }
    bool Redo(GridCommandTarget& target) override { return Take(target); }
};

// A row moved from one place to another.
class GridMoveCommand : public GridCommand {
public:
    // path: where the row is now; from: where it was.
    GridMoveCommand(std::vector<int> path, std::vector<int> from)
        : GridCommand(std::move(path)), m_from(std::move(from)) {}
    bool Undo(GridCommandTarget& target) override { return Swap(target); }
    bool Redo(GridCommandTarget& target) override { return Swap(target); }
    // A further move of the same row joins this one.
    void MovedOnTo(std::vector<int> path) { m_path = std::move(path); }

private:
    bool Swap(GridCommandTarget& target);
    std::vector<int> m_from;
};
