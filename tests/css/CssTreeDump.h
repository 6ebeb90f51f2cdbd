// A compact text form of a document tree, so that parse cases are one line each. A declaration
// shows its value tokens as kind:text, for example "Dmargin=0 1.5em[number:0,em:1.5]".
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "css/CCSSParser.h"

namespace csstest {

struct DumpOptions {
    bool tokens = true;
    bool comments = true;
    bool values = true;  // the value text as read (values written back are normalised)
    // What the writer can keep: comment lines without '*' or '!' at their ends, no empty lines,
    // comment ends in their inner form, runs of blanks in selectors and names as one, no empty
    // comments and none that read as disabled items, no empty selectors at the end of a list.
    bool asWritten = false;
};

inline std::string Dump(const css_node_tag* node, DumpOptions opt = {});

// The short name of a value token's kind; the number for a kind without one.
inline std::string TokenKindName(int32_t kind) {
    static const std::pair<int32_t, const char*> kNames[] = {
        {CSS_VALUE_NONE, "none"},
        {CSS_VALUE_COMMA, "comma"},
        {CSS_VALUE_AUTO, "auto"},
        {CSS_VALUE_INHERIT, "inherit"},
        {CSS_VALUE_NUMBER, "number"},
        {CSS_VALUE_CM, "cm"},
        {CSS_VALUE_EM, "em"},
        {CSS_VALUE_EX, "ex"},
        {CSS_VALUE_IN, "in"},
        {CSS_VALUE_MM, "mm"},
        {CSS_VALUE_PC, "pc"},
        {CSS_VALUE_PERCENT, "percent"},
        {CSS_VALUE_PT, "pt"},
        {CSS_VALUE_PX, "px"},
        {CSS_VALUE_URL, "url"},
        {CSS_VALUE_COLOR, "color"},
        {CSS_VALUE_HASH_COLOR, "hash"},
        {CSS_VALUE_RGB, "rgb"},
        {CSS_VALUE_RGBA, "rgba"},
        {CSS_VALUE_TRANSPARENT, "transparent"},
        {CSS_VALUE_NAMED_COLOR, "named"},
        {CSS_VALUE_WORD, "word"},
    };
    for (const auto& [code, name] : kNames)
        if (code == kind)
            return name;
    return std::to_string(kind);
}

// Comment ends in their inner form ("--]"), as the writer writes them in comments and inside
// disabled items.
inline std::string InnerMarkers(std::string text) {
    for (size_t at = text.find("*/"); at != std::string::npos; at = text.find("*/", at))
        text.replace(at, 2, "--]");
    return text;
}

inline std::string ToLowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Runs of blanks as one space (disabled content is re-read line by line, as comments are).
inline std::string CollapseBlanks(const std::string& text) {
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (IsCssBlank(c)) {
            blank = true;
            continue;
        }
        if (blank && !out.empty())
            out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

inline std::string DumpChildren(const css_node_tag* node, DumpOptions opt) {
    std::string out;
    for (const auto* child : CssChildrenOf(node)) {
        if (!opt.comments && child->type == CSS_NODE_COMMENT)
            continue;
        std::string item = opt.asWritten ? InnerMarkers(Dump(child, opt)) : Dump(child, opt);
        // The writer writes nothing for a comment without text; a comment whose written text
        // begins with the disabled marker reads back as disabled content.
        if (opt.asWritten && child->type == CSS_NODE_COMMENT &&
            ((item.size() >= 3 && item.compare(item.size() - 2, 2, "<>") == 0) ||
             ToLowerAscii(item).find("<[disabled]") != std::string::npos))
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
                    line.erase(0, line.find_first_not_of(" \r\t*!"));
                    line = line.substr(0, line.find_last_not_of(" \r\t*") + 1);
                    if (!line.empty())
                        lines += (lines.empty() ? "" : "|") + line;
                    start = end + 1;
                }
                // The bang is written as a leading '!', and a leading '!' reads as the bang.
                text = lines;
                return "C" + off + "<" + text + ">";
            }
            return "C" + off + (c->bang ? "!" : "") + "<" + text + ">";
        }
        case CSS_NODE_RULE: {
            auto* r = static_cast<const css_rule_tag*>(node);
            std::string sel;
            size_t count = r->selectors.size();
            while (opt.asWritten && count && r->selectors[count - 1].empty())
                --count;
            for (size_t i = 0; i < count; ++i)
                sel += (i ? "|" : "") + (opt.asWritten ? CollapseBlanks(r->selectors[i]) : r->selectors[i]);
            return "R" + off + "[" + sel + "]{" + DumpChildren(node, opt) + "}";
        }
        default: {
            auto* d = static_cast<const css_attribute_tag*>(node);
            std::string out = "D" + off + (opt.asWritten ? CollapseBlanks(d->name) : d->name) + "=" +
                              (opt.values ? d->value : std::string());
            if (opt.tokens) {
                out += "[";
                for (size_t i = 0; i < d->parts.size(); ++i) {
                    out += (i ? "," : "") + TokenKindName(d->parts[i]->type) + ":" + d->parts[i]->text;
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

// Whether a plain comment would read back as disabled content once written (its text, with
// the '*' and '!' the writer drops, begins with the disabled marker).
inline bool HasCommentLikeDisabled(const css_node_tag* node) {
    for (const auto* child : CssChildrenOf(node)) {
        if (child->type == CSS_NODE_COMMENT) {
            std::string text = static_cast<const css_comment_tag*>(child)->text;
            text.erase(0, text.find_first_not_of(" \r\n\t*!"));
            if (ToLowerAscii(text).compare(0, 10, "[disabled]") == 0)
                return true;
        }
        if (HasCommentLikeDisabled(child))
            return true;
    }
    return false;
}

// Every parent pointer matches, and no node lies deeper than maxDepth.
inline bool TreeIsSound(const css_node_tag* node, int depth, int maxDepth) {
    if (depth > maxDepth)
        return false;
    for (const auto* child : CssChildrenOf(node))
        if (child->parent != node || !TreeIsSound(child, depth + 1, maxDepth))
            return false;
    return true;
}

}  // namespace csstest
