/*
 * Gives each grid row its caption and writes edited text back into the parsed CSS node the row
 * points at. GetName and FormatProperty read the node's current text on every call, so captions
 * follow the document. CommitToDocument chooses what to write by the row's kind and, for
 * declarations, by the part being edited. A comment shows as one row per line, so helpers split
 * comment text on '\n' and tidy each line for display.
 */
#include "views/model/CCSSGridCtrlProperty.h"

#include <algorithm>

#include "core/base/StringHelpers.h"
#include "css/CCSSParser.h"
#include "css/CssWriter.h"

// Splits on '\n' only, so CRs stay in the lines; empty text gives one empty line, and "a\n" gives
// "a" and "".
std::vector<std::string> SplitCommentLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return lines;
        start = end + 1;
    }
}

// Line breaks become spaces and trailing spaces go, so a selector "a,\nb " shows as "a, b".
std::string RuleRowCaption(const css_rule_tag* rule) {
    std::string caption = GetCssSelectorText(rule);
    std::replace(caption.begin(), caption.end(), '\n', ' ');
    std::replace(caption.begin(), caption.end(), '\r', ' ');
    base::TrimRight(caption, " ");
    return caption;
}

std::string CommentLineCaption(const std::string& line) {
    std::string caption = line;
    // Each tab becomes four spaces before trailing blanks are trimmed.
    base::ReplaceAll(caption, "\t", "    ");
    // Comment lines keep the CR of their CR LF ends.
    base::TrimRight(caption, " \r");
    return caption;
}

namespace {

// Line number line of a comment's text (0 the first); empty past its last line.
std::string CommentLine(const css_node_tag* node, int line) {
    const std::string_view text = static_cast<const css_comment_tag*>(node)->text;
    size_t start = 0;
    for (int i = 0; i < line; ++i) {
        const size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            return "";
        start = end + 1;
    }
    const size_t end = text.find('\n', start);
    return std::string(
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

}  // namespace

CCSSGridCtrlPropertyBase::CCSSGridCtrlPropertyBase(css_node_tag* node)
    : m_node(node),
      m_pendingDelete(false),
      m_allowEdit(true),
      m_visible(true),
      m_expanded(true),
      m_modified(false) {}

const CCSSGridCtrlPropertyBase::RowList& CCSSGridCtrlPropertyBase::NoRows() {
    static const RowList none;
    return none;
}

// Walks up the parent chain, so rows under a rule marked for deletion count as pending too.
bool CCSSGridCtrlPropertyBase::IsPendingDelete() const {
    for (const CCSSGridCtrlPropertyBase* row = this; row; row = row->m_parent)
        if (row->m_pendingDelete)
            return true;
    return false;
}

bool CCSSGridCtrlPropertyBase::CommitToDocument(const std::string& text, int part,
                                                const CssColorList* colours) {
    // False means nothing was written: a negative comment line, a declaration part other than name
    // or value, or any other row kind.
    switch (Kind()) {
        case GridRowKind::Rule:
            SetCssRuleSelectors(static_cast<css_rule_tag*>(m_node), text);
            return true;
        case GridRowKind::Comment:
            static_cast<css_comment_tag*>(m_node)->text = CssCommentText(text);
            return true;
        case GridRowKind::SubComment: {
            auto* comment = static_cast<css_comment_tag*>(m_node);
            const int line = static_cast<const CCSSGridCtrlPropertySubComment*>(this)->GetLine();
            // A line the comment no longer has is added at its end rather than written past it.
            if (line < 0)
                return false;
            std::vector<std::string> lines = SplitCommentLines(comment->text);
            if (static_cast<size_t>(line) >= lines.size())
                lines.resize(line + 1);
            lines[line] = CssCommentText(text);
            comment->text = base::Join(lines, "\n");
            return true;
        }
        case GridRowKind::Declaration: {
            auto* declaration = static_cast<css_attribute_tag*>(m_node);
            std::string trimmed = text;
            // Both ends are trimmed before the text goes into the name or through
            // SetCssDeclarationValue with the colour table.
            base::Trim(trimmed);
            if (part == CCSSGridCtrlPropertyValue::kName)
                declaration->name = trimmed;
            else if (part == CCSSGridCtrlPropertyValue::kValue)
                SetCssDeclarationValue(trimmed, declaration, colours);
            else
                return false;
            return true;
        }
        default:
            return false;
    }
}

// ---- comments ----

std::string CCSSGridCtrlPropertyComment::GetName() const {
    // A comment's own row is captioned by its first line.
    return CommentLineCaption(CommentLine(m_node, 0));
}

std::string CCSSGridCtrlPropertyComment::FormatProperty() const {
    return static_cast<const css_comment_tag*>(m_node)->text;
}

std::string CCSSGridCtrlPropertySubComment::GetName() const {
    // A negative line number gives an empty caption rather than reading the comment.
    return m_nLine < 0 ? std::string() : CommentLineCaption(CommentLine(m_node, m_nLine));
}

// ---- rules ----

std::string CCSSGridCtrlPropertyStyle::GetName() const {
    return RuleRowCaption(static_cast<const css_rule_tag*>(m_node));
}

bool CCSSGridCtrlPropertyStyle::IsAtRule() const {
    const auto* rule = static_cast<const css_rule_tag*>(m_node);
    // Needs a non-empty first selector starting with '@' and that IsStatement() is false.
    return !rule->selectors.empty() && !rule->selectors[0].empty() && rule->selectors[0][0] == '@' &&
           !IsStatement();
}

// ---- declarations ----

std::string CCSSGridCtrlPropertyValue::GetName() const {
    return static_cast<const css_attribute_tag*>(m_node)->name;
}

std::string CCSSGridCtrlPropertyValue::GetValue() const {
    return FormatCssValue(static_cast<const css_attribute_tag*>(m_node));
}

std::string CCSSGridCtrlPropertyValue::FormatProperty() const {
    return m_nEditPart == kName ? GetName() : GetValue();
}

std::vector<int> CCSSGridCtrlPropertyValue::GetEscapeChars() const {
    // The name part stops at space, tab, ':' or ';', the value part only at ';', and any other
    // part has no such keys.
    if (m_nEditPart == kName)
        return {' ', '\t', ':', ';'};
    if (m_nEditPart == kValue)
        return {';'};
    return {};
}
