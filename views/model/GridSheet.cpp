/*
 * Keeps the bound sheet's node tree and the grid's row tree in step. Each command resolves a path
 * to a parent row and an index, splices css nodes into that parent rule's children at the index,
 * has the row tree insert, take or build rows at the same index, and then asks the host for a new
 * layout. Around each structural change the pages are told: rules are withdrawn before they leave
 * or move, and are shown again, with the rules nested in them, once they are in place. Until Bind
 * supplies a document, ResolveSlot fails and the path-based commands return false.
 */
#include "views/model/GridSheet.h"

#include <algorithm>
#include <functional>

#include "css/CCSSParser.h"
#include "css/CssWriter.h"

// ---- the document ----

GridSheet::Row::RowList GridSheet::Bind(SessionId session, const std::string& filePath, CCSSParser* document,
                                        std::unique_ptr<GridRowTree::Built> built) {
    m_session = session;
    m_strFilePath = filePath;
    m_pDocument = document;
    // The pages hear of the swap even when the new binding leaves the grid empty.
    if (m_preview)
        m_preview->DocumentReplaced();
    // A zero session, an empty path or a null document makes Begin get a null root, so the tree
    // stays empty.
    const bool build = session && !filePath.empty() && document;
    // A document that parsed to no root gets an empty rule, so that top-level inserts have a node
    // to splice into.
    if (build && !document->root)
        document->root = new css_rule_tag;
    return m_tree.Begin(build ? document->root : nullptr, std::move(built));
}

css_rule_tag* GridSheet::NodeOf(const Row* parent) const {
    // Callers pass parents that ResolveSlot accepted, which are rule rows, so the cast finds a
    // rule.
    if (parent)
        return AsCssRule(parent->GetCssNode());
    return m_pDocument ? m_pDocument->root : nullptr;
}

const CssColorList* GridSheet::Colours() const {
    return m_pDocument ? m_pDocument->colors : nullptr;
}

// ---- the document with its rows ----

bool GridSheet::ResolveSlot(const std::vector<int>& path, Row*& parent, int& index) const {
    // The path is read leaf first: path[0] is the index inside the parent, and the rest names the
    // parent. For example, {2, 0} means index 2 inside the row at {0}, and {5} means index 5 at
    // the top level.
    if (path.empty() || !m_pDocument)
        return false;
    parent = nullptr;
    if (path.size() > 1) {
        parent = m_tree.AtPath(std::vector<int>(path.begin() + 1, path.end()));
        // Only a rule row with a node can hold children, so any other parent rejects the slot.
        if (!parent || !parent->GetCssNode() || parent->Kind() != GridRowKind::Rule)
            return false;
    }
    const css_node_tag* node = parent ? parent->GetCssNode() : m_pDocument->root;
    // The index is clamped to the node count. If the parent has 3 children, 7 becomes 3 (the node
    // is appended) and -1 becomes 0.
    index = std::clamp(path[0], 0, static_cast<int>(CssChildCount(node)));
    return true;
}

bool GridSheet::PutNodes(const std::vector<int>& path, std::vector<GridNodeSnapshot> nodes, bool preview,
                         std::vector<Row*>* rows) {
    Row* parent = nullptr;
    int index = 0;
    if (!ResolveSlot(path, parent, index))
        return false;
    css_rule_tag* target = NodeOf(parent);
    std::vector<css_node_tag*> placed;
    for (GridNodeSnapshot& owned : nodes) {
        css_node_tag* node = owned.release();
        // Offsetting by the nodes already placed keeps their order: three nodes put at index 2
        // land at 2, 3 and 4.
        target->children.insert(target->children.begin() + index + static_cast<int>(placed.size()), node);
        node->parent = target;
        placed.push_back(node);
    }
    // Previewed once all are in, so that pages showing a copy of the sheet get it once.
    if (preview)
        for (css_node_tag* node : placed)
            PreviewTree(node);
    // The rows are built at the same index the nodes took, so row and node positions stay equal.
    std::vector<Row*> built = m_tree.BuildRows(parent, placed, index);
    if (rows)
        *rows = std::move(built);
    m_host.Layout();
    return true;
}

bool GridSheet::PutNewRow(const std::vector<int>& path, std::unique_ptr<Row> row) {
    Row* parent = nullptr;
    int index = 0;
    if (!ResolveSlot(path, parent, index))
        return false;
    css_rule_tag* target = NodeOf(parent);
    // The row already carries its node; only the node's link into the document is made here.
    css_node_tag* node = row->GetCssNode();
    target->children.insert(target->children.begin() + index, node);
    node->parent = target;
    m_tree.InsertRowAt(parent, std::move(row), index);
    m_host.Layout();
    return true;
}

void GridSheet::RemoveRow(Row* row, bool later) {
    // The path is taken before the removal so that the row which then holds the same place can be
    // selected later.
    const std::vector<int> path = m_tree.PathOf(row);
    bool selected = false;
    // This walks up from the selection, so `selected` is true when the selected row is this row or
    // any row inside it.
    for (Row* r = m_edit.Selected(); r; r = r->GetParent())
        selected = selected || r == row;
    css_node_tag* node = row->GetCssNode();
    css_node_tag* parent = node->parent;
    // The node is withdrawn from the pages while it still stands in its place.
    WithdrawTree(node);
    if (selected)
        SetCurSel(nullptr);
    RemoveCssNode(node, true);
    // The former parent is shown again so the pages see what remains in it.
    if (parent)
        PreviewNode(parent);
    // Without `later`, the taken row is destroyed when this function returns.
    std::unique_ptr<Row> gone = m_tree.TakeRow(row);
    if (!later) {
        m_host.Layout();
        return;
    }
    // Only the row object, whose edit may still be unwinding, waits for the posted call; its
    // node left the document, so rows and nodes stay in step.
    m_tree.HoldPending(std::move(gone));
    // Selection moves to whatever row now stands at the old path, or to none when that place is
    // empty.
    if (selected)
        SetCurSel(m_tree.AtPath(path));
    m_host.PostDelayedDelete(row);
}

bool GridSheet::MoveRowByPath(Row* row, const std::vector<int>& from, const std::vector<int>& to) {
    // The row leaves the tree first, so `to` is resolved against the rows without it.
    std::unique_ptr<Row> owned = m_tree.TakeRow(row);
    Row* parent = nullptr;
    int index = 0;
    if (!ResolveSlot(to, parent, index)) {
        // Put it back where it was, so the document and the rows stay together.
        Row* home = from.size() > 1 ? m_tree.AtPath(std::vector<int>(from.begin() + 1, from.end())) : nullptr;
        // The row is put back at its old index under its old parent row; the document was not
        // touched yet.
        m_tree.InsertRowAt(home, std::move(owned), from[0]);
        return false;
    }
    css_node_tag* node = row->GetCssNode();
    css_node_tag* oldParent = node->parent;
    // Only a rule is withdrawn from the pages before it leaves its place.
    if (node->type == CSS_NODE_RULE)
        WithdrawTree(node);
    RemoveCssNode(node, false);
    css_rule_tag* target = NodeOf(parent);
    // ResolveSlot clamped against a count that still held the moved node. For example, a parent of
    // 3 children that includes the node gives index 3, which is clamped to 2 once the node is out.
    index = std::clamp(index, 0, static_cast<int>(target->children.size()));
    target->children.insert(target->children.begin() + index, node);
    node->parent = target;
    // The old parent is shown again only when the node actually left it.
    if (oldParent && oldParent != target)
        PreviewNode(oldParent);
    PreviewTree(node);
    m_tree.InsertRowAt(parent, std::move(owned), index);
    m_host.Layout();
    return true;
}

void GridSheet::FitSubRows(Row* row) {
    if (row->Kind() == GridRowKind::Rule)
        FitPlaceholder(static_cast<CCSSGridCtrlPropertyStyle*>(row));
    else if (row->Kind() == GridRowKind::Comment)
        FitCommentLines(static_cast<CCSSGridCtrlPropertyComment*>(row));
}

void GridSheet::FitPlaceholder(CCSSGridCtrlPropertyStyle* row) {
    // The last sub-row is compared before and after, so layout runs only when a placeholder was
    // added or dropped.
    const Row* last = row->GetSubItemsCount() ? row->GetSubRows().back().get() : nullptr;
    std::unique_ptr<Row> dropped = m_tree.FitPlaceholder(row);
    // The selection is cleared before the dropped placeholder is freed at the end of this
    // function.
    if (dropped && m_edit.Selected() == dropped.get())
        m_edit.Select(nullptr);
    // The list is made with the row's first sub-row: read it again.
    const Row* now = row->GetSubItemsCount() ? row->GetSubRows().back().get() : nullptr;
    if (now != last)
        m_host.Layout();
}

void GridSheet::FitCommentLines(CCSSGridCtrlPropertyComment* row) {
    const size_t before = row->GetSubItemsCount();
    Row::RowList dropped = m_tree.FitCommentLines(row);
    for (const auto& gone : dropped) {
        // Selection on a dropped line falls back to the comment row, and an edit open in that line
        // is dropped.
        if (m_edit.Selected() == gone.get())
            SetCurSel(row);
        if (m_edit.EditRow() == gone.get())
            m_edit.Drop();
    }
    if (row->GetSubItemsCount() != before)
        m_host.Layout();
}

// ---- the pages ----

void GridSheet::PreviewNode(const css_node_tag* node) {
    if (HasPages())
        m_preview->PreviewCss(m_session, m_strFilePath, node);
}

void GridSheet::PreviewTree(const css_node_tag* node) {
    if (node)
        PreviewTrees({node});
}

void GridSheet::PreviewTrees(const std::vector<const css_node_tag*>& tops) {
    if (tops.empty() || !HasPages())
        return;
    // One call for the whole tree: the document is read once for all its rules.
    std::vector<const css_node_tag*> nodes;
    // The walk is depth-first with each parent before its nested rules. Declarations and other
    // non-rule children are not gathered: a rule A holding a rule B and a declaration d gives {A,
    // B}.
    std::function<void(const css_node_tag*)> gather = [&](const css_node_tag* item) {
        nodes.push_back(item);
        if (item->type == CSS_NODE_RULE)
            for (const css_node_tag* child : CssChildrenOf(item))
                if (child->type == CSS_NODE_RULE)
                    gather(child);
    };
    for (const css_node_tag* top : tops)
        gather(top);
    m_preview->PreviewCssRules(m_session, m_strFilePath, nodes);
}

void GridSheet::WithdrawTree(css_node_tag* node) {
    if (!node || !HasPages())
        return;
    // Each removal says where its rule stands among the rules the pages still hold: the rules
    // inside go first, and a rule withdrawn counts as switched off until the whole tree is out.
    std::vector<css_node_tag*> withdrawn;
    // This runs in the opposite order to PreviewTrees: nested rules are removed before the rule
    // that holds them.
    std::function<void(css_node_tag*)> withdraw = [&](css_node_tag* item) {
        if (item->type == CSS_NODE_RULE)
            for (css_node_tag* child : CssChildrenOf(item))
                if (child->type == CSS_NODE_RULE)
                    withdraw(child);
        m_preview->CssRemove(m_session, m_strFilePath, item);
        // For a rule A holding a rule B: B is removed while A is still enabled, then B is switched
        // off; A is removed and switched off; then both are switched back on. Declarations are
        // removed but never switched off.
        if (item->type == CSS_NODE_RULE && item->enabled) {
            item->enabled = 0;
            withdrawn.push_back(item);
        }
    };
    withdraw(node);
    for (css_node_tag* item : withdrawn)
        item->enabled = 1;
}

void GridSheet::PreviewTyping(const CssStandIn& typed) {
    if (HasPages())
        m_preview->PreviewTyping(m_session, m_strFilePath, typed);
}

// ---- what the user sees ----

void GridSheet::MarkModified(Row* row) {
    GridRowTree::MarkModified(row);
    m_host.Invalidate();
}

void GridSheet::SetCurSel(Row* row) {
    // A row waiting for its delayed deletion is ignored, and the current selection stays.
    if (row && row->IsPendingDelete())
        return;
    m_edit.Select(row);
    m_host.Invalidate();
}

void GridSheet::Reveal(Row* row) {
    SetCurSel(row);
    EnsureVisible(row);
}
