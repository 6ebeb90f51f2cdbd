#include "views/model/GridCommand.h"

#include "core/base/StringHelpers.h"
#include "css/CCSSParser.h"
#include "css/CssWriter.h"

namespace {

using Row = GridCommandTarget::Row;

const CssStringList& SelectorsOf(const css_node_tag* node) {
    return static_cast<const css_rule_tag*>(node)->selectors;
}

}  // namespace

GridNodeSnapshot SnapshotGridNode(const css_node_tag* node) {
    css_node_tag* copy = nullptr;
    switch (node->type) {
        case CSS_NODE_COMMENT: {
            auto* comment = new css_comment_tag;
            comment->text = static_cast<const css_comment_tag*>(node)->text;
            comment->bang = static_cast<const css_comment_tag*>(node)->bang;
            copy = comment;
            break;
        }
        case CSS_NODE_RULE: {
            auto* rule = new css_rule_tag;
            rule->selectors = static_cast<const css_rule_tag*>(node)->selectors;
            copy = rule;
            break;
        }
        default: {
            const auto* from = static_cast<const css_attribute_tag*>(node);
            auto* declaration = new css_attribute_tag;
            declaration->name = from->name;
            declaration->value = from->value;
            for (const css_attribute_part_tag* part : from->parts)
                declaration->parts.push_back(new css_attribute_part_tag(*part));
            copy = declaration;
            break;
        }
    }
    copy->enabled = node->enabled;
    copy->statement = node->statement;
    GridNodeSnapshot snapshot(copy);
    if (const css_rule_tag* from = AsCssRule(node)) {
        auto* rule = static_cast<css_rule_tag*>(copy);
        for (const css_node_tag* child : from->children) {
            css_node_tag* childCopy = SnapshotGridNode(child).release();
            childCopy->parent = rule;
            rule->children.push_back(childCopy);
        }
    }
    return snapshot;
}

// ---- edits of a node's text ----

bool GridEditNodeCommand::Do(GridCommandTarget& target) {
    Row* owner = target.RowAt(m_path);
    Row* row = target.RowAt(m_editedPath);
    if (!owner || !owner->GetCssNode() || !row || !row->GetCssNode())
        return false;
    m_node = SnapshotGridNode(owner->GetCssNode());
    if (!m_edit.text)
        return true;
    const GridRowKind kind = row->Kind();
    if (kind == GridRowKind::Rule || row->IsPlaceholder())
        return false;
    if (row->CommitToDocument(*m_edit.text, m_edit.part, target.Colours())) {
        if (kind == GridRowKind::Comment)
            target.FitSubRows(row);
        else if (kind == GridRowKind::SubComment && row->GetParent() &&
                 row->GetParent()->Kind() == GridRowKind::Comment)
            target.FitSubRows(row->GetParent());
        else if (kind == GridRowKind::Declaration)
            // The committed state goes to the pages at once, so none keeps the last typed preview.
            target.PreviewNode(static_cast<css_attribute_tag*>(row->GetCssNode()));
    }
    target.MarkModified(row);
    return true;
}

bool GridEditNodeCommand::HadText() const {
    if (!m_node)
        return false;
    std::string out;
    FormatCssNode(nullptr, m_node.get(), out);
    return !out.empty();
}

bool GridEditNodeCommand::Swap(GridCommandTarget& target) {
    Row* old = target.RowAt(m_path);
    if (!old || !old->GetCssNode() || !m_node)
        return false;
    GridNodeSnapshot current = SnapshotGridNode(old->GetCssNode());
    std::vector<GridNodeSnapshot> nodes;
    nodes.push_back(SnapshotGridNode(m_node.get()));
    if (!target.PutNodes(m_path, std::move(nodes), m_node->type != CSS_NODE_COMMENT, nullptr))
        return false;
    target.RemoveRow(old, false);
    m_node = std::move(current);
    if (Row* row = target.RowAt(m_path))
        target.Reveal(row);
    return true;
}

// ---- a rule's selectors ----

void GridRenameRuleCommand::SetSelectors(GridCommandTarget& target, Row* rule, const std::string& text) {
    auto* node = static_cast<css_rule_tag*>(rule->GetCssNode());
    target.WithdrawTree(node);
    rule->CommitToDocument(text);
    target.PreviewTree(node);
    target.FitSubRows(rule);
}

void GridRenameRuleCommand::SetSelectors(GridCommandTarget& target, Row* rule,
                                         const CssStringList& selectors) {
    auto* node = static_cast<css_rule_tag*>(rule->GetCssNode());
    target.WithdrawTree(node);
    node->selectors = selectors;
    target.PreviewTree(node);
    target.FitSubRows(rule);
}

bool GridRenameRuleCommand::Do(GridCommandTarget& target) {
    Row* row = target.RowAt(m_path);
    if (!row || row->Kind() != GridRowKind::Rule)
        return false;
    m_selectors = SelectorsOf(row->GetCssNode());
    if (!m_text)
        return true;
    SetSelectors(target, row, *m_text + "\n");
    target.MarkModified(row);
    return true;
}

bool GridRenameRuleCommand::Swap(GridCommandTarget& target) {
    Row* row = target.RowAt(m_path);
    if (!row || row->Kind() != GridRowKind::Rule)
        return false;
    CssStringList current = SelectorsOf(row->GetCssNode());
    SetSelectors(target, row, m_selectors);
    m_selectors = std::move(current);
    target.Reveal(row);
    return true;
}

// ---- enable and disable ----

bool GridEnableCommand::Set(GridCommandTarget& target, bool enabled, bool reveal) {
    Row* row = target.RowAt(m_path);
    if (!row || !row->GetCssNode())
        return false;
    row->GetCssNode()->enabled = enabled ? 1 : 0;
    target.PreviewTree(row->GetCssNode());
    if (reveal)
        target.Reveal(row);
    return true;
}

// ---- inserts and deletes ----

std::vector<int> GridPresenceCommand::PathOfNode(size_t k) const {
    std::vector<int> path = m_path;
    path[0] += static_cast<int>(k);
    return path;
}

bool GridPresenceCommand::Put(GridCommandTarget& target) {
    bool all = !m_nodes.empty();
    for (size_t k = 0; k < m_nodes.size(); ++k) {
        const std::vector<int> path = PathOfNode(k);
        if (!m_nodes[k]) {
            all = false;
            continue;
        }
        std::vector<GridNodeSnapshot> nodes;
        nodes.push_back(SnapshotGridNode(m_nodes[k].get()));
        if (!target.PutNodes(path, std::move(nodes), m_nodes[k]->type != CSS_NODE_COMMENT, nullptr)) {
            all = false;
            continue;
        }
        if (Row* row = target.RowAt(path))
            target.Reveal(row);
    }
    return all;
}

bool GridPresenceCommand::Take(GridCommandTarget& target, bool later, bool reveal) {
    bool all = !m_nodes.empty();
    for (size_t k = m_nodes.size(); k-- > 0;) {
        const std::vector<int> path = PathOfNode(k);
        Row* old = target.RowAt(path);
        if (!old || !old->GetCssNode()) {
            all = false;
            continue;
        }
        m_nodes[k] = SnapshotGridNode(old->GetCssNode());
        target.RemoveRow(old, later);
        if (!reveal)
            continue;
        if (Row* row = target.RowAt(path))
            target.Reveal(row);
    }
    return all;
}

bool GridInsertCommand::Do(GridCommandTarget& target) {
    const size_t count = m_nodes.size();
    std::vector<Row*> rows;
    if (count == 0 || !target.PutNodes(m_path, std::move(m_nodes), m_preview, &rows))
        return false;
    // The document holds the nodes now; undo keeps copies.
    m_nodes.clear();
    m_nodes.resize(count);
    if (!rows.empty() && rows.front()) {
        m_path = target.PathOf(rows.front());
        target.Select(rows.front());
    }
    return true;
}

bool GridNewRowCommand::Do(GridCommandTarget& target) {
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
        default:
            node = new css_comment_tag;
            row = std::make_unique<CCSSGridCtrlPropertyComment>(node);
            break;
    }
    Row* raw = row.get();
    if (!target.PutNewRow(m_path, std::move(row))) {
        FreeCssNode(node);
        return false;
    }
    m_nodes.resize(1);
    target.Show(raw);
    return true;
}

bool GridNewRowCommand::Absorb(const GridCommand& next) {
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

bool GridMoveCommand::Do(GridCommandTarget& target) {
    Row* row = target.RowAt(m_from);
    if (!row || !row->GetCssNode() || !target.MoveRowByPath(row, m_from, m_path))
        return false;
    m_path = target.PathOf(row);
    target.Show(row);
    return true;
}

bool GridMoveCommand::Absorb(const GridCommand& next) {
    const auto* move = dynamic_cast<const GridMoveCommand*>(&next);
    if (!move || move->m_from != m_path)
        return false;
    m_path = move->m_path;
    return true;
}

bool GridMoveCommand::Swap(GridCommandTarget& target) {
    Row* moved = target.RowAt(m_path);
    if (!moved || !moved->GetCssNode() || !target.MoveRowByPath(moved, m_path, m_from))
        return false;
    std::swap(m_path, m_from);
    target.Reveal(moved);
    return true;
}
