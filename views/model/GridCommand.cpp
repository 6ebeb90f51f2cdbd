#include "views/model/GridCommand.h"

#include "core/base/StringHelpers.h"

namespace {

// The selectors as the history keeps them: read back by SetCssRuleSelectors they give the same list.
std::string SelectorText(const css_node_tag* node) {
    return base::Join(static_cast<const css_rule_tag*>(node)->selectors, ", ");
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

bool GridEditNodeCommand::Swap(GridCommandTarget& target) {
    GridCommandTarget::Row* old = target.RowAt(m_path);
    if (!old || !old->GetCssNode() || !m_node)
        return false;
    GridNodeSnapshot current = SnapshotGridNode(old->GetCssNode());
    if (!target.PutNode(m_path, m_node.get()))
        return false;
    target.RemoveRow(old);
    m_node = std::move(current);
    if (GridCommandTarget::Row* row = target.RowAt(m_path))
        target.Reveal(row);
    return true;
}

bool GridRenameRuleCommand::Swap(GridCommandTarget& target) {
    GridCommandTarget::Row* row = target.RowAt(m_path);
    if (!row || row->Kind() != GridRowKind::Rule)
        return false;
    std::string current = SelectorText(row->GetCssNode());
    target.SetSelectors(row, m_selectors);
    m_selectors = std::move(current);
    target.Reveal(row);
    return true;
}

bool GridEnableCommand::Set(GridCommandTarget& target, bool enabled) {
    GridCommandTarget::Row* row = target.RowAt(m_path);
    if (!row || !row->GetCssNode())
        return false;
    target.SetEnabled(row, enabled);
    target.Reveal(row);
    return true;
}

bool GridPresenceCommand::Put(GridCommandTarget& target) {
    if (!m_node || !target.PutNode(m_path, m_node.get()))
        return false;
    if (GridCommandTarget::Row* row = target.RowAt(m_path))
        target.Reveal(row);
    return true;
}

bool GridPresenceCommand::Take(GridCommandTarget& target) {
    GridCommandTarget::Row* old = target.RowAt(m_path);
    if (!old || !old->GetCssNode())
        return false;
    target.Unselect(old);
    m_node = SnapshotGridNode(old->GetCssNode());
    target.RemoveRow(old);
    if (GridCommandTarget::Row* row = target.RowAt(m_path))
        target.Reveal(row);
    return true;
}

bool GridMoveCommand::Swap(GridCommandTarget& target) {
    GridCommandTarget::Row* moved = target.RowAt(m_path);
    if (!moved || !moved->GetCssNode() || !target.MoveRowByPath(moved, m_path, m_from))
        return false;
    std::swap(m_path, m_from);
    target.Reveal(moved);
    return true;
}
