/*
 * Runs the grid's undoable commands against a GridSheet, finding each row afresh from its path on
 * every run instead of keeping pointers. Edits, renames and moves undo with one Swap routine: it
 * puts back what the command holds and keeps what it replaced, so the next Swap is its inverse and
 * serves as redo. Inserts, new rows and deletes share Put and Take, which move node copies between
 * the command and the document. Document changes reach the pages through the sheet's preview and
 * withdraw calls.
 */
#include "views/model/GridCommand.h"

#include "core/base/StringHelpers.h"
#include "css/CCSSParser.h"
#include "css/CssWriter.h"

namespace {

using Row = GridSheet::Row;

// Callers have checked that the row is a Rule, so its node is a css_rule_tag.
const CssStringList& SelectorsOf(const css_node_tag* node) {
    return static_cast<const css_rule_tag*>(node)->selectors;
}

}  // namespace

// ---- edits of a node's text ----

bool GridEditNodeCommand::Do(GridSheet& sheet) {
    Row* owner = sheet.Tree().AtPath(m_path);
    Row* row = sheet.Tree().AtPath(m_editedPath);
    if (!owner || !owner->GetCssNode() || !row || !row->GetCssNode())
        return false;
    // The owner's node is copied before anything is committed, so Swap can later restore it; with
    // no text the command still succeeds holding only that copy.
    m_node = SnapshotGridNode(owner->GetCssNode());
    if (!m_edit.text)
        return true;
    const GridRowKind kind = row->Kind();
    // A rule row or a placeholder takes no commit here, and the command fails even though m_node
    // already holds the copy.
    if (kind == GridRowKind::Rule || row->IsPlaceholder())
        return false;
    if (row->CommitToDocument(*m_edit.text, m_edit.part, sheet.Colours())) {
        // After a comment or one of its line rows changes, the comment's line rows are fitted
        // again to its new text.
        if (kind == GridRowKind::Comment)
            sheet.FitSubRows(row);
        else if (kind == GridRowKind::SubComment && row->GetParent() &&
                 row->GetParent()->Kind() == GridRowKind::Comment)
            sheet.FitSubRows(row->GetParent());
        else if (kind == GridRowKind::Declaration)
            // The committed state goes to the pages at once, so none keeps the last typed preview.
            sheet.PreviewNode(static_cast<css_attribute_tag*>(row->GetCssNode()));
    }
    // The row is marked modified whether or not CommitToDocument reported a change.
    sheet.MarkModified(row);
    return true;
}

bool GridEditNodeCommand::HadText() const {
    // Formats the copy taken before the edit: a command never run, or a node that formats to an
    // empty string, counts as having had no text; GridNewRowCommand::Absorb decides with this.
    if (!m_node)
        return false;
    std::string out;
    FormatCssNode(nullptr, m_node.get(), out);
    return !out.empty();
}

bool GridEditNodeCommand::Swap(GridSheet& sheet) {
    Row* old = sheet.Tree().AtPath(m_path);
    if (!old || !old->GetCssNode() || !m_node)
        return false;
    // The held copy is put in at the path before the old row is removed, so a failed put leaves
    // the row in place; comments are put in without a preview to the pages.
    GridNodeSnapshot current = SnapshotGridNode(old->GetCssNode());
    std::vector<GridNodeSnapshot> nodes;
    nodes.push_back(SnapshotGridNode(m_node.get()));
    if (!sheet.PutNodes(m_path, std::move(nodes), m_node->type != CSS_NODE_COMMENT, nullptr))
        return false;
    sheet.RemoveRow(old, false);
    m_node = std::move(current);
    if (Row* row = sheet.Tree().AtPath(m_path))
        sheet.Reveal(row);
    return true;
}

// ---- a rule's selectors ----

void GridRenameRuleCommand::SetSelectors(GridSheet& sheet, Row* rule, const std::string& text) {
    auto* node = static_cast<css_rule_tag*>(rule->GetCssNode());
    // The pages drop the rule under its current selectors before they change and are shown it
    // under the new ones afterwards.
    sheet.WithdrawTree(node);
    rule->CommitToDocument(text);
    sheet.PreviewTree(node);
    sheet.FitSubRows(rule);
}

// The kept list goes back as it was instead of being parsed again from joined text.
void GridRenameRuleCommand::SetSelectors(GridSheet& sheet, Row* rule, const CssStringList& selectors) {
    auto* node = static_cast<css_rule_tag*>(rule->GetCssNode());
    sheet.WithdrawTree(node);
    node->selectors = selectors;
    sheet.PreviewTree(node);
    sheet.FitSubRows(rule);
}

bool GridRenameRuleCommand::Do(GridSheet& sheet) {
    Row* row = sheet.Tree().AtPath(m_path);
    if (!row || row->Kind() != GridRowKind::Rule)
        return false;
    // The old selectors are kept before any change, so HadText and Swap see them; with no text the
    // command succeeds changing nothing.
    m_selectors = SelectorsOf(row->GetCssNode());
    if (!m_text)
        return true;
    SetSelectors(sheet, row, *m_text + "\n");
    sheet.MarkModified(row);
    return true;
}

bool GridRenameRuleCommand::Swap(GridSheet& sheet) {
    Row* row = sheet.Tree().AtPath(m_path);
    if (!row || row->Kind() != GridRowKind::Rule)
        return false;
    // The current list is kept before the held one goes in, so a second Swap restores it.
    CssStringList current = SelectorsOf(row->GetCssNode());
    SetSelectors(sheet, row, m_selectors);
    m_selectors = std::move(current);
    sheet.Reveal(row);
    return true;
}

// ---- enable and disable ----

bool GridEnableCommand::Set(GridSheet& sheet, bool enabled, bool reveal) {
    Row* row = sheet.Tree().AtPath(m_path);
    if (!row || !row->GetCssNode())
        return false;
    // The subtree is previewed again after the flag changes; only undo and redo reveal the row,
    // since Do passes false.
    row->GetCssNode()->enabled = enabled ? 1 : 0;
    sheet.PreviewTree(row->GetCssNode());
    if (reveal)
        sheet.Reveal(row);
    return true;
}

// ---- inserts and deletes ----

std::vector<int> GridPresenceCommand::PathOfNode(size_t k) const {
    // Path entries run from the row upward, so the k-th node lies k places after the first among
    // the same siblings: m_path {2, 5} with k = 1 gives {3, 5}.
    std::vector<int> path = m_path;
    path[0] += static_cast<int>(k);
    return path;
}

bool GridPresenceCommand::Put(GridSheet& sheet) {
    // True only when there are nodes and each one went back; a missing copy or a refused put is
    // skipped while the rest still go in.
    bool all = !m_nodes.empty();
    for (size_t k = 0; k < m_nodes.size(); ++k) {
        const std::vector<int> path = PathOfNode(k);
        if (!m_nodes[k]) {
            all = false;
            continue;
        }
        std::vector<GridNodeSnapshot> nodes;
        nodes.push_back(SnapshotGridNode(m_nodes[k].get()));
        if (!sheet.PutNodes(path, std::move(nodes), m_nodes[k]->type != CSS_NODE_COMMENT, nullptr)) {
            all = false;
            continue;
        }
        if (Row* row = sheet.Tree().AtPath(path))
            sheet.Reveal(row);
    }
    return all;
}

bool GridPresenceCommand::Take(GridSheet& sheet, bool later, bool reveal) {
    bool all = !m_nodes.empty();
    // Last to first, so removing one does not shift the paths still to come: with nodes at {2} and
    // {3}, taking {2} first would move the other to {2}.
    for (size_t k = m_nodes.size(); k-- > 0;) {
        const std::vector<int> path = PathOfNode(k);
        Row* old = sheet.Tree().AtPath(path);
        if (!old || !old->GetCssNode()) {
            all = false;
            continue;
        }
        // The copy is taken before removal so Put can restore exactly this node.
        m_nodes[k] = SnapshotGridNode(old->GetCssNode());
        sheet.RemoveRow(old, later);
        if (!reveal)
            continue;
        // After removal the row now at that path, the one that followed, is revealed.
        if (Row* row = sheet.Tree().AtPath(path))
            sheet.Reveal(row);
    }
    return all;
}

bool GridInsertCommand::Do(GridSheet& sheet) {
    const size_t count = m_nodes.size();
    std::vector<Row*> rows;
    if (count == 0 || !sheet.PutNodes(m_path, std::move(m_nodes), m_preview, &rows))
        return false;
    // The document holds the nodes now; undo keeps copies.
    m_nodes.clear();
    // m_nodes keeps count empty slots for Take to fill on undo.
    m_nodes.resize(count);
    if (!rows.empty() && rows.front()) {
        // m_path becomes the first new row's path as the sheet reports it, so undo and redo look
        // where the nodes actually are.
        m_path = sheet.Tree().PathOf(rows.front());
        sheet.SetCurSel(rows.front());
    }
    return true;
}

bool GridNewRowCommand::Do(GridSheet& sheet) {
    css_node_tag* node = nullptr;
    std::unique_ptr<Row> row;
    switch (m_nodeType) {
        case CSS_NODE_RULE:
            node = new css_rule_tag;
            row = std::make_unique<CCSSGridCtrlPropertyStyle>(node);
            break;
        case CSS_NODE_DECLARATION:
            node = new css_attribute_tag;
            row = std::make_unique<CCSSGridCtrlPropertyValue>(node);
            break;
        // Any type other than rule or declaration gets a comment node.
        default:
            node = new css_comment_tag;
            row = std::make_unique<CCSSGridCtrlPropertyComment>(node);
            break;
    }
    Row* raw = row.get();
    // If the sheet refuses the row, the new node is freed here.
    if (!sheet.PutNewRow(m_path, std::move(row))) {
        FreeCssNode(node);
        return false;
    }
    // One empty slot for Take to fill when the new row is undone.
    m_nodes.resize(1);
    sheet.EnsureVisible(raw);
    return true;
}

bool GridNewRowCommand::Absorb(const GridCommand& next) {
    // Edits of the same row join until one finds text already there, and that one joins too: a new
    // declaration's name edit (no text before) joins, its value edit (the name before) joins and
    // sets m_hadText, and a third edit stays apart.
    if (m_hadText || next.Path() != m_path)
        return false;
    if (const auto* edit = dynamic_cast<const GridEditNodeCommand*>(&next))
        m_hadText = edit->HadText();
    else if (const auto* rename = dynamic_cast<const GridRenameRuleCommand*>(&next))
        m_hadText = rename->HadText();
    else
        return false;
    return true;
}

// ---- moves ----

bool GridMoveCommand::Do(GridSheet& sheet) {
    Row* row = sheet.Tree().AtPath(m_from);
    // m_path is read back from the row after the move, so Swap moves it from where it really went.
    if (!row || !row->GetCssNode() || !sheet.MoveRowByPath(row, m_from, m_path))
        return false;
    m_path = sheet.Tree().PathOf(row);
    sheet.EnsureVisible(row);
    return true;
}

bool GridMoveCommand::Absorb(const GridCommand& next) {
    const auto* move = dynamic_cast<const GridMoveCommand*>(&next);
    // Only a move starting where this one ended joins: {1} to {3}, then {3} to {4}, becomes one
    // move from {1} to {4}, undone in one step.
    if (!move || move->m_from != m_path)
        return false;
    m_path = move->m_path;
    return true;
}

bool GridMoveCommand::Swap(GridSheet& sheet) {
    Row* moved = sheet.Tree().AtPath(m_path);
    if (!moved || !moved->GetCssNode() || !sheet.MoveRowByPath(moved, m_path, m_from))
        return false;
    // From and to trade places, so the next Swap moves the row back again.
    std::swap(m_path, m_from);
    sheet.Reveal(moved);
    return true;
}
