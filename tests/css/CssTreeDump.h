// A compact text form of a document tree, so that parse cases are one line each.
#pragma once

#include <string>

#include "css/CCSSParser.h"

namespace csstest {

struct DumpOptions {
    bool tokens = true;
    bool comments = true;
};

inline std::string Dump(const css_node_tag* node, DumpOptions opt = {});

inline std::string DumpChildren(const css_node_tag* node, DumpOptions opt) {
    std::string out;
    for (const auto* child : node->children) {
        if (!opt.comments && child->type == CSS_NODE_COMMENT)
            continue;
        if (!out.empty())
            out += ' ';
        out += Dump(child, opt);
    }
    return out;
}

inline std::string Dump(const css_node_tag* node, DumpOptions opt) {
    if (!node)
        return "(null)";
    const std::string off = node->enabled ? "" : "-";
    switch (node->type) {
        case CSS_NODE_COMMENT: {
            auto* c = static_cast<const css_comment_tag*>(node);
            return "C" + off + (c->bang ? "!" : "") + "<" + c->text + ">";
        }
        case CSS_NODE_RULE: {
            auto* r = static_cast<const css_rule_tag*>(node);
            std::string sel;
            for (size_t i = 0; i < r->selectors.size(); ++i)
                sel += (i ? "|" : "") + r->selectors[i];
            return "R" + off + "[" + sel + "]{" + DumpChildren(node, opt) + "}";
        }
        default: {
            auto* d = static_cast<const css_attribute_tag*>(node);
            std::string out = "D" + off + d->name + "=" + d->value;
            if (opt.tokens) {
                out += "[";
                for (size_t i = 0; i < d->parts.size(); ++i) {
                    out += (i ? "," : "") + std::to_string(d->parts[i]->type) + ":" + d->parts[i]->text;
                    if (!d->parts[i]->arg.empty())
                        out += "/" + d->parts[i]->arg;
                }
                out += "]";
            }
            return out;
        }
    }
}

// Parses text into a fresh document and dumps the root's children.
inline std::string ParseDump(const std::string& text, const CssColorList* colors = nullptr,
                             DumpOptions opt = {}) {
    CCSSParser doc;
    doc.Parse(colors, text);
    return DumpChildren(doc.root, opt);
}

// Every parent pointer matches, and no node lies deeper than maxDepth.
inline bool TreeIsSound(const css_node_tag* node, int depth, int maxDepth) {
    if (depth > maxDepth)
        return false;
    for (const auto* child : node->children)
        if (child->parent != node || !TreeIsSound(child, depth + 1, maxDepth))
            return false;
    return true;
}

}  // namespace csstest
