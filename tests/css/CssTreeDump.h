// A compact text form of a document tree, so that parse cases are one line each.
#pragma once

#include <string>

#include "css/CCSSParser.h"

namespace csstest {

struct DumpOptions {
    bool tokens = true;
    bool comments = true;
    bool values = true;  // the value text as read (values written back are normalised)
    // What the writer can keep: comment lines without a leading '*', comment markers in their
    // inner form, no empty comments, no empty selector at the end of a list.
    bool asWritten = false;
};

inline std::string Dump(const css_node_tag* node, DumpOptions opt = {});

// Comment markers in their inner form ("[--", "--]"), as the writer writes them in comments
// and inside disabled items.
inline std::string InnerMarkers(std::string text) {
    for (auto [from, to] : {std::pair{"/*", "[--"}, std::pair{"*/", "--]"}})
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
            text.replace(at, 2, to);
    return text;
}

inline std::string DumpChildren(const css_node_tag* node, DumpOptions opt) {
    std::string out;
    for (const auto* child : node->children) {
        if (!opt.comments && child->type == CSS_NODE_COMMENT)
            continue;
        std::string item = opt.asWritten ? InnerMarkers(Dump(child, opt)) : Dump(child, opt);
        // The writer writes nothing for a comment without text.
        if (opt.asWritten && child->type == CSS_NODE_COMMENT && item.size() >= 3 &&
            item.compare(item.size() - 2, 2, "<>") == 0)
            continue;
        if (!out.empty())
            out += ' ';
        out += item;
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
            std::string text = c->text;
            if (opt.asWritten) {
                text = InnerMarkers(text);
                std::string lines;
                size_t start = 0;
                while (start <= text.size()) {
                    size_t end = text.find('\n', start);
                    if (end == std::string::npos)
                        end = text.size();
                    std::string line = text.substr(start, end - start);
                    line.erase(0, line.find_first_not_of(" \r\t*"));
                    lines += (start ? "|" : "") + line.substr(0, line.find_last_not_of(" \r\t*") + 1);
                    start = end + 1;
                }
                text = lines;
            }
            return "C" + off + (c->bang ? "!" : "") + "<" + text + ">";
        }
        case CSS_NODE_RULE: {
            auto* r = static_cast<const css_rule_tag*>(node);
            std::string sel;
            size_t count = r->selectors.size();
            if (opt.asWritten && count && r->selectors.back().empty())
                --count;
            for (size_t i = 0; i < count; ++i)
                sel += (i ? "|" : "") + r->selectors[i];
            return "R" + off + "[" + sel + "]{" + DumpChildren(node, opt) + "}";
        }
        default: {
            auto* d = static_cast<const css_attribute_tag*>(node);
            std::string out = "D" + off + d->name + "=" + (opt.values ? d->value : std::string());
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
