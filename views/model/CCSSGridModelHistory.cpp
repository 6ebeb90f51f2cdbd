// The grid's changes recorded as commands, undo and redo, and what commands do to the grid.
#include <algorithm>

#include "core/base/StringHelpers.h"
#include "css/CCSSParser.h"
#include "css/CssWriter.h"
#include "views/model/CCSSGridModel.h"

// ---- recording ----

void CCSSGridModel::Record(std::unique_ptr<GridCommand> command) {
    m_history.Push(std::move(command));
}

void CCSSGridModel::RecordTextEdit(Row* row) {
    if (m_history.IsApplying())
        return;
    row = Acting(row);
    std::vector<int> path = GetRowPath(row);
    // The first texts of a row just inserted become part of the insert, not commands of their own.
    auto* insert = dynamic_cast<GridInsertCommand*>(m_history.Last());
    if (insert && insert->TakesEdit() && insert->Path() == path) {
        insert->JoinEdit(!FormatNode(row->GetCssNode()).empty());
        return m_history.ChangedLast();
    }
    Record(std::make_unique<GridEditNodeCommand>(std::move(path), SnapshotGridNode(row->GetCssNode())));
}

void CCSSGridModel::RecordSelectorEdit(Row* row) {
    if (m_history.IsApplying())
        return;
    std::vector<int> path = GetRowPath(row);
    // The selectors as the history keeps them: read back by SetCssRuleSelectors they give the same list.
    std::string selectors = base::Join(static_cast<const css_rule_tag*>(row->GetCssNode())->selectors, ", ");
    auto* insert = dynamic_cast<GridInsertCommand*>(m_history.Last());
    if (insert && insert->TakesEdit() && insert->Path() == path) {
        insert->JoinEdit(!selectors.empty());
        return m_history.ChangedLast();
    }
    Record(std::make_unique<GridRenameRuleCommand>(std::move(path), std::move(selectors)));
}

void CCSSGridModel::RecordEnable(Row* row) {
    if (m_history.IsApplying())
        return;
    Record(std::make_unique<GridEnableCommand>(GetRowPath(row), row->GetCssNode()->enabled != 0));
}

void CCSSGridModel::RecordDelete(Row* row) {
    if (m_history.IsApplying())
        return;
    Record(std::make_unique<GridDeleteCommand>(GetRowPath(row), SnapshotGridNode(row->GetCssNode())));
}

void CCSSGridModel::RecordInsert(Row* row) {
    if (m_history.IsApplying())
        return;
    Record(std::make_unique<GridInsertCommand>(GetRowPath(row)));
}

void CCSSGridModel::RecordMove(Row* row, const std::vector<int>& oldPath) {
    if (m_history.IsApplying())
        return;
    std::vector<int> path = GetRowPath(row);
    // Moves of one row one after the other are one move.
    auto* move = dynamic_cast<GridMoveCommand*>(m_history.Last());
    if (move && move->Path() == oldPath) {
        move->MovedOnTo(std::move(path));
        return m_history.ChangedLast();
    }
    Record(std::make_unique<GridMoveCommand>(std::move(path), oldPath));
}

// ---- undo and redo ----

bool CCSSGridModel::Undo() {
    if (!CanUndo())
        return false;
    EndEditItem(true);
    if (!m_history.Undo(*this))
        return false;
    AfterHistoryStep();
    return true;
}

bool CCSSGridModel::Redo() {
    if (!CanRedo())
        return false;
    EndEditItem(true);
    if (!m_history.Redo(*this))
        return false;
    AfterHistoryStep();
    return true;
}

void CCSSGridModel::AfterHistoryStep() {
    // The mark follows the history: clear exactly where the document was last saved.
    m_bModified = !m_history.IsAtSaved();
    if (!m_bModified)
        m_tree.ClearModified();
    m_host->Layout();
    m_host->Invalidate();
}

// ---- what commands do ----

bool CCSSGridModel::ResolveSlot(const std::vector<int>& path, Row*& parent, int& index) const {
    if (path.empty())
        return false;
    parent = nullptr;
    if (path.size() > 1) {
        parent = FindRowAtPath(std::vector<int>(path.begin() + 1, path.end()));
        if (!parent || !parent->GetCssNode() || parent->Kind() != GridRowKind::Rule)
            return false;
    }
    const css_node_tag* node = parent ? parent->GetCssNode() : m_pDocument->root;
    index = std::clamp(path[0], 0, static_cast<int>(CssChildCount(node)));
    return true;
}

bool CCSSGridModel::PutNode(const std::vector<int>& path, const css_node_tag* snapshot) {
    Row* parent = nullptr;
    int index = 0;
    if (!ResolveSlot(path, parent, index))
        return false;
    css_node_tag* node = SnapshotGridNode(snapshot).release();
    InsertNodes(parent, index, {node}, node->type != CSS_NODE_COMMENT);
    return true;
}

void CCSSGridModel::SetSelectors(Row* rule, const std::string& text) {
    css_node_tag* node = rule->GetCssNode();
    WithdrawTree(node);
    SetCssRuleSelectors(static_cast<css_rule_tag*>(node), text);
    PreviewTree(node);
    FitPlaceholder(static_cast<CCSSGridCtrlPropertyStyle*>(rule));
}

void CCSSGridModel::SetEnabled(Row* row, bool enabled) {
    row->GetCssNode()->enabled = enabled ? 1 : 0;
    PreviewTree(row->GetCssNode());
}

bool CCSSGridModel::MoveRowByPath(Row* row, const std::vector<int>& from, const std::vector<int>& to) {
    std::unique_ptr<Row> owned = m_tree.TakeRow(row);
    Row* parent = nullptr;
    int index = 0;
    if (!ResolveSlot(to, parent, index)) {
        // Put it back where it was, so the document and the rows stay together.
        Row* home = from.size() > 1 ? FindRowAtPath(std::vector<int>(from.begin() + 1, from.end())) : nullptr;
        m_tree.InsertRowAt(home, std::move(owned), from[0]);
        return false;
    }
    css_node_tag* node = row->GetCssNode();
    css_node_tag* oldParent = node->parent;
    if (node->type == CSS_NODE_RULE)
        WithdrawTree(node);
    RemoveCssNode(node, false);
    css_rule_tag* target = NodeOf(parent);
    index = std::clamp(index, 0, static_cast<int>(target->children.size()));
    target->children.insert(target->children.begin() + index, node);
    node->parent = target;
    if (oldParent && oldParent != target)
        PreviewNode(oldParent);
    PreviewTree(node);
    m_tree.InsertRowAt(parent, std::move(owned), index);
    return true;
}

void CCSSGridModel::Unselect(Row* row) {
    if (m_edit.Selected() == row)
        m_edit.Select(nullptr);
}

void CCSSGridModel::Reveal(Row* row) {
    SetCurSel(row);
    EnsureVisible(row);
}
