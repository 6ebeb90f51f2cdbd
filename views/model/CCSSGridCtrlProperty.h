// The rows of the property grid: one per rule, declaration, comment and further comment line,
// and the "Add Property" / "Add Rule" placeholders. A row refers to the node it shows and reads
// its caption and value from it; it keeps only its place in the tree and how it is shown. Nodes
// belong to the document; a row never frees its node and knows nothing of the grid.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "css/CssNodes.h"

enum class GridRowKind { Rule, Declaration, Comment, SubComment, AddProperty, AddRule };

class CCSSGridCtrlPropertyBase {
public:
    using RowList = std::vector<std::unique_ptr<CCSSGridCtrlPropertyBase>>;

    explicit CCSSGridCtrlPropertyBase(css_node_tag* node);
    virtual ~CCSSGridCtrlPropertyBase() = default;
    CCSSGridCtrlPropertyBase(const CCSSGridCtrlPropertyBase&) = delete;
    CCSSGridCtrlPropertyBase& operator=(const CCSSGridCtrlPropertyBase&) = delete;

    virtual GridRowKind Kind() const = 0;
    // The caption, read from the node.
    virtual std::string GetName() const = 0;
    // What the value column shows: a declaration's value; other rows show their caption.
    virtual std::string GetValue() const { return GetName(); }
    // The text the in-place editor starts with.
    virtual std::string FormatProperty() const { return GetName(); }
    // Characters that end the in-place edit of this row.
    virtual std::vector<int> GetEscapeChars() const { return {}; }
    virtual bool HasSubItems() const { return m_subRows && !m_subRows->empty(); }

    // The node shown; null for placeholders.
    css_node_tag* GetCssNode() const { return m_node; }
    bool IsPlaceholder() const {
        return Kind() == GridRowKind::AddProperty || Kind() == GridRowKind::AddRule;
    }

    CCSSGridCtrlPropertyBase* GetParent() const { return m_parent; }
    const RowList& GetSubRows() const { return m_subRows ? *m_subRows : NoRows(); }
    size_t GetSubItemsCount() const { return m_subRows ? m_subRows->size() : 0; }
    CCSSGridCtrlPropertyBase* GetSubItem(size_t i) const { return (*m_subRows)[i].get(); }

    // The node's own flag; placeholders are enabled.
    bool IsEnabled() const { return !m_node || m_node->enabled != 0; }
    bool IsVisible() const { return m_visible; }
    void Show(bool visible) { m_visible = visible; }
    bool IsExpanded() const { return m_expanded; }
    void Expand(bool expanded) { m_expanded = expanded; }
    bool IsModified() const { return m_modified; }
    bool IsGroup() const { return Kind() != GridRowKind::Declaration; }
    bool IsAllowEdit() const { return m_allowEdit; }
    // The row, or a row above it, left the grid and waits for its destruction: its node is gone.
    bool IsPendingDelete() const;

    // Writes the edited caption or value into the node: a rule's selectors, a declaration's
    // name or value (part, CCSSGridCtrlPropertyValue::EditPart; trimmed, the value tokenised
    // with colours), a comment's whole text or one line of it. False when nothing was written (a
    // placeholder, no part, a line the comment has no place for).
    bool CommitToDocument(const std::string& text, int part = 0, const CssColorList* colours = nullptr);

protected:
    friend class GridRowTree;

    css_node_tag* m_node;
    CCSSGridCtrlPropertyBase* m_parent = nullptr;
    // The sub-rows' list, made with the first of them: most rows (declarations) never have any.
    RowList& SubRows() {
        if (!m_subRows)
            m_subRows = std::make_unique<RowList>();
        return *m_subRows;
    }
    static const RowList& NoRows();

    std::unique_ptr<RowList> m_subRows;
    bool m_pendingDelete : 1;
    bool m_allowEdit : 1;
    bool m_visible : 1;
    bool m_expanded : 1;
    bool m_modified : 1;
};

// A row whose caption is its text and is edited in place.
class CCSSGridCtrlPropertyBaseEditGroup : public CCSSGridCtrlPropertyBase {
public:
    using CCSSGridCtrlPropertyBase::CCSSGridCtrlPropertyBase;
    bool m_bInSelection = false;  // the selected row lies in this row or below it
};

// The first line of a comment; its sub-rows show the further lines.
class CCSSGridCtrlPropertyComment : public CCSSGridCtrlPropertyBaseEditGroup {
public:
    explicit CCSSGridCtrlPropertyComment(css_node_tag* comment)
        : CCSSGridCtrlPropertyBaseEditGroup(comment) {}
    GridRowKind Kind() const override { return GridRowKind::Comment; }
    std::string GetName() const override;
    // The whole comment text, so that a multi-line edit starts with every line.
    std::string FormatProperty() const override;
};

// One further line of a comment; the line is 1 for the second line.
class CCSSGridCtrlPropertySubComment : public CCSSGridCtrlPropertyComment {
public:
    CCSSGridCtrlPropertySubComment(css_node_tag* comment, int line)
        : CCSSGridCtrlPropertyComment(comment), m_nLine(line) {}
    GridRowKind Kind() const override { return GridRowKind::SubComment; }
    std::string GetName() const override;
    std::string FormatProperty() const override { return GetName(); }
    bool HasSubItems() const override { return false; }
    int GetLine() const { return m_nLine; }
    void SetLine(int line) { m_nLine = line; }

private:
    int m_nLine;
};

// A rule; its sub-rows are its children and one placeholder.
class CCSSGridCtrlPropertyStyle : public CCSSGridCtrlPropertyBaseEditGroup {
public:
    explicit CCSSGridCtrlPropertyStyle(css_node_tag* rule) : CCSSGridCtrlPropertyBaseEditGroup(rule) {}
    GridRowKind Kind() const override { return GridRowKind::Rule; }
    std::string GetName() const override;
    std::vector<int> GetEscapeChars() const override { return {'{', '\t', ';'}; }
    // The rule's first selector begins with '@' and it has a block: it holds rules, not
    // declarations.
    bool IsAtRule() const;
    // A '@' statement such as «@import url(a.css)»: it holds nothing and has no placeholder.
    bool IsStatement() const { return IsCssStatementRule(m_node); }
};

// Base of the two placeholders.
class CCSSGridCtrlPropertyAddNewPlacment : public CCSSGridCtrlPropertyBaseEditGroup {
public:
    CCSSGridCtrlPropertyAddNewPlacment() : CCSSGridCtrlPropertyBaseEditGroup(nullptr) {}
    bool HasSubItems() const override { return false; }
};

class CCSSGridCtrlPropertyAddProperty : public CCSSGridCtrlPropertyAddNewPlacment {
public:
    GridRowKind Kind() const override { return GridRowKind::AddProperty; }
    std::string GetName() const override { return "Add Property"; }
};

class CCSSGridCtrlPropertyAddRule : public CCSSGridCtrlPropertyAddNewPlacment {
public:
    GridRowKind Kind() const override { return GridRowKind::AddRule; }
    std::string GetName() const override { return "Add Rule"; }
};

// A declaration: the caption is the property name, the value its formatted value.
class CCSSGridCtrlPropertyValue : public CCSSGridCtrlPropertyBase {
public:
    enum EditPart { kNone = 0, kName = 1, kValue = 2 };

    explicit CCSSGridCtrlPropertyValue(css_node_tag* declaration) : CCSSGridCtrlPropertyBase(declaration) {}
    GridRowKind Kind() const override { return GridRowKind::Declaration; }
    std::string GetName() const override;
    std::string GetValue() const override;
    // The part being edited: the name, else the value.
    std::string FormatProperty() const override;
    std::vector<int> GetEscapeChars() const override;
    bool HasSubItems() const override { return false; }

    // Which part the in-place edit works on, kNone between edits.
    int GetEditPart() const { return m_nEditPart; }
    void SetEditPart(int part) { m_nEditPart = part; }

private:
    int m_nEditPart = kNone;
};

// Comment text split at "\n", every line kept (empty ones too).
std::vector<std::string> SplitCommentLines(const std::string& text);
// A rule's caption: its selectors joined by ", ", line breaks as blanks, no trailing blanks.
std::string RuleRowCaption(const css_rule_tag* rule);
// A comment line as a caption: each TAB four blanks, trailing blanks removed.
std::string CommentLineCaption(const std::string& line);
