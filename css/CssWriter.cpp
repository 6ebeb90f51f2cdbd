#include "css/CssWriter.h"

#include <cstddef>

#include "core/base/StringHelpers.h"

namespace {

bool HasDisabledAncestor(const css_node_tag* node) {
    for (const css_node_tag* p = node->parent; p; p = p->parent)
        if (!p->enabled)
            return true;
    return false;
}

bool IsRule(const css_node_tag* node) {
    return node && node->type == CSS_NODE_RULE;
}

bool IsComment(const css_node_tag* node) {
    return node && node->type == CSS_NODE_COMMENT;
}

// Follows quoted strings (a line break ends one) and parentheses (and, with braces, brace
// blocks outside them) through text fed in pieces, so that a growing text is looked at once.
class OpenState {
public:
    explicit OpenState(bool braces = false) : m_braces(braces) {}
    void Feed(const std::string& text, size_t from = 0) {
        for (size_t i = from; i < text.size(); ++i) {
            const char c = text[i];
            if (m_escape) {
                m_escape = false;
            } else if (m_quote && c == '\\') {
                m_escape = true;
            } else if (m_quote && (c == m_quote || c == '\n' || c == '\r')) {
                m_quote = 0;
            } else if (!m_quote && (c == '"' || c == '\'')) {
                m_quote = c;
            } else if (!m_quote && c == '(') {
                ++m_depth;
            } else if (!m_quote && c == ')' && m_depth > 0) {
                --m_depth;
            } else if (m_braces && !m_quote && m_depth == 0 && c == '{') {
                ++m_blocks;
            } else if (m_braces && !m_quote && m_depth == 0 && c == '}' && m_blocks > 0) {
                --m_blocks;
            }
        }
    }
    // The line break the text fed so far needs after it when it ends inside a quoted string (a
    // line break ended that string when it was read) or, with parens, inside a parenthesis or
    // block (the reader's protection of ';' and '}' then ends at a line break): "" when none,
    // two when the text ends with an escape.
    const char* LineBreak(bool parens) const {
        if (m_quote)
            return m_escape ? "\n\n" : "\n";
        return parens && (m_depth > 0 || m_blocks > 0) ? "\n" : "";
    }

private:
    bool m_braces;
    char m_quote = 0;
    int m_depth = 0;
    int m_blocks = 0;
    bool m_escape = false;
};

std::string LineBreakToEnd(const std::string& text, bool parens = false, bool braces = false) {
    OpenState state(braces);
    state.Feed(text);
    return state.LineBreak(parens);
}

// Inside disabled markers a "*/" of the text would end the marker comment: it takes the inner
// form, as in comments. ("/*" needs no change: it opens nothing inside a comment.)
std::string& EscapeMarkers(std::string& text) {
    return base::ReplaceAll(text, "*/", "--]");
}

const char* OpenMarker(const css_node_tag* node) {
    return HasDisabledAncestor(node) ? "[-- [disabled] " : "/* [disabled] ";
}

// Indents by one TAB while alive, when asked to.
class IndentScope {
public:
    IndentScope(CssFormatContext& context, bool indent) : m_context(context), m_indent(indent) {
        if (m_indent)
            m_context.indent += '\t';
    }
    ~IndentScope() {
        if (m_indent)
            m_context.indent.pop_back();
    }

private:
    CssFormatContext& m_context;
    bool m_indent;
};

}  // namespace

void InitCssFormatContext(CssFormatContext& context, int32_t flags, const css_node_tag* root) {
    context.indent.clear();
    context.flags = flags;
    context.root = root;
    if (flags & CSS_FORMAT_COMPRESS_HIGH) {
        context.space = context.newline = context.ruleEnd = "";
    } else if (flags & CSS_FORMAT_COMPRESS) {
        context.space = context.newline = "";
        context.ruleEnd = "\n";
    } else {
        context.space = " ";
        context.newline = context.ruleEnd = "\n";
    }
}

void DestroyCssFormatContext(CssFormatContext& context) {
    context = CssFormatContext();
}

void WriteCssBlock(const css_rule_tag* rule, std::vector<std::string>& pieces, CssFormatContext& context,
                   const css_node_tag* previous, const css_node_tag* next) {
    (void)next;
    const int32_t flags = context.flags;
    const bool hasParent = rule->parent != nullptr;
    std::string selectors;
    OpenState open;  // of the selector text so far
    for (size_t i = 0; i < rule->selectors.size(); ++i) {
        // A new line only between whole selectors, never inside parentheses or a string.
        if (i) {
            const bool newLine = (flags & CSS_FORMAT_SELECTOR_ON_NEW_LINE) && !*open.LineBreak(true);
            const size_t at = selectors.size();
            selectors += ',';
            selectors += newLine ? context.newline : context.space;
            if (newLine)
                selectors += context.indent;
            open.Feed(selectors, at);
        }
        selectors += rule->selectors[i];
        open.Feed(rule->selectors[i]);
        const size_t at = selectors.size();
        selectors += open.LineBreak(false);  // the line break that ended an open string
        open.Feed(selectors, at);
    }
    const bool insideMarkers = !rule->enabled || HasDisabledAncestor(rule);
    if (insideMarkers)
        EscapeMarkers(selectors);
    if (!selectors.empty() && (flags & CSS_FORMAT_EXTRA_LINE_BETWEEN_RULES) && IsRule(previous))
        pieces.push_back(context.newline);
    if (hasParent)
        pieces.push_back(context.indent);
    if (!rule->enabled)
        pieces.push_back(OpenMarker(rule));
    const bool statement = rule->children.empty() && !selectors.empty() && selectors[0] == '@';
    if (hasParent) {
        pieces.push_back(selectors);
        pieces.push_back(open.LineBreak(true));
        if (!statement) {
            // A rule named like a custom property ("--a:b {") reads back as a rule only when
            // its block does not close on the line it opens.
            const bool customLike = selectors.size() >= 2 && selectors[0] == '-' && selectors[1] == '-';
            const std::string afterBrace =
                customLike && context.newline.empty() ? std::string("\n") : context.newline;
            if (flags & CSS_FORMAT_BLOCK_BEGIN_ON_NEW_LINE) {
                pieces.push_back(context.newline + context.indent + "{" + afterBrace);
            } else {
                pieces.push_back(context.space + "{" + afterBrace);
            }
        }
    }
    const bool indentItems = (flags & CSS_FORMAT_INDENT_PROPERTIES) && !(flags & CSS_FORMAT_COMPRESS);
    const auto& children = rule->children;
    for (size_t i = 0; i < children.size(); ++i) {
        const css_node_tag* child = children[i];
        const css_node_tag* before = i ? children[i - 1] : nullptr;
        const css_node_tag* after = i + 1 < children.size() ? children[i + 1] : nullptr;
        if (child->type == CSS_NODE_RULE) {
            IndentScope scope(context, hasParent && indentItems);
            WriteCssBlock(static_cast<const css_rule_tag*>(child), pieces, context, before, after);
        } else if (child->type == CSS_NODE_DECLARATION) {
            IndentScope scope(context, indentItems);
            WriteCssDeclaration(static_cast<const css_attribute_tag*>(child), context, pieces, after);
        } else {
            IndentScope scope(context, child->parent != context.root && indentItems);
            WriteCssComment(static_cast<const css_comment_tag*>(child), context, pieces, before, after);
        }
    }
    if (hasParent)
        pieces.push_back(statement ? ";" : context.indent + "}");
    if (!rule->enabled)
        pieces.push_back(HasDisabledAncestor(rule) ? "--] " : "*/ ");
    if (hasParent)
        pieces.push_back(context.ruleEnd);
}

void WriteCssDeclaration(const css_attribute_tag* declaration, CssFormatContext& context,
                         std::vector<std::string>& pieces, const css_node_tag* next) {
    const std::string value = FormatCssValue(declaration);
    if (declaration->name.empty() && value.empty())
        return;
    std::string line = declaration->name + LineBreakToEnd(declaration->name) + ":" + context.space + value;
    // A string or parenthesis left open (a line break ended it) needs that line break, before
    // the ';', to end again.
    line += LineBreakToEnd(
        value, true,
        declaration->name.size() >= 2 && declaration->name[0] == '-' && declaration->name[1] == '-');
    // Inside disabled markers the ';' always stays, so that the item reads back.
    const bool disabled = !declaration->enabled;
    const bool insideMarkers = disabled || HasDisabledAncestor(declaration);
    if (next || !(context.flags & CSS_FORMAT_COMPRESS) || insideMarkers)
        line += ";";
    if (insideMarkers)
        EscapeMarkers(line);
    std::string out = context.indent;
    if (disabled)
        out += OpenMarker(declaration);
    out += line;
    if (disabled)
        out += HasDisabledAncestor(declaration) ? " --]" : " */";
    out += context.newline;
    pieces.push_back(std::move(out));
}

void WriteCssComment(const css_comment_tag* comment, CssFormatContext& context,
                     std::vector<std::string>& pieces, const css_node_tag* previous,
                     const css_node_tag* next) {
    if (context.flags & (CSS_FORMAT_STRIP_COMMENTS | CSS_FORMAT_COMPRESS))
        return;
    std::vector<std::string> lines;
    base::Split(comment->text, context.newline, -1, lines);
    const bool inner = HasDisabledAncestor(comment);
    const std::string open = inner ? "[--" : "/*", close = inner ? "--]" : "*/";
    for (auto& line : lines) {
        EscapeMarkers(line);
        base::Trim(line, " \n\r\t*");
    }
    // A first line of only '*' or blanks would not read back: the comment starts with the
    // first line that holds text.
    size_t first = 0;
    while (first < lines.size() && lines[first].empty())
        ++first;
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(first));
    if ((context.flags & CSS_FORMAT_EXTRA_LINE_BETWEEN_RULES) && IsRule(next))
        pieces.push_back(context.newline);
    if (lines.empty())
        return;
    const std::string& nl = context.newline;
    const std::string& indent = context.indent;
    std::string text = indent + open + (comment->bang ? "! " : " ") + lines[0];
    if (lines.size() == 1) {
        text += " " + close + nl;
    } else {
        for (size_t i = 1; i < lines.size(); ++i)
            text += nl + indent + " *" + (comment->bang ? "  " : " ") + lines[i];
        text += nl + indent + " " + close + nl;
    }
    if ((context.flags & CSS_FORMAT_EXTRA_LINE_BETWEEN_COMMENTS) && IsComment(previous))
        pieces.push_back(nl);
    pieces.push_back(std::move(text));
}

void FormatCssNode(CssFormatContext* context, const css_node_tag* node, std::string& out) {
    CssFormatContext local;
    if (!context) {
        InitCssFormatContext(local, CSS_FORMAT_COMPRESS_HIGH, node);
        context = &local;
    }
    std::vector<std::string> pieces;
    switch (node->type) {
        case CSS_NODE_RULE:
            WriteCssBlock(static_cast<const css_rule_tag*>(node), pieces, *context, nullptr, nullptr);
            break;
        case CSS_NODE_DECLARATION:
            WriteCssDeclaration(static_cast<const css_attribute_tag*>(node), *context, pieces, nullptr);
            break;
        default:
            WriteCssComment(static_cast<const css_comment_tag*>(node), *context, pieces, nullptr, nullptr);
            break;
    }
    out = base::Join(pieces, "");
}

std::string FormatCssValueToken(const css_attribute_part_tag* token) {
    static const char* const kUnits[] = {"cm", "em", "ex", "in", "mm", "pc", "%", "pt", "px"};
    // A number's or colour's argument is what was written right after it (another unit, a
    // backslash hack), kept as written.
    switch (token->type) {
        case CSS_VALUE_COMMA:
            return ",";
        case CSS_VALUE_NUMBER:
            return token->text + token->arg;
        case CSS_VALUE_TRANSPARENT:
        case CSS_VALUE_NAMED_COLOR:
        case CSS_VALUE_WORD:  // as written, quotes included
            return token->text;
        case CSS_VALUE_URL:
            return "url(" + token->text + ")" + token->arg;
        case CSS_VALUE_HASH_COLOR:
            return "#" + token->text + token->arg;
        case CSS_VALUE_RGB:
            return "rgb(" + token->text + ")" + token->arg;
        case CSS_VALUE_RGBA:
            return "rgba(" + token->text + ")" + token->arg;
        default:
            if (token->type >= CSS_VALUE_CM && token->type <= CSS_VALUE_PX)
                return token->text + kUnits[token->type - CSS_VALUE_CM] + token->arg;
            return "";
    }
}

std::string FormatCssValue(const css_attribute_tag* declaration) {
    std::string out;
    bool first = true;
    for (const auto* token : declaration->parts) {
        if (token->type == 0)
            continue;
        if (!first)
            out += ' ';
        out += FormatCssValueToken(token);
        first = false;
    }
    return out;
}

std::string GetCssSelectorText(const css_rule_tag* rule) {
    std::string text = base::Join(rule->selectors, ", ");
    while (text.find("  ") != std::string::npos)
        base::ReplaceAll(text, "  ", " ");
    return text;
}
