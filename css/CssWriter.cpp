#include "css/CssWriter.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/base/StringHelpers.h"
#include "css/CssTextOut.h"
#include "css/CssTextSink.h"

namespace {

// The text that write(out) writes.
template <typename Write>
std::string TextOf(Write&& write) {
    std::string text;
    {
        CssTextOut out(text);
        write(out);
    }
    return text;
}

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
// Escapes, and comments outside strings and parentheses, hide what they hold; a comment ends in
// the piece it begins in (each piece is a whole item).
class OpenState {
public:
    explicit OpenState(bool braces = false) : m_braces(braces) {}
    void Feed(std::string_view text, size_t from = 0) {
        static constexpr CssCharSet kMarks("\"'(){}\\/");
        for (size_t i = from; i < text.size(); ++i) {
            if (!m_quote && !m_escape) {
                while (i < text.size() && !kMarks(text[i]))
                    ++i;
                if (i == text.size())
                    break;
            }
            const char c = text[i];
            if (m_escape) {
                m_escape = false;
            } else if (c == '\\') {
                m_escape = true;
            } else if (!m_quote && m_depth == 0 && AtCssComment(text, i)) {
                // Inside parentheses, as in an address, "/*" is read as no comment.
                i = SkipCssComment(text, i) - 1;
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

const char* LineBreakToEnd(std::string_view text, bool parens = false, bool braces = false) {
    OpenState state(braces);
    state.Feed(text);
    return state.LineBreak(parens);
}

// Inside disabled markers a "*/" of a comment's text would end the marker comment: it takes the
// inner form. Under a disabled item the markers are the inner ones, whose end that form is: there
// it becomes "* /". ("/*" needs no change: it opens nothing inside a comment.)
std::string& EscapeMarkers(std::string& text, bool disabledAncestor) {
    return base::ReplaceAll(text, "*/", disabledAncestor ? "* /" : "--]");
}

// A comment's text inside disabled markers holds none of them: "[--" and "--]" would pair with
// the markers around it when read.
std::string& SpaceMarkers(std::string& text) {
    base::ReplaceAll(text, "[--", "[ --");
    return base::ReplaceAll(text, "--]", "-- ]");
}

// Whether an unquoted url( address begins at i, in which "/*" opens no comment.
bool AtUrlToken(std::string_view text, size_t i) {
    if (i + 4 > text.size() || (text[i] | 0x20) != 'u' || (text[i + 1] | 0x20) != 'r' ||
        (text[i + 2] | 0x20) != 'l' || text[i + 3] != '(')
        return false;
    if (i > 0) {
        const unsigned char before = static_cast<unsigned char>(text[i - 1]);
        if (std::isalnum(before) || before == '-' || before == '_' || before == '\\' || before >= 0x80)
            return false;
    }
    size_t j = i + 4;
    SkipCssBlanks(text, j);
    return j >= text.size() || (text[j] != '"' && text[j] != '\'');
}

// A selector list, or a declaration's name and value, as it stands inside disabled markers, so
// that the reader gets back the same meaning: each comment in it takes the markers' inner form
// ("[-- ... --]", its own "[--" and "--]" spaced apart); in a run of hyphens after a '[' or
// before a ']' (that would read as a marker) each hyphen is written "\-", and any other "*/"
// "*\/", the same characters to CSS, which the reader turns back.
std::string MarkDisabledText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    char quote = 0;
    bool url = false;  // inside an unquoted address
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (!quote && !url && AtCssComment(text, i)) {
            const size_t end = SkipCssComment(text, i);
            if (end < i + 4 || text.compare(end - 2, 2, "*/") != 0) {
                out += "/*";  // never closed: inside the markers as in the text, no comment
                i += 2;
                continue;
            }
            std::string body(text.substr(i + 2, end - i - 4));
            out += "[--";
            out += SpaceMarkers(body);
            out += "--]";
            i = end;
        } else if (c == '-') {
            size_t end = i;
            while (end < text.size() && text[end] == '-')
                ++end;
            const bool marker =
                end - i >= 2 && ((i > 0 && text[i - 1] == '[') || (end < text.size() && text[end] == ']'));
            for (; i < end; ++i)
                out += marker ? "\\-" : "-";
        } else if (c == '*' && i + 1 < text.size() && text[i + 1] == '/') {
            out += "*\\/";
            i += 2;
        } else if (c == '\\' && i + 1 < text.size()) {
            out += c;
            // An escaped '*' before a '/' would end the markers' comment too.
            if (text[i + 1] == '*' && i + 2 < text.size() && text[i + 2] == '/') {
                out += "*\\/";
                i += 3;
            } else {
                out += text[i + 1];
                i += 2;
            }
        } else {
            if (!quote && !url && AtUrlToken(text, i)) {
                out += text.substr(i, 4);
                i += 4;
                url = true;
                continue;
            }
            out += c;
            ++i;
            if (url) {
                url = c != ')';
            } else if (quote && (c == quote || c == '\n' || c == '\r')) {
                quote = 0;
            } else if (!quote && (c == '"' || c == '\'')) {
                quote = c;
            }
        }
    }
    return out;
}

// The same from offset from of text on; what stands before it stays.
void MarkDisabledTextFrom(CssTextOut& text, size_t from) {
    const std::string_view tail = text.view(from);
    if (tail.find_first_of("*[-") == std::string_view::npos)
        return;
    std::string marked = MarkDisabledText(tail);
    text.resize(from);
    text += marked;
}

const char* OpenMarker(bool disabledAncestor) {
    return disabledAncestor ? "[-- [disabled] " : "/* [disabled] ";
}

const char* CloseMarker(bool disabledAncestor) {
    return disabledAncestor ? "--] " : "*/ ";
}

bool IsCustomName(std::string_view name) {
    return name.size() >= 2 && name[0] == '-' && name[1] == '-';
}

template <class Out>
void AppendCssValueToken(Out& out, const css_attribute_part_tag* token) {
    AppendCssValueTokenText(out, token->type, token->text, token->arg);
}

// The tokens' texts joined by one blank, appended.
template <class Out>
void AppendCssValue(Out& out, const css_attribute_tag* declaration) {
    // Tokens not read yet are written straight from the value text.
    if (const CssString* text = declaration->parts.DeferredText()) {
        AppendCssValueText(text->view(), out);
        return;
    }
    bool first = true;
    for (const auto* token : declaration->parts) {
        if (token->type == 0)
            continue;
        if (!first)
            out += ' ';
        AppendCssValueToken(out, token);
        first = false;
    }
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

void AppendDeclaration(const css_attribute_tag* declaration, CssFormatContext& context, CssTextOut& out,
                       const css_node_tag* next, bool disabledAncestor) {
    const size_t mark = out.size();
    const bool disabled = !declaration->enabled;
    out += context.indent;
    if (disabled)
        out += OpenMarker(disabledAncestor);
    const size_t lineStart = out.size();
    const CssString& name = declaration->name;
    out += name;
    // Only a quoted string left open needs a line break after a name.
    if (name.find('"') != CssString::npos || name.find('\'') != CssString::npos)
        out += LineBreakToEnd(name);
    out += ':';
    out += context.space;
    const size_t valueStart = out.size();
    AppendCssValue(out, declaration);
    if (name.empty() && out.size() == valueStart) {
        out.resize(mark);
        return;
    }
    // A string or parenthesis left open (a line break ended it) needs that line break, before
    // the ';', to end again.
    OpenState open(IsCustomName(name));
    open.Feed(out.view(), valueStart);
    out += open.LineBreak(true);
    // Inside disabled markers the ';' always stays, so that the item reads back.
    const bool insideMarkers = disabled || disabledAncestor;
    if (next || !(context.flags & CSS_FORMAT_COMPRESS) || insideMarkers)
        out += ';';
    if (insideMarkers)
        MarkDisabledTextFrom(out, lineStart);
    if (disabled)
        out += disabledAncestor ? " --]" : " */";
    out += context.newline;
}

void AppendComment(const css_comment_tag* comment, CssFormatContext& context, CssTextOut& out,
                   const css_node_tag* previous, const css_node_tag* next, bool inner) {
    if (context.flags & (CSS_FORMAT_STRIP_COMMENTS | CSS_FORMAT_COMPRESS))
        return;
    std::vector<std::string_view> pieces;
    SplitCssText(comment->text, context.newline, pieces);
    std::vector<std::string> lines(pieces.begin(), pieces.end());
    if (context.newline.empty() && !lines.empty()) {
        // On one line the text keeps its own line breaks: only those that read back, without
        // the lines of blanks that reading drops.
        pieces.clear();
        SplitCssText(comment->text, "\r\n", pieces);
        std::string joined;
        for (std::string_view piece : pieces) {
            std::string line(piece);
            base::Trim(line);
            if (line.empty())
                continue;
            if (!joined.empty())
                joined += "\r\n";
            joined += line;
        }
        lines.assign(1, joined);
    }
    const char* open = inner ? "[--" : "/*";
    const char* close = inner ? "--]" : "*/";
    for (auto& line : lines) {
        EscapeMarkers(line, inner);
        if (inner)
            SpaceMarkers(line);
        base::Trim(line, " \n\r\t*");
    }
    // A first line of only '*' or blanks would not read back: the comment starts with the
    // first line that holds text.
    size_t first = 0;
    while (first < lines.size() && lines[first].empty())
        ++first;
    // A first line that begins with '!' would read back as the mark of a kept comment.
    if (!comment->bang && first < lines.size() && lines[first][0] == '!')
        lines[first].insert(0, 1, '*');
    if ((context.flags & CSS_FORMAT_EXTRA_LINE_BETWEEN_RULES) && IsRule(next))
        out += context.newline;
    if (first == lines.size())
        return;
    const std::string& nl = context.newline;
    const std::string& indent = context.indent;
    if ((context.flags & CSS_FORMAT_EXTRA_LINE_BETWEEN_COMMENTS) && IsComment(previous))
        out += nl;
    out += indent;
    out += open;
    out += comment->bang ? "! " : " ";
    out += lines[first];
    if (first + 1 == lines.size()) {
        out += ' ';
        out += close;
        out += nl;
        return;
    }
    for (size_t i = first + 1; i < lines.size(); ++i) {
        out += nl;
        out += indent;
        out += " *";
        out += comment->bang ? "  " : " ";
        out += lines[i];
    }
    out += nl;
    out += indent;
    out += ' ';
    out += close;
    out += nl;
}

// Whether a child writes any text in this formatting. Siblings are told by what is written, so
// that what is left out (comments under compression, empty items) changes nothing around it and
// a save of a saved sheet gives the same text.
bool WritesText(const css_node_tag* node, int32_t flags) {
    switch (node->type) {
        case CSS_NODE_RULE:
            return true;
        case CSS_NODE_DECLARATION: {
            const auto* declaration = static_cast<const css_attribute_tag*>(node);
            return !declaration->name.empty() || !FormatCssValue(declaration).empty();
        }
        default:
            return !(flags & (CSS_FORMAT_STRIP_COMMENTS | CSS_FORMAT_COMPRESS)) &&
                   static_cast<const css_comment_tag*>(node)->text.view().find_first_not_of(" \n\r\t*") !=
                       std::string_view::npos;
    }
}

void AppendBlock(const css_rule_tag* rule, CssTextOut& out, CssFormatContext& context,
                 const css_node_tag* previous, bool disabledAncestor);

// The index of the first child of rule from i on that writes text; the child count when none.
size_t NextWriting(const css_rule_tag* rule, size_t i, int32_t flags, const CssStandIn& standIn) {
    const size_t count = rule->children.size();
    while (i < count && !WritesText(standIn.Read(rule->children.begin()[i]), flags))
        ++i;
    return i;
}

// Writes rule's children from the one at i (one that writes text), at most budget of them;
// before is the child written last. Both move on to where the next call goes on.
void AppendItems(const css_rule_tag* rule, CssTextOut& out, CssFormatContext& context, bool childrenDisabled,
                 size_t& i, const css_node_tag*& before, size_t budget) {
    const int32_t flags = context.flags;
    const bool hasParent = rule->parent != nullptr;
    // The children, read once: writing changes no list.
    const css_node_tag* const* children = rule->children.begin();
    const size_t childCount = rule->children.size();
    const bool indentItems = (flags & CSS_FORMAT_INDENT_PROPERTIES) && !(flags & CSS_FORMAT_COMPRESS);
    for (size_t next; i < childCount && budget > 0; i = next, --budget) {
        const css_node_tag* child = context.standIn.Read(children[i]);
        next = NextWriting(rule, i + 1, flags, context.standIn);
        const css_node_tag* after = next < childCount ? context.standIn.Read(children[next]) : nullptr;
        if (child->type == CSS_NODE_RULE) {
            IndentScope scope(context, hasParent && indentItems);
            AppendBlock(static_cast<const css_rule_tag*>(child), out, context, before, childrenDisabled);
        } else if (child->type == CSS_NODE_DECLARATION) {
            IndentScope scope(context, indentItems);
            AppendDeclaration(static_cast<const css_attribute_tag*>(child), context, out, after,
                              childrenDisabled);
        } else {
            IndentScope scope(context, rule != context.root && indentItems);
            AppendComment(static_cast<const css_comment_tag*>(child), context, out, before, after,
                          childrenDisabled);
        }
        before = child;
    }
}

void AppendBlock(const css_rule_tag* rule, CssTextOut& out, CssFormatContext& context,
                 const css_node_tag* previous, bool disabledAncestor) {
    const int32_t flags = context.flags;
    const bool hasParent = rule->parent != nullptr;
    const bool insideMarkers = !rule->enabled || disabledAncestor;
    const CssString* items = rule->selectors.begin();
    const size_t itemCount = rule->selectors.size();
    const bool hasSelectors = itemCount > 1 || (itemCount == 1 && !items[0].empty());
    if (hasSelectors && (flags & CSS_FORMAT_EXTRA_LINE_BETWEEN_RULES) && IsRule(previous))
        out += context.newline;
    if (hasParent)
        out += context.indent;
    if (!rule->enabled)
        out += OpenMarker(disabledAncestor);
    // The children, read once: writing changes no list.
    const css_node_tag* const* children = rule->children.begin();
    const size_t childCount = rule->children.size();
    // The index of the first child from i on that writes text; childCount when none.
    auto writing = [&](size_t i) {
        while (i < childCount && !WritesText(context.standIn.Read(children[i]), flags))
            ++i;
        return i;
    };
    const size_t first = writing(0);
    bool statement = false;
    if (hasParent) {
        // The selectors, written in place.
        const size_t start = out.size();
        OpenState open;  // of the selector text so far
        for (size_t i = 0; i < itemCount; ++i) {
            // A new line only between whole selectors, never inside parentheses or a string
            // (so what stands between them leaves the open state as it is).
            if (i) {
                const bool newLine = (flags & CSS_FORMAT_SELECTOR_ON_NEW_LINE) && !*open.LineBreak(true);
                const size_t at = out.size();
                out += ',';
                out += newLine ? context.newline : context.space;
                if (newLine)
                    out += context.indent;
                // An empty last selector reads back only with something after its ','.
                if (out.size() == at + 1 && i + 1 == itemCount && items[i].empty())
                    out += ' ';
            }
            const size_t at = out.size();
            out += items[i];
            open.Feed(out.view(), at);
            // The line break that ended an open string.
            if (const char* lineBreak = open.LineBreak(false); *lineBreak) {
                const size_t end = out.size();
                out += lineBreak;
                open.Feed(out.view(), end);
            }
        }
        if (insideMarkers)
            MarkDisabledTextFrom(out, start);
        const std::string_view selectors = out.view(start);
        statement = first == childCount && !selectors.empty() && selectors[0] == '@';
        // A rule named like a custom property ("--a:b {") reads back as a rule only when its
        // block does not close on the line it opens.
        const bool customLike = selectors.size() >= 2 && selectors[0] == '-' && selectors[1] == '-';
        out += open.LineBreak(true);
        if (!statement) {
            if (flags & CSS_FORMAT_BLOCK_BEGIN_ON_NEW_LINE) {
                out += context.newline;
                out += context.indent;
            } else {
                out += context.space;
            }
            out += '{';
            if (customLike && context.newline.empty())
                out += '\n';
            else
                out += context.newline;
        }
    }
    size_t at = first;
    const css_node_tag* before = nullptr;
    AppendItems(rule, out, context, disabledAncestor || !rule->enabled, at, before, SIZE_MAX);
    if (hasParent) {
        if (statement) {
            out += ';';
        } else {
            out += context.indent;
            out += '}';
        }
    }
    if (!rule->enabled)
        out += CloseMarker(disabledAncestor);
    if (hasParent)
        out += context.ruleEnd;
}

}  // namespace

void InitCssFormatContext(CssFormatContext& context, int32_t flags, const css_node_tag* root) {
    context.indent.clear();
    context.flags = flags;
    context.root = root;
    context.standIn = CssStandIn();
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

void AppendCssDocument(const css_rule_tag* root, CssFormatContext& context, std::string& text) {
    CssTextOut out(text);
    AppendBlock(root, out, context, nullptr, HasDisabledAncestor(root));
}

CssDocumentWriter::CssDocumentWriter(const css_rule_tag* root, int32_t flags) : m_root(root) {
    InitCssFormatContext(m_context, flags, root);
    if (root)
        m_next = NextWriting(root, 0, flags, m_context.standIn);
}

bool CssDocumentWriter::Continue(size_t budget) {
    if (!m_root || m_done)
        return true;
    m_pieces.emplace_back();
    CssTextOut out(m_pieces.back());
    const bool disabledAncestor = HasDisabledAncestor(m_root);
    if (!std::exchange(m_started, true) && !m_root->enabled)
        out += OpenMarker(disabledAncestor);
    AppendItems(m_root, out, m_context, disabledAncestor || !m_root->enabled, m_next, m_before,
                std::max<size_t>(budget, 1));
    if (m_next < m_root->children.size())
        return false;
    m_done = true;
    if (!m_root->enabled)
        out += CloseMarker(disabledAncestor);
    return true;
}

void WriteCssBlock(const css_rule_tag* rule, std::vector<std::string>& pieces, CssFormatContext& context,
                   const css_node_tag* previous, const css_node_tag* next) {
    (void)next;
    pieces.push_back(TextOf(
        [&](CssTextOut& out) { AppendBlock(rule, out, context, previous, HasDisabledAncestor(rule)); }));
}

void WriteCssDeclaration(const css_attribute_tag* declaration, CssFormatContext& context,
                         std::vector<std::string>& pieces, const css_node_tag* next) {
    std::string text = TextOf([&](CssTextOut& out) {
        AppendDeclaration(declaration, context, out, next, HasDisabledAncestor(declaration));
    });
    if (!text.empty())
        pieces.push_back(std::move(text));
}

void WriteCssComment(const css_comment_tag* comment, CssFormatContext& context,
                     std::vector<std::string>& pieces, const css_node_tag* previous,
                     const css_node_tag* next) {
    std::string text = TextOf([&](CssTextOut& out) {
        AppendComment(comment, context, out, previous, next, HasDisabledAncestor(comment));
    });
    if (!text.empty())
        pieces.push_back(std::move(text));
}

void FormatCssNode(CssFormatContext* context, const css_node_tag* node, std::string& text) {
    CssFormatContext local;
    if (!context) {
        InitCssFormatContext(local, CSS_FORMAT_COMPRESS_HIGH, node);
        context = &local;
    }
    text.clear();
    CssTextOut out(text);
    switch (node->type) {
        case CSS_NODE_RULE:
            AppendBlock(static_cast<const css_rule_tag*>(node), out, *context, nullptr,
                        HasDisabledAncestor(node));
            break;
        case CSS_NODE_DECLARATION:
            AppendDeclaration(static_cast<const css_attribute_tag*>(node), *context, out, nullptr,
                              HasDisabledAncestor(node));
            break;
        default:
            AppendComment(static_cast<const css_comment_tag*>(node), *context, out, nullptr, nullptr,
                          HasDisabledAncestor(node));
            break;
    }
}

std::string FormatCssValueToken(const css_attribute_part_tag* token) {
    return TextOf([&](CssTextOut& out) { AppendCssValueToken(out, token); });
}

std::string FormatCssValue(const css_attribute_tag* declaration) {
    return TextOf([&](CssTextOut& out) { AppendCssValue(out, declaration); });
}

void WriteCssValue(const css_attribute_tag* declaration, CssTextSink& sink) {
    CssSinkOut out(sink);
    AppendCssValue(out, declaration);
}

std::string GetCssSelectorText(const css_rule_tag* rule) {
    std::string text = base::Join(rule->selectors.ToVector(), ", ");
    while (text.find("  ") != std::string::npos)
        base::ReplaceAll(text, "  ", " ");
    return text;
}
