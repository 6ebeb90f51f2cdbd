// The records of a CSS document tree: comments, rules and declarations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "css/CssValueTokens.h"

enum CssNodeType : int32_t { CSS_NODE_COMMENT = 0, CSS_NODE_RULE = 1, CSS_NODE_DECLARATION = 2 };

// The head every node shares. A node owns its children; FreeCssNode frees a sub-tree.
struct css_node_tag {
    int32_t type;
    int32_t enabled = 1;
    css_node_tag* parent = nullptr;  // null for the root and for detached nodes
    std::vector<css_node_tag*> children;

    explicit css_node_tag(int32_t kind) : type(kind) {}
    virtual ~css_node_tag() = default;
    css_node_tag(const css_node_tag&) = delete;
    css_node_tag& operator=(const css_node_tag&) = delete;
};

struct css_comment_tag : css_node_tag {
    std::string text;  // without "/*", "*/" and a leading '!'
    uint8_t bang = 0;  // 1 when the comment began with '!'
    css_comment_tag() : css_node_tag(CSS_NODE_COMMENT) {}
};

struct css_rule_tag : css_node_tag {
    std::vector<std::string> selectors;  // each trimmed; an item may be empty
    css_rule_tag() : css_node_tag(CSS_NODE_RULE) {}
};

struct css_attribute_tag : css_node_tag {
    std::string name;         // trimmed
    std::string value;        // trimmed, as read
    CssValueTokenList parts;  // owned; read from value when first used
    css_attribute_tag() : css_node_tag(CSS_NODE_DECLARATION) {}
};

// Sets the value text unchanged and tokenizes it.
void SetCssDeclarationValue(const std::string& value, css_attribute_tag* declaration,
                            const CssColorList* colors);

// Replaces the rule's selectors by those read from text (up to '{', ';' or the end).
void SetCssRuleSelectors(css_rule_tag* rule, const std::string& text);

// Removes the node's first entry from its parent's children; frees it when destroy is set,
// otherwise only clears its parent.
void RemoveCssNode(css_node_tag* node, bool destroy);

// Frees a node with its whole sub-tree.
void FreeCssNode(css_node_tag* node);
