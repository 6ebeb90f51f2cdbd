// The grid's editing operations: inserting CSS text, new rows, delete, cut, copy, paste, moves
// and the live preview of the declaration being typed.
#include <algorithm>
#include <cctype>
#include <functional>
#include <vector>

#include "core/base/StringHelpers.h"
#include "css/CCSSParser.h"
#include "css/CssWriter.h"
#include "views/model/CCSSGridModel.h"

namespace {

// The first of chars in text from pos on, or 0 when none is there.
char FirstOf(const std::string& text, const char* chars, size_t pos, size_t* at = nullptr) {
    const size_t found = text.find_first_of(chars, pos);
    if (at)
        *at = found;
    return found == std::string::npos ? '\0' : text[found];
}

bool IsRuleText(const std::string& text) {
    size_t at = 0;
    return FirstOf(text, "{;:}", 0, &at) == '{' && FirstOf(text, "{;}", at + 1) == ';';
}

bool IsDeclarationText(const std::string& text) {
    size_t at = 0;
    if (FirstOf(text, ":;}<>", 0, &at) != ':')
        return false;
    const char next = FirstOf(text, "{;}", at + 1);
    return next == ';' || next == '\0';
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

// Parses text as document reads it, into the document's own arena (a parser of its own would
// keep a whole arena chunk alive for each small insert): the top-level nodes, or with inRule the
// children of the first rule, detached.
std::vector<GridNodeSnapshot> ParseDetached(CCSSParser& document, const std::string& text, bool inRule) {
    css_rule_tag holder;
    document.ParseInto(text, &holder);
    css_rule_tag* parent = &holder;
    if (inRule) {
        auto rule = std::find_if(holder.children.begin(), holder.children.end(),
                                 [](const css_node_tag* node) { return node->type == CSS_NODE_RULE; });
        parent = rule != holder.children.end() ? static_cast<css_rule_tag*>(*rule) : nullptr;
    }
    std::vector<GridNodeSnapshot> nodes = TakeChildren(parent);
    for (css_node_tag* left : holder.children)
        FreeCssNode(left);
    holder.children.clear();
    return nodes;
}

// The node written as it stands on its own: a node inside a disabled rule would otherwise be
// written in the escaped form it takes inside that rule's comment, and read back as other text.
std::string FormatStandalone(CssFormatContext* context, const css_node_tag* node) {
    std::vector<std::pair<css_node_tag*, int32_t>> ancestors;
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

// Whether name (a rule's first selector) is the at-rule at, as in «@import url(a.css)»: its
// keyword in any case, then no further character of a name.
bool IsAtRuleNamed(std::string_view name, std::string_view at) {
    if (name.size() < at.size())
        return false;
    for (size_t i = 0; i < at.size(); ++i) {
        const char c = name[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != at[i])
            return false;
    }
    if (name.size() == at.size())
        return true;
    const unsigned char next = static_cast<unsigned char>(name[at.size()]);
    return !std::isalnum(next) && next != '-' && next != '_' && next != '\\' && next < 0x80;
}

// A statement that must stand before the sheet's rules.
bool IsLeadingStatement(const css_node_tag* node) {
    if (!IsCssStatementRule(node))
        return false;
    const std::string_view name = static_cast<const css_rule_tag*>(node)->selectors[0].view();
    for (const char* at : {"@charset", "@import", "@namespace", "@layer"})
        if (IsAtRuleNamed(name, at))
            return true;
    return false;
}

// Whether text is one or more whole comments with nothing but blanks around them.
bool IsOnlyComments(const std::string& text) {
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

css_rule_tag* CCSSGridModel::HolderOf(const Row* parent) const {
    if (parent && (parent->Kind() != GridRowKind::Rule || IsCssStatementRule(parent->GetCssNode())))
        return nullptr;
    return NodeOf(parent);
}

int CCSSGridModel::FirstRulePlace() const {
    if (!m_pDocument || !m_pDocument->root)
        return 0;
    const CssNodeList& nodes = m_pDocument->root->children;
    int place = 0;
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (IsLeadingStatement(nodes[i]))
            place = static_cast<int>(i) + 1;
        else if (nodes[i]->type != CSS_NODE_COMMENT)
            break;
    }
    return place;
}

int CCSSGridModel::RulePlace(const Row* parent, int position, int32_t nodeType) const {
    if (parent || nodeType == CSS_NODE_COMMENT)
        return position;
    return std::max(position, FirstRulePlace());
}

void CCSSGridModel::PreviewNode(const css_node_tag* node) {
    if (m_preview && m_session)
        m_preview->PreviewCss(m_session, m_strFilePath, node);
}

void CCSSGridModel::PreviewTree(const css_node_tag* node) {
    if (node)
        PreviewTrees({node});
}

void CCSSGridModel::PreviewTrees(const std::vector<const css_node_tag*>& tops) {
    if (tops.empty() || !m_preview || !m_session)
        return;
    // One call for the whole tree: the document is read once for all its rules.
    std::vector<const css_node_tag*> nodes;
    std::function<void(const css_node_tag*)> gather = [&](const css_node_tag* item) {
        nodes.push_back(item);
        if (item->type == CSS_NODE_RULE)
            for (const css_node_tag* child : CssChildrenOf(item))
                if (child->type == CSS_NODE_RULE)
                    gather(child);
    };
    for (const css_node_tag* top : tops)
        gather(top);
    m_preview->PreviewCssRules(m_session, m_strFilePath, nodes);
}

void CCSSGridModel::WithdrawTree(css_node_tag* node) {
    if (!node || !m_preview || !m_session)
        return;
    // Each removal says where its rule stands among the rules the pages still hold: the rules
    // inside go first, and a rule withdrawn counts as switched off until the whole tree is out.
    std::vector<css_node_tag*> withdrawn;
    std::function<void(css_node_tag*)> withdraw = [&](css_node_tag* item) {
        if (item->type == CSS_NODE_RULE)
            for (css_node_tag* child : CssChildrenOf(item))
                if (child->type == CSS_NODE_RULE)
                    withdraw(child);
        m_preview->CssRemove(m_session, m_strFilePath, item);
        if (item->type == CSS_NODE_RULE && item->enabled) {
            item->enabled = 0;
            withdrawn.push_back(item);
        }
    };
    withdraw(node);
    for (css_node_tag* item : withdrawn)
        item->enabled = 1;
}

// ---- parsing ----

std::vector<GridNodeSnapshot> CCSSGridModel::ParseRules(const std::string& text) const {
    std::vector<GridNodeSnapshot> nodes = ParseDetached(*m_pDocument, text, false);
    if (nodes.empty())
        nodes.emplace_back(new css_rule_tag);
    return nodes;
}

std::vector<GridNodeSnapshot> CCSSGridModel::ParseDeclarations(const std::string& text) const {
    std::vector<GridNodeSnapshot> nodes = ParseDetached(*m_pDocument, "none{" + text + "}", true);
    if (nodes.empty())
        nodes.emplace_back(new css_attribute_tag);
    return nodes;
}

std::vector<GridNodeSnapshot> CCSSGridModel::ParseComments(const std::string& text) const {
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
    std::vector<GridNodeSnapshot> nodes = ParseDetached(*m_pDocument, wrapped, false);
    if (nodes.empty())
        nodes.emplace_back(new css_comment_tag);
    return nodes;
}

// ---- inserting text ----

void CCSSGridModel::InsertNodes(Row* parent, int position, std::vector<GridNodeSnapshot> nodes,
                                bool preview) {
    if (!HolderOf(parent) || nodes.empty())
        return;
    // Rules go below the statements the sheet begins with; comments may stand anywhere.
    const bool onlyComments = std::all_of(nodes.begin(), nodes.end(), [](const GridNodeSnapshot& node) {
        return node->type == CSS_NODE_COMMENT;
    });
    position = RulePlace(parent, position, onlyComments ? CSS_NODE_COMMENT : CSS_NODE_RULE);
    RunCommand(std::make_unique<GridInsertCommand>(PlaceIn(parent, position), std::move(nodes), preview));
}

void CCSSGridModel::InsertCssText(int position, const std::string& text, Row* parent) {
    if (!HasDocument() || !EndEditFor(parent))
        return;
    Row* target = nullptr;
    for (Row* row = Acting(parent); row; row = row->GetParent()) {
        if (row->Kind() == GridRowKind::Rule && static_cast<CCSSGridCtrlPropertyStyle*>(row)->IsAtRule()) {
            target = row;
            break;
        }
        position = GetRowIndex(row);
    }
    InsertNodes(target, position, ParseRules(text), true);
}

void CCSSGridModel::InsertDeclarations(Row* ruleRow, const std::string& text, int position) {
    if (!HasDocument() || !ruleRow || !HolderOf(ruleRow) || !ruleRow->GetCssNode() || !EndEditFor(ruleRow))
        return;
    InsertNodes(ruleRow, position, ParseDeclarations(text), true);
}

void CCSSGridModel::InsertComments(Row* parent, int position, const std::string& text) {
    if (!HasDocument() || (parent && !parent->GetCssNode()) || !EndEditFor(parent))
        return;
    InsertNodes(parent, position, ParseComments(text), false);
}

bool CCSSGridModel::PasteCss() {
    Row* selected = Acting(m_edit.Selected());
    if (!selected || !m_clipboard || !HasDocument() || !m_clipboard->Open())
        return false;
    std::string text;
    const bool hasText = m_clipboard->GetText(text);
    m_clipboard->Close();
    if (!hasText || !EndEditFor(selected))
        return false;
    const int p = GetRowIndex(selected);
    Row* parent = selected->GetParent();
    if (IsRuleText(text)) {
        InsertCssText(p, text, parent);
    } else if (IsDeclarationText(text)) {
        if (selected->Kind() == GridRowKind::Rule && HolderOf(selected))
            InsertDeclarations(selected, text, 0);
        else if (parent && parent->Kind() == GridRowKind::Rule)
            InsertDeclarations(parent, text, p);
        else
            InsertComments(parent, p, text);
    } else {
        InsertComments(parent, p, text);
    }
    return true;
}

bool CCSSGridModel::CopyRow(Row* row) {
    row = Acting(row);
    if (!row || row->IsPendingDelete() || !row->GetCssNode() || !m_clipboard || !m_clipboard->Open())
        return false;
    CssFormatContext context;
    InitCssFormatContext(context, CSS_FORMAT_INDENT_PROPERTIES | CSS_FORMAT_BLOCK_BEGIN_ON_NEW_LINE,
                         m_pDocument ? m_pDocument->root : nullptr);
    const std::string text = FormatStandalone(&context, row->GetCssNode());
    DestroyCssFormatContext(context);
    m_clipboard->SetText(text);
    m_clipboard->Close();
    return true;
}

bool CCSSGridModel::CutRow(Row* row) {
    row = Acting(row);
    if (!CopyRow(row))
        return false;
    DeleteRow(row);
    return true;
}

// ---- deleting ----

void CCSSGridModel::DeleteRow(Row* row) {
    row = Acting(row);
    // A row pending deletion lost its node when it left the grid; placeholders have none.
    if (!row || row->IsPendingDelete() || !row->GetCssNode() || !HoldsNode(row->GetCssNode()) ||
        !EndEditFor(row))
        return;
    RunCommand(GridHistory::RecordDelete(GetRowPath(row)));
}

void CCSSGridModel::DeleteRowDelayed(Row* row) {
    if (row->IsPendingDelete() || !row->GetCssNode())
        return;
    RunCommand(GridHistory::RecordDelete(GetRowPath(row), true));
}

bool CCSSGridModel::HoldsNode(const css_node_tag* node) const {
    if (!m_pDocument)
        return false;
    while (node->parent)
        node = node->parent;
    return node == m_pDocument->root;
}

// ---- new rows ----

void CCSSGridModel::NewRule(Row* parent, int position) {
    NewRow(parent, position, CSS_NODE_RULE);
}

void CCSSGridModel::NewProperty(Row* parent, int position) {
    NewRow(parent, position, CSS_NODE_DECLARATION);
}

void CCSSGridModel::NewComment(Row* parent, int position) {
    NewRow(parent, position, CSS_NODE_COMMENT);
}

void CCSSGridModel::NewRow(Row* parent, int position, int32_t nodeType) {
    if (!HasDocument() || !EndEditFor(parent) || (parent && !IsRowEnabled(parent)) || !HolderOf(parent))
        return;
    const std::vector<int> path = PlaceIn(parent, RulePlace(parent, position, nodeType));
    auto command = std::make_unique<GridNewRowCommand>(path, nodeType);
    const GridCommand* made = command.get();
    const bool modified = m_bModified;
    if (!RunCommand(std::move(command)))
        return;
    Row* row = FindRowAtPath(path);
    m_newRow = row;
    m_newRowCommand = made;
    m_modifiedBeforeNewRow = modified;
    // A new declaration starts with its name, rules and comments with their caption.
    if (nodeType == CSS_NODE_DECLARATION)
        EditNamePart(static_cast<CCSSGridCtrlPropertyValue*>(row));
    else
        StartCaptionEdit(row);
}

void CCSSGridModel::NewPropertyAtSelection() {
    if (Row* selected = Acting(m_edit.Selected()))
        NewProperty(selected->GetParent(), GetRowIndex(selected));
}

void CCSSGridModel::NewCommentAtSelection() {
    if (Row* selected = Acting(m_edit.Selected()))
        NewComment(selected->GetParent(), GetRowIndex(selected));
}

void CCSSGridModel::InsertAtSelection() {
    Row* selected = Acting(m_edit.Selected());
    if (!selected) {
        NewRule(nullptr, 0);
        return;
    }
    Row* parent = selected->GetParent();
    if (!parent) {
        NewRule(nullptr, GetRowIndex(selected));
    } else if (parent->Kind() == GridRowKind::Rule) {
        if (static_cast<CCSSGridCtrlPropertyStyle*>(parent)->IsAtRule())
            NewRule(parent, GetRowIndex(selected));
        else
            NewProperty(parent, GetRowIndex(selected));
    }
}

// ---- moves ----

bool CCSSGridModel::MoveRow(Row* row, bool down) {
    row = Acting(row);
    if (!row || !HasDocument())
        return false;
    const GridRowKind kind = row->Kind();
    if (kind != GridRowKind::Rule && kind != GridRowKind::Declaration && kind != GridRowKind::Comment)
        return true;
    if (!EndEditFor(row))
        return false;
    const Row::RowList& list = ListOf(row->GetParent());
    const int index = GetRowIndex(row);
    Row* neighbour = nullptr;
    if (down && static_cast<size_t>(index) + 1 < list.size() && !list[index + 1]->IsPlaceholder())
        neighbour = list[index + 1].get();
    if (!down && index > 0)
        neighbour = list[index - 1].get();
    auto intoRule = [&](Row* rule) {
        return MoveRowTo(row, rule, down ? 0 : static_cast<int>(CssChildCount(rule->GetCssNode())));
    };
    auto isRule = [](const Row* r) { return r && r->Kind() == GridRowKind::Rule; };
    // A statement such as «@import url(a.css)» takes nothing in: a row passes over it.
    auto holds = [&](const Row* r) { return isRule(r) && !IsCssStatementRule(r->GetCssNode()); };
    if (neighbour) {
        const bool takesIt =
            kind == GridRowKind::Rule
                ? isRule(neighbour) && static_cast<CCSSGridCtrlPropertyStyle*>(neighbour)->IsAtRule()
                : holds(neighbour);
        if (takesIt)
            return intoRule(neighbour);
        return MoveRowTo(row, row->GetParent(), down ? index + 1 : index - 1);
    }
    Row* parent = row->GetParent();
    // Out of the enclosing rule, next to it.
    Row* outer = kind == GridRowKind::Declaration ? (parent ? parent->GetParent() : nullptr) : parent;
    if (kind == GridRowKind::Declaration && isRule(outer) && isRule(parent))
        return MoveRowTo(row, outer, down ? GetRowIndex(parent) + 1 : GetRowIndex(parent));
    if (kind != GridRowKind::Declaration && isRule(parent))
        return MoveRowTo(row, parent->GetParent(), down ? GetRowIndex(parent) + 1 : GetRowIndex(parent));
    if (kind == GridRowKind::Rule)
        return false;
    // Into the next rule in that direction, searched outwards.
    for (Row* from = row; from; from = from->GetParent()) {
        const Row::RowList& around = ListOf(from->GetParent());
        const int at = GetRowIndex(from);
        for (int i = down ? at + 1 : at - 1; i >= 0 && static_cast<size_t>(i) < around.size();
             i += down ? 1 : -1)
            if (holds(around[i].get()))
                return intoRule(around[i].get());
    }
    return false;
}

bool CCSSGridModel::MoveRowTo(Row* row, Row* newParent, int position) {
    row = Acting(row);
    const css_node_tag* node = row->GetCssNode();
    if (!node || !HolderOf(newParent))
        return false;
    // The statements a sheet begins with stay before its rules: no rule goes above them, and
    // none of them leaves them.
    const int first = FirstRulePlace();
    if (IsLeadingStatement(node) && !row->GetParent() && GetRowIndex(row) < first) {
        // Comments among them and after them may change places with it.
        const CssNodeList& nodes = m_pDocument->root->children;
        int end = 0;
        for (const css_node_tag* other : nodes) {
            if (other == node)
                continue;
            if (other->type != CSS_NODE_COMMENT && !IsLeadingStatement(other))
                break;
            ++end;
        }
        if (newParent || position > end)
            return false;
    } else if (!newParent && node->type != CSS_NODE_COMMENT && position < first) {
        return false;
    }
    // The place is counted without the row: a row after it in its own list comes one up.
    std::vector<int> to = newParent ? GetRowPath(newParent) : std::vector<int>{};
    const int index = GetRowIndex(row);
    size_t level = 0;
    for (const Row* above = newParent; above; above = above->GetParent(), ++level) {
        if (above == row)
            return false;  // a row never goes into itself
        if (above->GetParent() == row->GetParent() && to[level] > index)
            --to[level];
    }
    to.insert(to.begin(), position);
    return RunCommand(std::make_unique<GridMoveCommand>(GetRowPath(row), std::move(to)));
}

// ---- live preview ----

void CCSSGridModel::SendCurrent() {
    if (!m_preview || !m_session)
        return;
    Row* row = m_edit.Selected();
    if (!row || row != m_edit.EditRow() || row->Kind() != GridRowKind::Declaration)
        return;
    css_node_tag* node = row->GetCssNode();
    if (!node || node->type != CSS_NODE_DECLARATION)
        return;
    const auto* declaration = static_cast<const css_attribute_tag*>(node);
    const int part = static_cast<CCSSGridCtrlPropertyValue*>(row)->GetEditPart();
    const bool name = part == CCSSGridCtrlPropertyValue::kName && !m_edit.Text().empty();
    if (!name && part != CCSSGridCtrlPropertyValue::kValue)
        return;
    // The pages are shown the declaration as typed; the document keeps it as it is.
    auto* typed = new css_attribute_tag;
    const GridNodeSnapshot owned(typed);
    typed->enabled = declaration->enabled;
    typed->name = name ? std::string_view(m_edit.Text()) : declaration->name.view();
    SetCssDeclarationValue(name ? declaration->value.view() : std::string_view(m_edit.Text()), typed,
                           m_pDocument->colors);
    m_preview->PreviewTyping(m_session, m_strFilePath, CssStandIn{declaration, typed});
    m_edit.MarkPreviewed();
}
