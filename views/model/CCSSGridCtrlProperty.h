// The rows of the property grid: one per rule, declaration, comment and further comment line,
// and the "Add Property" / "Add Rule" placeholders. A row holds what the window shows (caption,
// value, flags, sub-rows) and writes an edited caption back into its node. Nodes belong to the
// document; a row never frees its node.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "css/CssNodes.h"

class CCSSGridModel;

enum class GridRowKind { Rule, Declaration, Comment, SubComment, AddProperty, AddRule };

class CCSSGridCtrlPropertyBase {
public:
    using RowList = std::vector<std::unique_ptr<CCSSGridCtrlPropertyBase>>;

    CCSSGridCtrlPropertyBase(CCSSGridModel* grid, std::string caption, bool group);
    virtual ~CCSSGridCtrlPropertyBase() = default;
    CCSSGridCtrlPropertyBase(const CCSSGridCtrlPropertyBase&) = delete;
    CCSSGridCtrlPropertyBase& operator=(const CCSSGridCtrlPropertyBase&) = delete;

    virtual GridRowKind Kind() const = 0;
    // Writes the row's edited value back into its node.
    virtual void CommitToDocument() = 0;
    // The node shown; null for placeholders.
    virtual css_node_tag* GetCssNode() const = 0;
    // Characters that end the in-place edit of this row.
    virtual std::vector<int> GetEscapeChars() const { return {}; }
    virtual bool HasSubItems() const { return !m_subRows.empty(); }
    // The text the in-place editor starts with.
    virtual std::string FormatProperty() const { return m_value; }
    // The end of an in-place edit that takes its text: records the change, stores the text and
    // lets the grid commit it when it changed.
    virtual void OnUpdateValue(const std::string& editText);
    virtual void OnEndEdit() {}

    bool IsPlaceholder() const {
        return Kind() == GridRowKind::AddProperty || Kind() == GridRowKind::AddRule;
    }

    const std::string& GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    const std::string& GetValue() const { return m_value; }
    void SetValue(const std::string& value) { m_value = value; }
    const std::string& GetOriginalValue() const { return m_originalValue; }
    void SetOriginalValue(const std::string& value) { m_originalValue = value; }

    CCSSGridCtrlPropertyBase* GetParent() const { return m_parent; }
    const RowList& GetSubRows() const { return m_subRows; }
    size_t GetSubItemsCount() const { return m_subRows.size(); }
    CCSSGridCtrlPropertyBase* GetSubItem(size_t i) const { return m_subRows[i].get(); }

    bool IsEnabled() const { return m_enabled; }
    void Enable(bool enabled) { m_enabled = enabled; }
    bool IsVisible() const { return m_visible; }
    void Show(bool visible) { m_visible = visible; }
    bool IsExpanded() const { return m_expanded; }
    void Expand(bool expanded) { m_expanded = expanded; }
    bool IsModified() const { return m_modified; }
    bool IsGroup() const { return m_group; }
    bool IsAllowEdit() const { return m_allowEdit; }
    // The row, or a row above it, left the grid and waits for its destruction: its node is gone.
    bool IsPendingDelete() const;
    CCSSGridModel* GetGrid() const { return m_grid; }

protected:
    friend class CCSSGridModel;

    CCSSGridModel* m_grid;
    bool m_pendingDelete = false;
    std::string m_name;           // the caption
    std::string m_value;          // what the in-place editor edits
    std::string m_originalValue;  // the value a change is told from
    bool m_group;
    bool m_allowEdit = true;
    bool m_enabled = true;
    bool m_visible = true;
    bool m_expanded = true;
    bool m_modified = false;
    CCSSGridCtrlPropertyBase* m_parent = nullptr;
    RowList m_subRows;
};

// A row whose caption is its text and is edited in place.
class CCSSGridCtrlPropertyBaseEditGroup : public CCSSGridCtrlPropertyBase {
public:
    CCSSGridCtrlPropertyBaseEditGroup(CCSSGridModel* grid, const std::string& caption);
    bool m_bInSelection = false;  // the selected row lies in this row or below it
};

// The first line of a comment; its sub-rows show the further lines.
class CCSSGridCtrlPropertyComment : public CCSSGridCtrlPropertyBaseEditGroup {
public:
    CCSSGridCtrlPropertyComment(CCSSGridModel* grid, const std::string& caption, css_node_tag* comment);
    GridRowKind Kind() const override { return GridRowKind::Comment; }
    void CommitToDocument() override;
    css_node_tag* GetCssNode() const override { return m_pNode; }
    // The whole comment text, so that a multi-line edit starts with every line.
    std::string FormatProperty() const override;

protected:
    friend class CCSSGridModel;
    css_node_tag* m_pNode;
};

// One further line of a comment; m_nLine is 1 for the second line.
class CCSSGridCtrlPropertySubComment : public CCSSGridCtrlPropertyComment {
public:
    CCSSGridCtrlPropertySubComment(CCSSGridModel* grid, const std::string& caption, css_node_tag* comment,
                                   int line);
    GridRowKind Kind() const override { return GridRowKind::SubComment; }
    void CommitToDocument() override;
    std::string FormatProperty() const override { return m_value; }
    bool HasSubItems() const override { return false; }
    void OnUpdateValue(const std::string& editText) override;
    int GetLine() const { return m_nLine; }

private:
    friend class CCSSGridModel;
    int m_nLine;
};

// A rule; its sub-rows are its children and one placeholder.
class CCSSGridCtrlPropertyStyle : public CCSSGridCtrlPropertyBaseEditGroup {
public:
    CCSSGridCtrlPropertyStyle(CCSSGridModel* grid, const std::string& caption, css_node_tag* rule);
    GridRowKind Kind() const override { return GridRowKind::Rule; }
    void CommitToDocument() override;
    css_node_tag* GetCssNode() const override { return m_pNode; }
    std::vector<int> GetEscapeChars() const override { return {'{', '\t', ';'}; }
    void OnUpdateValue(const std::string& editText) override;
    // The rule's first selector begins with '@': it holds rules, not declarations.
    bool IsAtRule() const;

private:
    css_node_tag* m_pNode;
};

// Base of the two placeholders.
class CCSSGridCtrlPropertyAddNewPlacment : public CCSSGridCtrlPropertyBaseEditGroup {
public:
    using CCSSGridCtrlPropertyBaseEditGroup::CCSSGridCtrlPropertyBaseEditGroup;
    void CommitToDocument() override {}
    css_node_tag* GetCssNode() const override { return nullptr; }
    bool HasSubItems() const override { return false; }
};

class CCSSGridCtrlPropertyAddProperty : public CCSSGridCtrlPropertyAddNewPlacment {
public:
    explicit CCSSGridCtrlPropertyAddProperty(CCSSGridModel* grid)
        : CCSSGridCtrlPropertyAddNewPlacment(grid, "Add Property") {}
    GridRowKind Kind() const override { return GridRowKind::AddProperty; }
};

class CCSSGridCtrlPropertyAddRule : public CCSSGridCtrlPropertyAddNewPlacment {
public:
    explicit CCSSGridCtrlPropertyAddRule(CCSSGridModel* grid)
        : CCSSGridCtrlPropertyAddNewPlacment(grid, "Add Rule") {}
    GridRowKind Kind() const override { return GridRowKind::AddRule; }
};

// A declaration: the caption is the property name, the value its formatted value.
class CCSSGridCtrlPropertyValue : public CCSSGridCtrlPropertyBase {
public:
    enum EditPart { kNone = 0, kName = 1, kValue = 2 };

    CCSSGridCtrlPropertyValue(css_node_tag* declaration, CCSSGridModel* grid, const std::string& name);
    GridRowKind Kind() const override { return GridRowKind::Declaration; }
    void CommitToDocument() override;
    css_node_tag* GetCssNode() const override { return m_pDeclaration; }
    std::vector<int> GetEscapeChars() const override;
    bool HasSubItems() const override { return false; }
    void OnEndEdit() override;

    int GetEditPart() const { return m_nEditPart; }
    void SetEditPart(int part) { m_nEditPart = part; }

private:
    css_node_tag* m_pDeclaration;
    int m_nEditPart = kNone;
};

// Comment text split at "\n", every line kept (empty ones too).
std::vector<std::string> SplitCommentLines(const std::string& text);
// A rule's caption: its selectors joined by ", ", line breaks as blanks, no trailing blanks.
std::string RuleRowCaption(const css_rule_tag* rule);
// A comment line as a caption: each TAB four blanks, trailing blanks removed.
std::string CommentLineCaption(const std::string& line);
