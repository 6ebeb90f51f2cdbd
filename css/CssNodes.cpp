#include "css/CssNodes.h"

#include <algorithm>
#include <cstring>

#include "css/CCSSParser.h"

void* css_node_tag::operator new(size_t size) {
    char* prefix = static_cast<char*>(::operator new(CssNodeArena::kNodePrefix + size));
    CssNodeArena* none = nullptr;
    std::memcpy(prefix, &none, sizeof none);
    return prefix + CssNodeArena::kNodePrefix;
}

void css_node_tag::operator delete(void* node, size_t size) noexcept {
    if (!node)
        return;
    char* prefix = static_cast<char*>(node) - CssNodeArena::kNodePrefix;
    CssNodeArena* arena;
    std::memcpy(&arena, prefix, sizeof arena);
    if (arena)
        arena->ReleaseNode(prefix, size);
    else
        ::operator delete(prefix);
}

void SetCssDeclarationValue(std::string_view value, css_attribute_tag* declaration,
                            const CssColorList* colors) {
    declaration->value = value;
    declaration->parts.Defer(colors);
}

void SetCssRuleSelectors(css_rule_tag* rule, std::string_view text) {
    rule->selectors.clear();
    size_t pos = 0;
    CCSSParser::ReadSelectorList(text, pos, rule->selectors);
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

const std::vector<css_node_tag*>& CssChildrenOf(const css_node_tag* node) {
    static const std::vector<css_node_tag*> kNone;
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
    switch (node->type) {
        case CSS_NODE_RULE: {
            auto* rule = static_cast<css_rule_tag*>(node);
            for (auto* child : rule->children)
                FreeCssNode(child);
            delete rule;
            break;
        }
        case CSS_NODE_DECLARATION:
            delete static_cast<css_attribute_tag*>(node);
            break;
        default:
            delete static_cast<css_comment_tag*>(node);
            break;
    }
}
