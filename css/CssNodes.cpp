#include "css/CssNodes.h"

#include <algorithm>

#include "css/CCSSParser.h"

void SetCssDeclarationValue(const std::string& value, css_attribute_tag* declaration,
                            const CssColorList* colors) {
    declaration->value = value;
    declaration->parts.Defer(&declaration->value, colors);
}

void SetCssRuleSelectors(css_rule_tag* rule, const std::string& text) {
    rule->selectors.clear();
    size_t pos = 0;
    CCSSParser::ReadSelectorList(text, pos, rule->selectors);
}

void RemoveCssNode(css_node_tag* node, bool destroy) {
    if (!node)
        return;
    css_node_tag* parent = node->parent;
    if (!parent)
        return;
    auto& siblings = parent->children;
    auto it = std::find(siblings.begin(), siblings.end(), node);
    if (it == siblings.end())
        return;
    siblings.erase(it);
    node->parent = nullptr;
    if (destroy)
        FreeCssNode(node);
}

void FreeCssNode(css_node_tag* node) {
    if (!node)
        return;
    for (auto* child : node->children)
        FreeCssNode(child);
    node->children.clear();
    delete node;
}
