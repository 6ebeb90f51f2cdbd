/*
 * Reads grid text into detached nodes by parsing it with the document's own parser into a
 * temporary rule on the stack. The wanted children are then moved out, and every node left behind
 * is freed. Declarations are parsed inside a wrapper rule and taken from that rule. Comment text
 * that is not already whole comments is first wrapped into one comment. The kind tests look only
 * at which of a few punctuation characters comes first. FormatGridNodeAlone writes a node after
 * switching on each of its ancestors, then puts their flags back.
 */
#include "views/model/GridNodeText.h"

#include <algorithm>

#include "core/base/StringHelpers.h"
#include "css/CCSSParser.h"
#include "css/CssWriter.h"

namespace {

// The first of chars in text from pos on, or 0 when none is there.
char FirstOf(const std::string& text, const char* chars, size_t pos, size_t* at = nullptr) {
    // When none is found, at receives npos.
    const size_t found = text.find_first_of(chars, pos);
    if (at)
        *at = found;
    return found == std::string::npos ? '\0' : text[found];
}

// Takes the children of a temporary root, detached.
std::vector<GridNodeSnapshot> TakeChildren(css_rule_tag* parent) {
    std::vector<GridNodeSnapshot> nodes;
    if (!parent)
        return nodes;
    CssNodeList children;
    children.swap(parent->children);
    for (css_node_tag* node : children) {
        node->parent = nullptr;
        nodes.emplace_back(node);
    }
    return nodes;
}

// The top-level nodes of text parsed into document, or with inRule the children of its first
// rule, detached.
std::vector<GridNodeSnapshot> ParseDetached(CCSSParser& document, const std::string& text, bool inRule) {
    css_rule_tag holder;
    document.ParseInto(text, &holder);
    css_rule_tag* parent = &holder;
    if (inRule) {
        // With inRule, only the first rule among the parsed nodes is used. Without one, parent is
        // null and no nodes come back.
        auto rule = std::find_if(holder.children.begin(), holder.children.end(),
                                 [](const css_node_tag* node) { return node->type == CSS_NODE_RULE; });
        parent = rule != holder.children.end() ? static_cast<css_rule_tag*>(*rule) : nullptr;
    }
    std::vector<GridNodeSnapshot> nodes = TakeChildren(parent);
    // Nodes not taken are freed here, including the wrapper rule whose children were just moved
    // out.
    for (css_node_tag* left : holder.children)
        FreeCssNode(left);
    holder.children.clear();
    return nodes;
}

// Whether text is one or more whole comments with nothing but blanks around them.
bool IsOnlyComments(const std::string& text) {
    // Blank text is not taken as comments, so the comment parser wraps it as the body of one
    // comment.
    size_t pos = text.find_first_not_of(" \n\r\t");
    if (pos == std::string::npos)
        return false;
    for (; pos != std::string::npos; pos = text.find_first_not_of(" \n\r\t", pos)) {
        if (text.compare(pos, 2, "/*") != 0)
            return false;
        const size_t close = text.find("*/", pos + 2);
        if (close == std::string::npos)
            return false;
        pos = close + 2;
    }
    return true;
}

}  // namespace

bool IsGridRuleText(const std::string& text) {
    size_t at = 0;
    // The first of "{;:}" must be a brace, and after it a semicolon must come before any brace.
    // Example: "a { b: c; }" finds '{' at 2, then ';', so it is true. "a {}" finds '}' after the
    // brace, so it is false.
    return FirstOf(text, "{;:}", 0, &at) == '{' && FirstOf(text, "{;}", at + 1) == ';';
}

bool IsGridDeclarationText(const std::string& text) {
    size_t at = 0;
    // Example: "b: c;" finds ':' and then ';', and "b: c" finds ':' and then nothing; both are
    // true. "x { b: c }" meets '{' before any ':', so it is false.
    if (FirstOf(text, ":;}<>", 0, &at) != ':')
        return false;
    const char next = FirstOf(text, "{;}", at + 1);
    return next == ';' || next == '\0';
}

std::vector<GridNodeSnapshot> ParseGridRules(CCSSParser& document, const std::string& text) {
    std::vector<GridNodeSnapshot> nodes = ParseDetached(document, text, false);
    // When the text holds no nodes, one empty rule is given, so callers always get at least one
    // node.
    if (nodes.empty())
        nodes.emplace_back(new css_rule_tag);
    return nodes;
}

std::vector<GridNodeSnapshot> ParseGridDeclarations(CCSSParser& document, const std::string& text) {
    // The text becomes the body of a rule with the selector "none", and the declarations are taken
    // from that rule.
    std::vector<GridNodeSnapshot> nodes = ParseDetached(document, "none{" + text + "}", true);
    if (nodes.empty())
        nodes.emplace_back(new css_attribute_tag);
    return nodes;
}

std::vector<GridNodeSnapshot> ParseGridComments(CCSSParser& document, const std::string& text) {
    std::string wrapped = text;
    base::Trim(wrapped, " \n\r\t");
    if (!IsOnlyComments(wrapped)) {
        // The text is the body of one comment; a "/*" before it and a "*/" after it are taken
        // as its markers.
        std::string_view body = wrapped;
        if (body.substr(0, 2) == "/*")
            body.remove_prefix(2);
        if (body.size() >= 2 && body.substr(body.size() - 2) == "*/")
            body.remove_suffix(2);
        wrapped = "/* " + CssCommentText(body) + " */";
    }
    std::vector<GridNodeSnapshot> nodes = ParseDetached(document, wrapped, false);
    if (nodes.empty())
        nodes.emplace_back(new css_comment_tag);
    return nodes;
}

std::string FormatGridNodeAlone(CssFormatContext* context, const css_node_tag* node) {
    std::vector<std::pair<css_node_tag*, int32_t>> ancestors;
    // Each ancestor's flag is saved before it is set to 1. The saved flags are restored after
    // formatting, so the document's flags end as they began.
    for (css_node_tag* parent = node->parent; parent; parent = parent->parent) {
        ancestors.emplace_back(parent, parent->enabled);
        parent->enabled = 1;
    }
    std::string out;
    FormatCssNode(context, node, out);
    for (auto& [parent, enabled] : ancestors)
        parent->enabled = enabled;
    return out;
}
