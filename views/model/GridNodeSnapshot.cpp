/*
 * Copies a CSS node into a new owned node of its kind. Comments keep their text and bang flag,
 * rules keep their selectors, and any other kind is copied as a declaration with its name, value
 * and a new copy of each part. The enabled and statement flags are then copied for every kind, and
 * each child of a rule is copied the same way with its parent set to the new rule.
 */
#include "views/model/GridNodeSnapshot.h"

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
    // The copy is owned from here on, before its children are added to it.
    GridNodeSnapshot snapshot(copy);
    if (const css_rule_tag* from = AsCssRule(node)) {
        auto* rule = static_cast<css_rule_tag*>(copy);
        for (const css_node_tag* child : from->children) {
            // Each child is copied by the same function and released from its own snapshot, so the
            // new rule's children list holds it. Its parent pointer is then linked to the new
            // rule.
            css_node_tag* childCopy = SnapshotGridNode(child).release();
            childCopy->parent = rule;
            rule->children.push_back(childCopy);
        }
    }
    return snapshot;
}
