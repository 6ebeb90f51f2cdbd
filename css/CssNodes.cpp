/*
 * Frees nodes, detaches them from their parents, lists a node's children and makes text fit inside
 * a comment. FreeCssNode frees a rule's children before the rule, and frees each node by its type
 * and by whether it came from an arena; RemoveCssNode detaches a node first and frees it only when
 * asked.
 */
#include "css/CssNodes.h"

#include <algorithm>

void SetCssDeclarationValue(std::string_view value, css_attribute_tag* declaration,
                            const CssColorList* colors) {
    declaration->value = value;
    declaration->parts.Defer(colors);
}

std::string CssCommentText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '*' && i + 1 < text.size() && text[i + 1] == '/')
            out += ' ';
    }
    return out;
}

const CssNodeList& CssChildrenOf(const css_node_tag* node) {
    // A static empty list, so the reference handed back for a non-rule stays valid after the call.
    static const CssNodeList kNone;
    const css_rule_tag* rule = AsCssRule(node);
    return rule ? rule->children : kNone;
}

void RemoveCssNode(css_node_tag* node, bool destroy) {
    if (!node)
        return;
    css_rule_tag* parent = node->parent;
    if (!parent)
        return;
    auto& siblings = parent->children;
    auto it = std::find(siblings.begin(), siblings.end(), node);
    // A node missing from its parent's children is left as it is, parent kept.
    if (it == siblings.end())
        return;
    siblings.erase(it);
    node->parent = nullptr;
    if (destroy)
        FreeCssNode(node);
}

namespace {

// Destroys the node as its type T and gives its room back where it came from.
template <typename T>
void FreeAs(css_node_tag* node, bool fromArena) {
    auto* typed = static_cast<T*>(node);
    if (!fromArena) {
        delete typed;
        return;
    }
    // The arena is looked up before the destructor ends the node's lifetime.
    CssNodeArena& arena = CssNodeArena::Of(typed);
    typed->~T();
    arena.ReleaseNode(typed, sizeof(T));
}

}  // namespace

void FreeCssNode(css_node_tag* node) {
    if (!node)
        return;
    // Read before the branch below destroys the node.
    const bool fromArena = node->m_fromArena != 0;
    switch (node->type) {
        case CSS_NODE_RULE: {
            auto* rule = static_cast<css_rule_tag*>(node);
            // Children go first and recursively, so the recursion is as deep as the tree.
            for (auto* child : rule->children)
                FreeCssNode(child);
            FreeAs<css_rule_tag>(node, fromArena);
            break;
        }
        case CSS_NODE_DECLARATION:
            FreeAs<css_attribute_tag>(node, fromArena);
            break;
        default:
            // Any type other than rule or declaration is freed as a comment.
            FreeAs<css_comment_tag>(node, fromArena);
            break;
    }
}
