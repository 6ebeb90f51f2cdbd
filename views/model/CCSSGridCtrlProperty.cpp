#include "views/model/CCSSGridCtrlProperty.h"

#include <algorithm>

#include "core/base/StringHelpers.h"
#include "css/CCSSParser.h"
#include "css/CssWriter.h"
#include "views/model/CCSSGridModel.h"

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

std::string RuleRowCaption(const css_rule_tag* rule) {
    std::string caption = GetCssSelectorText(rule);
    std::replace(caption.begin(), caption.end(), '\n', ' ');
    std::replace(caption.begin(), caption.end(), '\r', ' ');
    base::TrimRight(caption, " ");
    return caption;
}

std::string CommentLineCaption(const std::string& line) {
    std::string caption = line;
    base::ReplaceAll(caption, "\t", "    ");
    // Comment lines keep the CR of their CR LF ends.
    base::TrimRight(caption, " \r");
    return caption;
}

CCSSGridCtrlPropertyBase::CCSSGridCtrlPropertyBase(CCSSGridModel* grid, std::string caption, bool group)
    : m_grid(grid), m_name(std::move(caption)), m_group(group) {}

bool CCSSGridCtrlPropertyBase::IsPendingDelete() const {
    for (const CCSSGridCtrlPropertyBase* row = this; row; row = row->m_parent)
        if (row->m_pendingDelete)
            return true;
    return false;
}

void CCSSGridCtrlPropertyBase::OnUpdateValue(const std::string& editText) {
    std::string trimmed = editText;
    base::Trim(trimmed);
    if (trimmed != FormatProperty())
        m_grid->RecordTextEdit(this);
    if (editText != m_value) {
        m_value = editText;
        m_grid->OnPropertyChanged(this);
    }
}

CCSSGridCtrlPropertyBaseEditGroup::CCSSGridCtrlPropertyBaseEditGroup(CCSSGridModel* grid,
                                                                     const std::string& caption)
    : CCSSGridCtrlPropertyBase(grid, caption, true) {
    m_value = caption;
    m_originalValue = caption;
}

// ---- comments ----

CCSSGridCtrlPropertyComment::CCSSGridCtrlPropertyComment(CCSSGridModel* grid, const std::string& caption,
                                                         css_node_tag* comment)
    : CCSSGridCtrlPropertyBaseEditGroup(grid, caption), m_pNode(comment) {}

std::string CCSSGridCtrlPropertyComment::FormatProperty() const {
    return static_cast<const css_comment_tag*>(m_pNode)->text;
}

void CCSSGridCtrlPropertyComment::CommitToDocument() {
    auto* comment = static_cast<css_comment_tag*>(m_pNode);
    comment->text = CssCommentText(m_value);
    m_value.clear();
    m_grid->FitCommentLines(this);
}

CCSSGridCtrlPropertySubComment::CCSSGridCtrlPropertySubComment(CCSSGridModel* grid,
                                                               const std::string& caption,
                                                               css_node_tag* comment, int line)
    : CCSSGridCtrlPropertyComment(grid, caption, comment), m_nLine(line) {}

void CCSSGridCtrlPropertySubComment::OnUpdateValue(const std::string& editText) {
    // The change is recorded on the comment row: the line is no node of its own.
    if (editText != m_value) {
        m_grid->RecordTextEdit(this);
        m_value = editText;
        m_grid->OnPropertyChanged(this);
    }
}

void CCSSGridCtrlPropertySubComment::CommitToDocument() {
    auto* comment = static_cast<css_comment_tag*>(m_pNode);
    std::vector<std::string> lines = SplitCommentLines(comment->text);
    // A line the comment no longer has is added at its end rather than written past it.
    if (m_nLine < 0)
        return;
    if (static_cast<size_t>(m_nLine) >= lines.size())
        lines.resize(m_nLine + 1);
    lines[m_nLine] = CssCommentText(m_value);
    comment->text = base::Join(lines, "\n");
    m_name = CommentLineCaption(lines[m_nLine]);
    if (auto* owner = dynamic_cast<CCSSGridCtrlPropertyComment*>(m_parent))
        m_grid->FitCommentLines(owner);
}

// ---- rules ----

CCSSGridCtrlPropertyStyle::CCSSGridCtrlPropertyStyle(CCSSGridModel* grid, const std::string& caption,
                                                     css_node_tag* rule)
    : CCSSGridCtrlPropertyBaseEditGroup(grid, caption), m_pNode(rule) {}

bool CCSSGridCtrlPropertyStyle::IsAtRule() const {
    const auto* rule = static_cast<const css_rule_tag*>(m_pNode);
    return !rule->selectors.empty() && !rule->selectors[0].empty() && rule->selectors[0][0] == '@';
}

void CCSSGridCtrlPropertyStyle::OnUpdateValue(const std::string& editText) {
    std::string trimmed = editText;
    base::Trim(trimmed);
    if (trimmed != FormatProperty())
        m_grid->RecordSelectorEdit(this);
    if (editText != m_value) {
        m_value = editText;
        m_grid->OnPropertyChanged(this);
    }
}

void CCSSGridCtrlPropertyStyle::CommitToDocument() {
    // The pages drop the rule under its old selectors and show it under the new ones.
    auto* rule = static_cast<css_rule_tag*>(m_pNode);
    m_grid->WithdrawTree(rule);
    m_name = m_value;
    SetCssRuleSelectors(rule, m_value + "\n");
    m_grid->FitPlaceholder(this);
    m_grid->PreviewTree(rule);
}

// ---- declarations ----

CCSSGridCtrlPropertyValue::CCSSGridCtrlPropertyValue(css_node_tag* declaration, CCSSGridModel* grid,
                                                     const std::string& name)
    : CCSSGridCtrlPropertyBase(grid, name, false), m_pDeclaration(declaration) {
    m_value = FormatCssValue(static_cast<const css_attribute_tag*>(declaration));
    m_originalValue = m_value;
}

std::vector<int> CCSSGridCtrlPropertyValue::GetEscapeChars() const {
    if (m_nEditPart == kName)
        return {' ', '\t', ':', ';'};
    if (m_nEditPart == kValue)
        return {';'};
    return {};
}

void CCSSGridCtrlPropertyValue::CommitToDocument() {
    auto* declaration = static_cast<css_attribute_tag*>(m_pDeclaration);
    std::string text = m_value;
    base::Trim(text);
    if (m_nEditPart == kName) {
        declaration->name = text;
        m_name = m_value;
        // The row goes back to showing the value (not the name it was edited with).
        m_value = FormatCssValue(declaration);
        m_originalValue = m_value;
    } else if (m_nEditPart == kValue) {
        const CCSSParser* document = m_grid->GetDocument();
        SetCssDeclarationValue(text, declaration, document ? document->colors : nullptr);
        m_value = FormatCssValue(declaration);
        m_originalValue = m_value;
    } else {
        return;
    }
    // The committed state goes to the pages at once, so none keeps the last typed preview.
    m_grid->PreviewNode(declaration);
}

void CCSSGridCtrlPropertyValue::OnEndEdit() {
    // Whatever part was edited, the row shows the value again.
    m_nEditPart = kNone;
    m_value = FormatCssValue(static_cast<const css_attribute_tag*>(m_pDeclaration));
    m_originalValue = m_value;
}
