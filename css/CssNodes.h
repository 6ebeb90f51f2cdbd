// The records of a CSS document tree: comments, rules and declarations.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "css/CssNodeArena.h"
#include "css/CssNodeList.h"
#include "css/CssString.h"
#include "css/CssValueTokens.h"

enum CssNodeType : int32_t { CSS_NODE_COMMENT = 0, CSS_NODE_RULE = 1, CSS_NODE_DECLARATION = 2 };

struct css_rule_tag;

// The head every node shares; only rules hold children. The head is not polymorphic: a node is
// freed through FreeCssNode, which frees it as its type says, with its sub-tree. A node is made
// with new, or taken from an arena by NewCssNode; both are freed only by FreeCssNode.
struct css_node_tag {
    int16_t type;

private:
    uint8_t m_fromArena = 0;  // 1 when taken from an arena

public:
    // Rules only: read from a statement, which ends with ';' instead of a block.
    uint8_t statement = 0;
    int32_t enabled = 1;
    css_rule_tag* parent = nullptr;  // null for the root and for detached nodes

    css_node_tag(const css_node_tag&) = delete;
    css_node_tag& operator=(const css_node_tag&) = delete;

protected:
    explicit css_node_tag(int32_t kind) : type(static_cast<int16_t>(kind)) {}
    ~css_node_tag() = default;

private:
    template <typename T>
    friend T* NewCssNode(CssNodeArena& arena);
    friend void FreeCssNode(css_node_tag* node);
};

static_assert(sizeof(css_node_tag) == 16, "a node's head is meant to be 16 bytes");

struct css_comment_tag : css_node_tag {
    CssString text;    // without "/*", "*/" and a leading '!'
    uint8_t bang = 0;  // 1 when the comment began with '!'
    css_comment_tag() : css_node_tag(CSS_NODE_COMMENT) {}
};

// A rule owns its children; FreeCssNode frees them with it.
struct css_rule_tag : css_node_tag {
    CssNodeList children;
    CssStringList selectors;  // each trimmed; an item may be empty
    css_rule_tag() : css_node_tag(CSS_NODE_RULE) {}
};

// A declaration: its name, and from CssDeclarationValue its value and the value's tokens. The
// tokens are read from the value when first used, also through a const record (see
// CssValueTokenList): a declaration is not to be read from two threads at once.
struct css_attribute_tag : css_node_tag, CssDeclarationValue {
    CssString name;  // trimmed
    css_attribute_tag() : css_node_tag(CSS_NODE_DECLARATION) {}
};

// A node of type T taken from the arena.
template <typename T>
T* NewCssNode(CssNodeArena& arena) {
    static_assert(sizeof(T) <= CssNodeArena::kChunk / 4, "a node fits an arena's chunk");
    T* node = ::new (arena.TakeNode(sizeof(T))) T;
    node->m_fromArena = 1;
    return node;
}

// The node as a rule; null for comments, declarations and null.
inline css_rule_tag* AsCssRule(css_node_tag* node) {
    return node && node->type == CSS_NODE_RULE ? static_cast<css_rule_tag*>(node) : nullptr;
}
inline const css_rule_tag* AsCssRule(const css_node_tag* node) {
    return node && node->type == CSS_NODE_RULE ? static_cast<const css_rule_tag*>(node) : nullptr;
}
// A '@' rule read from a statement, as «@import url(a.css);» or «@layer a, b;»: it holds nothing,
// and nothing goes into it.
inline bool IsCssStatementRule(const css_node_tag* node) {
    const css_rule_tag* rule = AsCssRule(node);
    return rule && rule->statement && rule->children.empty() && !rule->selectors.empty() &&
           !rule->selectors[0].empty() && rule->selectors[0][0] == '@';
}
// The node's children; an empty list for all but rules.
const CssNodeList& CssChildrenOf(const css_node_tag* node);
// How many children the node has: 0 for all but rules.
inline size_t CssChildCount(const css_node_tag* node) {
    const css_rule_tag* rule = AsCssRule(node);
    return rule ? rule->children.size() : 0;
}

// One node read in another's place where a document is written or shown to the pages: a change
// not made to the document (a declaration being typed) is shown without touching it. standIn is
// detached; null reads the document as it stands.
struct CssStandIn {
    const css_node_tag* node = nullptr;
    const css_node_tag* standIn = nullptr;
    // The child as it is to be read.
    const css_node_tag* Read(const css_node_tag* child) const {
        return child == node && standIn ? standIn : child;
    }
};

// Sets the value text unchanged and tokenizes it.
void SetCssDeclarationValue(std::string_view value, css_attribute_tag* declaration,
                            const CssColorList* colors);

// The text as a comment can hold it: a "*/" in it would end the comment, so each becomes "* /".
std::string CssCommentText(std::string_view text);

// Removes the node's first entry from its parent's children; frees it when destroy is set,
// otherwise only clears its parent.
void RemoveCssNode(css_node_tag* node, bool destroy);

// Frees a node with its whole sub-tree.
void FreeCssNode(css_node_tag* node);

// The deleter of an owned, detached node: std::unique_ptr<css_node_tag, CssNodeFree>.
struct CssNodeFree {
    void operator()(css_node_tag* node) const { FreeCssNode(node); }
};
