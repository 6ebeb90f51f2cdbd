// Rows from the document, the filter, the modified mark, selection and in-place editing.
#include "views/model/CCSSGridModel.h"

#include <algorithm>
#include <cctype>

#include "core/base/StringHelpers.h"
#include "css/CCSSParser.h"
#include "css/CssWriter.h"

namespace {

bool IsFilterSeparator(char c) {
    return c == '-' || c == '.' || c == '#' || c == ':' || c == '[';
}

bool IsFilterBlank(char c) {
    return IsCssBlank(c);
}

char Upper(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

}  // namespace

CCSSGridModel::CCSSGridModel(IGridHost* host, IGridClipboard* clipboard, IGridPreview* preview,
                             IGridClock* clock)
    : m_host(host),
      m_clipboard(clipboard),
      m_preview(preview),
      m_sendCurrentTimer(clock, kSendCurrentDelayMs) {}

CCSSGridModel::~CCSSGridModel() {
    m_lstPendingDelete.clear();
    ClearHistory();
    m_rows.clear();
}

css_rule_tag* CCSSGridModel::NodeOf(Row* parent) const {
    if (parent)
        return AsCssRule(parent->GetCssNode());
    return m_pDocument ? m_pDocument->root : nullptr;
}

CCSSGridModel::Row* CCSSGridModel::Acting(Row* row) {
    if (row && row->Kind() == GridRowKind::SubComment && row->m_parent)
        return row->m_parent;
    return row;
}

// ---- building ----

void CCSSGridModel::Rebuild(Session* session, const std::string& filePath, CCSSParser* document) {
    BeginRebuild(session, filePath, document);
    ContinueRebuild(SIZE_MAX);
}

CCSSGridModel::Row::RowList CCSSGridModel::BeginRebuild(Session* session, const std::string& filePath,
                                                        CCSSParser* document) {
    m_pEditRow = nullptr;
    m_sendCurrentTimer.Stop();
    m_pSel = nullptr;
    Row::RowList old = std::move(m_rows);
    m_rows.clear();
    m_builtRows.clear();
    m_filtering = false;
    // Rows waiting for their destruction belong to the old document: drop them without a look.
    m_lstPendingDelete.clear();
    m_arrDocumentColours.clear();
    m_arrDocumentColours.reserve(32);
    m_documentColourKeys.clear();
    ClearHistory();
    m_nSavedPosition = 0;
    m_pSession = session;
    m_strFilePath = filePath;
    m_pDocument = document;
    if (m_preview)
        m_preview->DocumentReplaced();
    m_bModified = false;
    m_vecFilterTerms.clear();
    m_rebuilding = session && !filePath.empty() && document;
    m_buildNext = 0;
    if (m_rebuilding && !document->root)
        document->root = new css_rule_tag;
    m_host->Layout();
    return old;
}

bool CCSSGridModel::ContinueRebuild(size_t budget) {
    if (!m_rebuilding)
        return true;
    const size_t start = m_work.rowsBuilt;
    const auto& nodes = m_pDocument->root->children;
    while (m_buildNext < nodes.size() && m_work.rowsBuilt - start < budget) {
        if (std::unique_ptr<Row> row = MakeRow(nodes[m_buildNext]))
            m_builtRows.push_back(std::move(row));
        ++m_buildNext;
    }
    if (m_buildNext < nodes.size())
        return false;
    m_rebuilding = false;
    m_rows = std::move(m_builtRows);
    m_builtRows.clear();
    m_rows.push_back(std::make_unique<CCSSGridCtrlPropertyAddRule>(this));
    m_host->Layout();
    return true;
}

std::unique_ptr<CCSSGridModel::Row> CCSSGridModel::MakeRow(css_node_tag* node) {
    ++m_work.rowsBuilt;
    std::unique_ptr<Row> row;
    switch (node->type) {
        case CSS_NODE_RULE: {
            auto style = std::make_unique<CCSSGridCtrlPropertyStyle>(
                this, RuleRowCaption(static_cast<css_rule_tag*>(node)), node);
            CCSSGridCtrlPropertyStyle* raw = style.get();
            row = std::move(style);
            const auto& children = static_cast<css_rule_tag*>(node)->children;
            for (size_t i = 0; i < children.size(); ++i)
                BuildRowAt(raw, children[i], static_cast<int>(i));
            if (raw->IsAtRule())
                InsertRowAt(raw, std::make_unique<CCSSGridCtrlPropertyAddRule>(this), -1);
            else
                InsertRowAt(raw, std::make_unique<CCSSGridCtrlPropertyAddProperty>(this), -1);
            break;
        }
        case CSS_NODE_DECLARATION: {
            auto* declaration = static_cast<css_attribute_tag*>(node);
            CollectColours(declaration);
            row = std::make_unique<CCSSGridCtrlPropertyValue>(node, this, declaration->name);
            break;
        }
        case CSS_NODE_COMMENT: {
            const std::vector<std::string> lines =
                SplitCommentLines(static_cast<css_comment_tag*>(node)->text);
            auto comment =
                std::make_unique<CCSSGridCtrlPropertyComment>(this, CommentLineCaption(lines[0]), node);
            for (size_t i = 1; i < lines.size(); ++i)
                InsertRowAt(comment.get(),
                            std::make_unique<CCSSGridCtrlPropertySubComment>(
                                this, CommentLineCaption(lines[i]), node, static_cast<int>(i)),
                            -1);
            comment->m_value.clear();
            row = std::move(comment);
            break;
        }
        default:
            return nullptr;
    }
    row->m_enabled = node->enabled != 0;
    return row;
}

void CCSSGridModel::BuildRows(Row* parent, css_node_tag* node, int start) {
    const css_rule_tag* rule = AsCssRule(node);
    if (!rule)
        return;
    for (size_t i = 0; i < rule->children.size(); ++i)
        BuildRowAt(parent, rule->children[i], start + static_cast<int>(i));
}

CCSSGridModel::Row* CCSSGridModel::BuildRowAt(Row* parent, css_node_tag* node, int position) {
    std::unique_ptr<Row> row = MakeRow(node);
    if (!row)
        return nullptr;
    Row* raw = row.get();
    InsertRowAt(parent, std::move(row), position);
    return raw;
}

void CCSSGridModel::InsertRowAt(Row* parent, std::unique_ptr<Row> row, int position) {
    Row::RowList& list = ListOf(parent);
    row->m_parent = parent;
    if (position < 0 || static_cast<size_t>(position) >= list.size()) {
        list.push_back(std::move(row));
    } else {
        list.insert(list.begin() + position, std::move(row));
        // A filter in slices goes on where it was.
        if (!parent && static_cast<size_t>(position) < m_filterNext)
            ++m_filterNext;
    }
}

std::unique_ptr<CCSSGridModel::Row> CCSSGridModel::TakeRow(Row* row) {
    Row::RowList& list = ListOf(row->m_parent);
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->get() == row) {
            std::unique_ptr<Row> taken = std::move(*it);
            if (!row->m_parent && static_cast<size_t>(it - list.begin()) < m_filterNext)
                --m_filterNext;
            list.erase(it);
            taken->m_parent = nullptr;
            return taken;
        }
    }
    return nullptr;
}

void CCSSGridModel::CollectColours(const css_node_tag* node) {
    const auto* declaration = static_cast<const css_attribute_tag*>(node);
    for (const css_attribute_part_tag* token : declaration->parts) {
        if (!IsCssColorKind(token->type))
            continue;
        // Colours are told apart by their lower-cased text; the first spelling is kept.
        if (m_documentColourKeys.insert(base::ToLowerCopy(token->text)).second)
            m_arrDocumentColours.push_back({token->type, token->text});
    }
}

// ---- positions ----

std::vector<int> CCSSGridModel::GetRowPath(const Row* row) {
    std::vector<int> path;
    for (; row; row = row->m_parent) {
        const Row::RowList& list = row->m_parent ? row->m_parent->m_subRows : row->m_grid->m_rows;
        int index = -1;
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i].get() == row) {
                index = static_cast<int>(i);
                break;
            }
        }
        path.push_back(index);
    }
    return path;
}

CCSSGridModel::Row* CCSSGridModel::FindRowAtPath(const std::vector<int>& path) const {
    const Row::RowList* list = &m_rows;
    Row* row = nullptr;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        if (*it < 0 || static_cast<size_t>(*it) >= list->size())
            return nullptr;
        row = (*list)[*it].get();
        list = &row->m_subRows;
    }
    return row;
}

int CCSSGridModel::GetRowIndex(const Row* row) const {
    const Row::RowList& list = ListOf(row->m_parent);
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == row)
            return static_cast<int>(i);
    return -1;
}

// ---- filter ----

void CCSSGridModel::ApplyFilter(const std::string& text) {
    BeginFilter(text);
    ContinueFilter(SIZE_MAX);
}

void CCSSGridModel::BeginFilter(const std::string& text) {
    std::string filter = text;
    base::Trim(filter, " \n\r\t\v");
    m_vecFilterTerms.clear();
    if (!filter.empty()) {
        base::ToLower(filter);
        std::vector<std::string> parts;
        base::Split(filter, ",", -1, parts);
        for (std::string& part : parts)
            m_vecFilterTerms.push_back(base::Trim(part, " \n\r\t"));
    }
    m_filtering = true;
    m_filterNext = 0;
}

bool CCSSGridModel::ContinueFilter(size_t budget) {
    if (!m_filtering)
        return true;
    const size_t start = m_work.rowsShown;
    while (m_filterNext < m_rows.size() && m_work.rowsShown - start < budget) {
        Row* row = m_rows[m_filterNext++].get();
        if (m_vecFilterTerms.empty())
            ShowTree(row, true);
        else
            FilterRow(row, true);
    }
    if (m_filterNext < m_rows.size())
        return false;
    m_filtering = false;
    m_host->Layout();
    if ((!m_pSel || !m_pSel->m_visible) && !m_rows.empty())
        SetCurSel(m_rows.front().get());
    if (m_pSel)
        EnsureVisible(m_pSel);
    return true;
}

void CCSSGridModel::RevealInserted(Row* row) {
    if (!row || !m_vecFilterTerms.empty()) {
        ApplyFilter("");
        return;
    }
    ShowWithAncestors(row);
    ShowTree(row, true);
    EnsureVisible(row);
    m_host->Layout();
}

void CCSSGridModel::ShowTree(Row* row, bool visible) {
    ++m_work.rowsShown;
    row->m_visible = visible;
    for (auto& sub : row->m_subRows)
        ShowTree(sub.get(), visible);
}

void CCSSGridModel::ShowWithAncestors(Row* row) {
    for (; row; row = row->m_parent) {
        ++m_work.rowsShown;
        row->m_visible = true;
    }
}

bool CCSSGridModel::MatchRow(const Row* row) const {
    if (row->Kind() == GridRowKind::Rule) {
        const auto* rule = static_cast<const css_rule_tag*>(row->GetCssNode());
        for (const std::string& term : m_vecFilterTerms)
            for (const CssString& selector : rule->selectors)
                if (MatchFilterTerm(term, selector))
                    return true;
        return false;
    }
    if (row->Kind() == GridRowKind::Declaration) {
        const auto* declaration = static_cast<const css_attribute_tag*>(row->GetCssNode());
        for (const std::string& term : m_vecFilterTerms) {
            if (MatchFilterTerm(term, declaration->name))
                return true;
            if (term.size() >= 2 && MatchFilterTerm(term, FormatCssValue(declaration)))
                return true;
        }
    }
    return false;
}

void CCSSGridModel::FilterRows(Row* parent, bool allRows) {
    for (auto& owned : ListOf(parent))
        FilterRow(owned.get(), allRows);
}

void CCSSGridModel::FilterRow(Row* row, bool allRows) {
    if (!allRows && !row->m_visible)
        return;
    ++m_work.rowsShown;
    if (!row->GetCssNode() || row->Kind() == GridRowKind::Comment || row->Kind() == GridRowKind::SubComment) {
        row->m_visible = false;
        FilterRows(row, allRows);
        return;
    }
    if (MatchRow(row)) {
        ShowWithAncestors(row);
        if (row->Kind() == GridRowKind::Rule)
            ShowTree(row, true);
        else
            FilterRows(row, allRows);
    } else {
        row->m_visible = false;
        FilterRows(row, allRows);
    }
}

bool CCSSGridModel::MatchFilterTerm(const std::string& term, const std::string& text) {
    const size_t tn = term.size(), sn = text.size();
    size_t s = 0;
    while (s < sn && IsFilterBlank(text[s]))
        ++s;
    size_t t = 0, w = 0;
    auto isSepOrBlank = [](char c) { return IsFilterSeparator(c) || IsFilterBlank(c); };
    for (;;) {
        if (t >= tn)
            return true;
        if (s >= sn)
            return false;
        if (Upper(text[s]) == Upper(term[t])) {
            while (t < tn && !IsFilterBlank(term[t]) && s < sn && Upper(text[s]) == Upper(term[t])) {
                ++s;
                ++t;
            }
            const bool wordEnded = t >= tn || IsFilterBlank(term[t]);
            if (!wordEnded) {
                t = w;
                continue;
            }
            if (s >= sn || isSepOrBlank(text[s])) {
                while (t < tn && IsFilterBlank(term[t]))
                    ++t;
                w = t;
                while (s < sn && isSepOrBlank(text[s]))
                    ++s;
                continue;
            }
            // The term word ended inside a text word.
            size_t rest = t;
            while (rest < tn && IsFilterBlank(term[rest]))
                ++rest;
            return rest >= tn && t - w >= 2;
        }
        if (isSepOrBlank(text[s])) {
            while (s < sn && isSepOrBlank(text[s]))
                ++s;
            if (s >= sn)
                return false;
            t = w;
            continue;
        }
        while (s < sn && !isSepOrBlank(text[s]))
            ++s;
        if (s >= sn)
            return false;
        if (text[s] != term[t])
            ++s;
        if (s >= sn)
            return false;
        t = w;
    }
}

// ---- modified mark ----

void CCSSGridModel::OnPropertyChanged(Row* row) {
    row->CommitToDocument();
    row->m_modified = true;
    m_bModified = true;
    m_host->Invalidate();
}

void CCSSGridModel::ClearModified() {
    m_nSavedPosition = HistoryPosition();
    if (!m_bModified)
        return;
    m_bModified = false;
    ClearRowModified(m_rows);
    m_host->Invalidate();
}

void CCSSGridModel::ClearRowModified(Row::RowList& rows) {
    for (auto& row : rows) {
        row->m_modified = false;
        ClearRowModified(row->m_subRows);
    }
}

// ---- selection and editing ----

void CCSSGridModel::SetCurSel(Row* row) {
    if (m_pEditRow && m_pEditRow != row)
        EndEditItem(true);
    // Ending the edit may have taken the row out with its rule: a row that left the grid is never
    // selected, and the selection its removal chose stays.
    if (row && row->IsPendingDelete())
        return;
    for (Row* r = m_pSel; r; r = r->m_parent)
        if (auto* group = dynamic_cast<CCSSGridCtrlPropertyBaseEditGroup*>(r))
            group->m_bInSelection = false;
    m_pSel = row;
    for (Row* r = m_pSel; r; r = r->m_parent)
        if (auto* group = dynamic_cast<CCSSGridCtrlPropertyBaseEditGroup*>(r))
            group->m_bInSelection = true;
    m_host->Invalidate();
}

void CCSSGridModel::EnsureVisible(Row* row) {
    for (Row* r = row->m_parent; r; r = r->m_parent)
        r->m_expanded = true;
}

bool CCSSGridModel::IsRowEnabled(const Row* row) {
    if (row->IsPendingDelete())
        return false;
    const css_node_tag* node = row->GetCssNode();
    if (!node && row->m_parent)
        node = row->m_parent->GetCssNode();
    for (; node; node = node->parent)
        if (!node->enabled)
            return false;
    return row->m_enabled;
}

bool CCSSGridModel::EditItem(Row* row) {
    // Placeholders are no text to edit, and a row on its way out takes no edit.
    if (!row || row->IsPlaceholder() || row->IsPendingDelete() || !IsRowEnabled(row))
        return false;
    if (m_pEditRow && m_pEditRow != row) {
        EndEditItem(true);
        if (row->IsPendingDelete())
            return false;
    }
    if (m_pSel != row)
        SetCurSel(row);
    m_bMultiLineCommentEdit = row->Kind() == GridRowKind::Comment && row->HasSubItems();
    // A comment row keeps no value between edits; the edit is told from the whole text.
    if (row->Kind() == GridRowKind::Comment)
        row->m_value = row->FormatProperty();
    m_pEditRow = row;
    m_strEditText = row->FormatProperty();
    return true;
}

bool CCSSGridModel::EndEditItem(bool takeData) {
    if (!m_pEditRow)
        return true;
    Row* row = m_pEditRow;
    m_pEditRow = nullptr;
    m_sendCurrentTimer.Stop();
    if (takeData)
        row->OnUpdateValue(m_strEditText);
    row->OnEndEdit();
    m_bMultiLineCommentEdit = false;
    m_strEditText.clear();
    bool empty = false;
    if (row->Kind() == GridRowKind::Rule)
        empty = GetCssSelectorText(static_cast<css_rule_tag*>(row->GetCssNode())).empty();
    else if (row->Kind() == GridRowKind::Declaration)
        empty = static_cast<css_attribute_tag*>(row->GetCssNode())->name.empty();
    if (empty && row == m_pSel) {
        DeleteRowDelayed(row);
        m_host->Layout();
    }
    return true;
}

void CCSSGridModel::SetEditText(const std::string& text) {
    if (!m_pEditRow)
        return;
    m_strEditText = text;
    if (m_pEditRow->Kind() == GridRowKind::Declaration)
        m_sendCurrentTimer.Start();
}

void CCSSGridModel::PollTimers() {
    if (m_sendCurrentTimer.Poll())
        SendCurrent();
}

bool CCSSGridModel::StartCaptionEdit(Row* row) {
    if (!EndEditItem(true) || row->IsPendingDelete())
        return false;
    m_pSel = nullptr;
    return EditItem(row);
}

bool CCSSGridModel::EditNamePart(CCSSGridCtrlPropertyValue* row) {
    if (!EndEditItem(true) || row->IsPendingDelete())
        return false;
    const auto* declaration = static_cast<const css_attribute_tag*>(row->GetCssNode());
    row->SetEditPart(CCSSGridCtrlPropertyValue::kName);
    row->m_value = row->m_originalValue = declaration->name;
    if (!EditItem(row)) {
        row->SetEditPart(CCSSGridCtrlPropertyValue::kNone);
        row->m_value = row->m_originalValue = FormatCssValue(declaration);
        return false;
    }
    return true;
}

bool CCSSGridModel::EditValuePart(CCSSGridCtrlPropertyValue* row) {
    if (m_pEditRow && m_pEditRow == m_pSel)
        return false;
    if (row->IsPendingDelete())
        return false;
    const auto* declaration = static_cast<const css_attribute_tag*>(row->GetCssNode());
    row->SetEditPart(CCSSGridCtrlPropertyValue::kValue);
    row->m_value = row->m_originalValue = FormatCssValue(declaration);
    if (!EditItem(row)) {
        row->SetEditPart(CCSSGridCtrlPropertyValue::kNone);
        return false;
    }
    return true;
}

void CCSSGridModel::OnEditEscaped(int ch) {
    Row* row = m_pEditRow;
    if (!row)
        return;
    if (row->Kind() == GridRowKind::Rule) {
        EndEditItem(true);
        return;
    }
    if (row->Kind() != GridRowKind::Declaration)
        return;
    auto* value = static_cast<CCSSGridCtrlPropertyValue*>(row);
    const int part = value->GetEditPart();
    if (part == CCSSGridCtrlPropertyValue::kValue ||
        (part == CCSSGridCtrlPropertyValue::kName && ch == ';')) {
        EndEditItem(true);
        return;
    }
    if (part != CCSSGridCtrlPropertyValue::kName)
        return;
    if (!EndEditItem(true))
        return;
    // An empty name took the row out of the grid: no value edit follows on it.
    if (value->IsPendingDelete())
        return;
    EditValuePart(value);
}

bool CCSSGridModel::OnClickEdit(Row* row, bool nameArea) {
    if (!row || !IsRowEnabled(row))
        return false;
    if (row->Kind() == GridRowKind::Declaration) {
        auto* value = static_cast<CCSSGridCtrlPropertyValue*>(row);
        return nameArea ? EditNamePart(value) : EditValuePart(value);
    }
    if (row->IsPlaceholder())
        return false;
    StartCaptionEdit(row);
    return true;
}

void CCSSGridModel::OnChar(int ch, int repeat) {
    Row* row = m_pSel;
    if (!row || m_pEditRow)
        return;
    const bool press = ch == ' ' || ch == '\r' || ch == '\n';
    if (row->Kind() == GridRowKind::AddProperty) {
        if (press && repeat == 1 && row->m_parent && IsRowEnabled(row->m_parent))
            NewProperty(row->m_parent, static_cast<int>(row->m_parent->m_subRows.size()) - 1);
        return;
    }
    if (row->Kind() == GridRowKind::AddRule) {
        if (press && repeat == 1 && (!row->m_parent || IsRowEnabled(row->m_parent)))
            NewRule(row->m_parent, static_cast<int>(ListOf(row->m_parent).size()) - 1);
        return;
    }
    // Typing on a declaration edits its value; group rows start no edit by typing.
    if (row->Kind() != GridRowKind::Declaration || !IsRowEnabled(row))
        return;
    if (!EditValuePart(static_cast<CCSSGridCtrlPropertyValue*>(row)))
        return;
    if (ch == 27 || ch == '\r' || ch == '\n')
        return;
    std::string text = m_strEditText;
    if (ch == ' ' && !text.empty() && text.back() == ' ')
        return;
    text.push_back(static_cast<char>(ch));
    SetEditText(text);
}

bool CCSSGridModel::OnShortcut(Shortcut shortcut) {
    // While a caption or value is edited, the keys belong to the editor.
    if (!m_pSel || m_pEditRow)
        return false;
    switch (shortcut) {
        case Shortcut::Insert:
            InsertAtSelection();
            return true;
        case Shortcut::Copy:
            return CopyRow(m_pSel);
        case Shortcut::Cut:
            return CutRow(m_pSel);
        case Shortcut::Paste:
            return PasteCss();
        case Shortcut::Undo:
            return Undo();
        case Shortcut::Redo:
            return Redo();
    }
    return false;
}

CCSSGridModel::Row* CCSSGridModel::RowToSelectAfterDelete(Row* row) const {
    row = Acting(row);
    const Row::RowList& list = ListOf(row->m_parent);
    const int index = GetRowIndex(row);
    if (index < 0)
        return nullptr;
    if (static_cast<size_t>(index) + 1 < list.size())
        return list[index + 1].get();
    if (index > 0)
        return list[index - 1].get();
    return row->m_parent;
}

bool CCSSGridModel::DeleteSelected() {
    Row* row = Acting(m_pSel);
    if (!row || !m_pDocument || m_pEditRow)
        return false;
    // The placeholders stay: every list keeps its one.
    if (!row->GetCssNode())
        return false;
    Row* next = RowToSelectAfterDelete(row);
    DeleteRow(row);
    SetCurSel(next);
    if (next)
        EnsureVisible(next);
    return true;
}

void CCSSGridModel::SetRowEnabled(Row* row, bool enabled) {
    row = Acting(row);
    css_node_tag* node = row->GetCssNode();
    if (!node || !EndEditFor(row))
        return;
    // Only a change is recorded: an entry toggles the state each time it is applied.
    if ((node->enabled != 0) != enabled) {
        RecordEnable(row);
        m_bModified = true;
    }
    const bool changed = (node->enabled != 0) != enabled;
    node->enabled = enabled ? 1 : 0;
    row->m_enabled = enabled;
    if (changed)
        PreviewTree(node);
    m_host->Invalidate();
}

bool CCSSGridModel::EndEditFor(Row* row) {
    if (m_pEditRow)
        EndEditItem(true);
    return !row || !row->IsPendingDelete();
}

void CCSSGridModel::FitPlaceholder(CCSSGridCtrlPropertyStyle* row) {
    const bool at = row->IsAtRule();
    Row::RowList& list = row->m_subRows;
    const GridRowKind wanted = at ? GridRowKind::AddRule : GridRowKind::AddProperty;
    if (!list.empty() && list.back()->Kind() == wanted)
        return;
    if (!list.empty() && list.back()->IsPlaceholder()) {
        if (m_pSel == list.back().get())
            m_pSel = nullptr;
        list.pop_back();
    }
    if (at)
        InsertRowAt(row, std::make_unique<CCSSGridCtrlPropertyAddRule>(this), -1);
    else
        InsertRowAt(row, std::make_unique<CCSSGridCtrlPropertyAddProperty>(this), -1);
    row->m_expanded = true;
    m_host->Layout();
}

void CCSSGridModel::FitCommentLines(CCSSGridCtrlPropertyComment* row) {
    const std::vector<std::string> lines =
        SplitCommentLines(static_cast<css_comment_tag*>(row->m_pNode)->text);
    row->m_name = CommentLineCaption(lines[0]);
    const size_t before = row->m_subRows.size();
    for (size_t i = 1; i < lines.size(); ++i) {
        if (i - 1 < row->m_subRows.size()) {
            auto* sub = static_cast<CCSSGridCtrlPropertySubComment*>(row->m_subRows[i - 1].get());
            sub->m_name = CommentLineCaption(lines[i]);
            sub->m_value = sub->m_name;
            sub->m_nLine = static_cast<int>(i);
        } else {
            auto sub = std::make_unique<CCSSGridCtrlPropertySubComment>(this, CommentLineCaption(lines[i]),
                                                                        row->m_pNode, static_cast<int>(i));
            InsertRowAt(row, std::move(sub), -1);
        }
    }
    while (row->m_subRows.size() + 1 > lines.size()) {
        Row* gone = row->m_subRows.back().get();
        if (m_pSel == gone)
            SetCurSel(row);
        if (m_pEditRow == gone)
            m_pEditRow = nullptr;
        row->m_subRows.pop_back();
    }
    if (row->m_subRows.size() != before)
        m_host->Layout();
}
