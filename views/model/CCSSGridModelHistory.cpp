// Commands run and kept, undo and redo, and what commands act through.
#include <algorithm>

#include "css/CCSSParser.h"
#include "css/CssWriter.h"
#include "views/model/CCSSGridModel.h"

// ---- running commands ----

bool CCSSGridModel::RunCommand(std::unique_ptr<GridCommand> command) {
    // The hook runs before the history runs the command, while the document is still unchanged;
    // when the command changes nothing, the modified mark is left as it was.
    BeforeChange();
    if (!m_history.Run(std::move(command), *this))
        return false;
    m_bModified = true;
    return true;
}

// Builds the path innermost first: element 0 is the place in parent's node, followed by parent's
// own row path, which is the form ResolveSlot reads back. The position is clamped to the node's
// child count, so 7 in a rule with 3 children becomes 3, and it becomes 0 when there is no node.
std::vector<int> CCSSGridModel::PlaceIn(const Row* parent, int position) const {
    const css_rule_tag* node = NodeOf(parent);
    std::vector<int> path;
    path.push_back(std::clamp(position, 0, node ? static_cast<int>(node->children.size()) : 0));
    if (parent) {
        const std::vector<int> above = GetRowPath(parent);
        path.insert(path.end(), above.begin(), above.end());
    }
    return path;
}

// ---- undo and redo ----

bool CCSSGridModel::Undo() {
    if (!CanUndo())
        return false;
    // An open in-place edit ends and keeps its text before the hook and the history step run.
    EndEditItem(true);
    BeforeChange();
    if (!m_history.Undo(*this))
        return false;
    AfterHistoryStep();
    return true;
}

bool CCSSGridModel::Redo() {
    if (!CanRedo())
        return false;
    EndEditItem(true);
    BeforeChange();
    if (!m_history.Redo(*this))
        return false;
    AfterHistoryStep();
    return true;
}

void CCSSGridModel::AfterHistoryStep() {
    // The mark follows the history: clear exactly where the document was last saved.
    m_bModified = !m_history.IsAtSaved();
    // Back at the saved point, the rows' own modified marks are cleared as well.
    if (!m_bModified)
        m_tree.ClearModified();
    m_host->Layout();
    m_host->Invalidate();
}

// ---- what commands act through ----

bool CCSSGridModel::ResolveSlot(const std::vector<int>& path, Row*& parent, int& index) const {
    // Reads a path made by PlaceIn. It fails on an empty path, without a document, or when the
    // elements after the first lead to no rule row with a node; a one-element path means the root.
    // For {5, 2}, parent is the row at {2} and index is 5 clamped to that rule's child count.
    if (path.empty() || !m_pDocument)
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

bool CCSSGridModel::PutNodes(const std::vector<int>& path, std::vector<GridNodeSnapshot> nodes, bool preview,
                             std::vector<Row*>* rows) {
    Row* parent = nullptr;
    int index = 0;
    if (!ResolveSlot(path, parent, index))
        return false;
    css_rule_tag* target = NodeOf(parent);
    std::vector<css_node_tag*> placed;
    for (GridNodeSnapshot& owned : nodes) {
        css_node_tag* node = owned.release();
        // Each node goes after the ones already placed, so three nodes at index 2 land at 2, 3 and
        // 4; release hands each node over to the document.
        target->children.insert(target->children.begin() + index + static_cast<int>(placed.size()), node);
        node->parent = target;
        placed.push_back(node);
    }
    // Previewed once all are in, so that pages showing a copy of the sheet get it once.
    if (preview)
        for (css_node_tag* node : placed)
            PreviewTree(node);
    // Rows are built only after the nodes are in and previewed, at the same index the nodes took.
    std::vector<Row*> built = m_tree.BuildRows(parent, placed, index);
    if (rows)
        *rows = std::move(built);
    m_host->Layout();
    return true;
}

bool CCSSGridModel::PutNewRow(const std::vector<int>& path, std::unique_ptr<Row> row) {
    Row* parent = nullptr;
    int index = 0;
    if (!ResolveSlot(path, parent, index))
        return false;
    css_rule_tag* target = NodeOf(parent);
    css_node_tag* node = row->GetCssNode();
    // The node goes into the document and the row into the tree at the same index, which keeps the
    // two lists in step.
    target->children.insert(target->children.begin() + index, node);
    node->parent = target;
    m_tree.InsertRowAt(parent, std::move(row), index);
    m_host->Layout();
    return true;
}

void CCSSGridModel::RemoveRow(Row* row, bool later) {
    // The path is taken before the row leaves, so that a delayed delete can select whatever row
    // then stands at that place.
    const std::vector<int> path = GetRowPath(row);
    bool selected = false;
    // True when the row is the selection or one of its ancestors.
    for (Row* r = m_edit.Selected(); r; r = r->GetParent())
        selected = selected || r == row;
    css_node_tag* node = row->GetCssNode();
    css_node_tag* parent = node->parent;
    WithdrawTree(node);
    if (selected)
        SetCurSel(nullptr);
    RemoveCssNode(node, true);
    if (parent)
        PreviewNode(parent);
    std::unique_ptr<Row> gone = m_tree.TakeRow(row);
    // Without later, gone is destroyed on return.
    if (!later) {
        m_host->Layout();
        return;
    }
    // Only the row object, whose edit may still be unwinding, waits for the posted call; its
    // node left the document, so rows and nodes stay in step.
    m_tree.HoldPending(std::move(gone));
    if (selected)
        SetCurSel(FindRowAtPath(path));
    m_host->PostDelayedDelete(row);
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
    // Only rule nodes are withdrawn before they leave their place.
    if (node->type == CSS_NODE_RULE)
        WithdrawTree(node);
    RemoveCssNode(node, false);
    css_rule_tag* target = NodeOf(parent);
    // The index is clamped again because taking the node out may have shortened the target's list:
    // moving to index 3 among 3 children of the same parent leaves 2 children, so the index
    // becomes 2.
    index = std::clamp(index, 0, static_cast<int>(target->children.size()));
    target->children.insert(target->children.begin() + index, node);
    node->parent = target;
    // The old parent is previewed only when it differs from the new one; the moved node is always
    // previewed.
    if (oldParent && oldParent != target)
        PreviewNode(oldParent);
    PreviewTree(node);
    m_tree.InsertRowAt(parent, std::move(owned), index);
    m_host->Layout();
    return true;
}

void CCSSGridModel::FitSubRows(Row* row) {
    if (row->Kind() == GridRowKind::Rule)
        FitPlaceholder(static_cast<CCSSGridCtrlPropertyStyle*>(row));
    else if (row->Kind() == GridRowKind::Comment)
        FitCommentLines(static_cast<CCSSGridCtrlPropertyComment*>(row));
}

const CssColorList* CCSSGridModel::Colours() const {
    return m_pDocument ? m_pDocument->colors : nullptr;
}

void CCSSGridModel::MarkModified(Row* row) {
    GridRowTree::MarkModified(row);
    m_host->Invalidate();
}

void CCSSGridModel::Reveal(Row* row) {
    SetCurSel(row);
    EnsureVisible(row);
}
