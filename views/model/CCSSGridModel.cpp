// The grid's document, its rows and filter over the row tree, the modified mark, selection and
// in-place editing over the edit session.
#include "views/model/CCSSGridModel.h"

#include <algorithm>
#include <optional>

#include "core/base/StringHelpers.h"
#include "css/CCSSParser.h"
#include "css/CssWriter.h"

CCSSGridModel::CCSSGridModel(IGridHost* host, IGridClipboard* clipboard, IGridPreview* preview,
                             const views::IClock* clock)
    : m_host(host), m_clipboard(clipboard), m_preview(preview), m_edit(*clock, [this] { SendCurrent(); }) {}

CCSSGridModel::~CCSSGridModel() = default;

css_rule_tag* CCSSGridModel::NodeOf(const Row* parent) const {
    if (parent)
        return AsCssRule(parent->GetCssNode());
    return m_pDocument ? m_pDocument->root : nullptr;
}

CCSSGridModel::Row* CCSSGridModel::Acting(Row* row) {
    if (row && row->Kind() == GridRowKind::SubComment && row->GetParent())
        return row->GetParent();
    return row;
}

// ---- building ----

void CCSSGridModel::Rebuild(SessionId session, const std::string& filePath, CCSSParser* document) {
    BeginRebuild(session, filePath, document);
    ContinueRebuild(SIZE_MAX);
}

CCSSGridModel::Row::RowList CCSSGridModel::BeginRebuild(SessionId session, const std::string& filePath,
                                                        CCSSParser* document,
                                                        std::unique_ptr<GridRowTree::Built> built) {
    m_edit.Reset();
    m_history.Reset();
    m_newRow = nullptr;
    m_newRowCommand = nullptr;
    m_session = session;
    m_strFilePath = filePath;
    m_pDocument = document;
    if (m_preview)
        m_preview->DocumentReplaced();
    m_bModified = false;
    const bool build = session && !filePath.empty() && document;
    if (build && !document->root)
        document->root = new css_rule_tag;
    Row::RowList old = m_tree.Begin(build ? document->root : nullptr, std::move(built));
    m_host->Layout();
    return old;
}

bool CCSSGridModel::ContinueRebuild(size_t budget) {
    if (!m_tree.IsBuilding())
        return true;
    if (!m_tree.ContinueBuild(budget))
        return false;
    m_host->Layout();
    return true;
}

// ---- filter ----

void CCSSGridModel::ApplyFilter(const std::string& text) {
    BeginFilter(text);
    ContinueFilter(SIZE_MAX);
}

void CCSSGridModel::BeginFilter(const std::string& text) {
    m_tree.BeginFilter(text);
}

bool CCSSGridModel::ContinueFilter(size_t budget) {
    if (!m_tree.IsFiltering())
        return true;
    if (!m_tree.ContinueFilter(budget))
        return false;
    m_host->Layout();
    const Row::RowList& rows = m_tree.Rows();
    Row* selected = m_edit.Selected();
    if ((!selected || !selected->IsVisible()) && !rows.empty())
        SetCurSel(rows.front().get());
    if (Row* shown = m_edit.Selected())
        EnsureVisible(shown);
    return true;
}

void CCSSGridModel::RevealInserted(Row* row) {
    if (!row || m_tree.HasFilterTerms()) {
        ApplyFilter("");
        return;
    }
    m_tree.Reveal(row);
    m_host->Layout();
}

// ---- modified mark ----

void CCSSGridModel::ClearModified() {
    m_history.MarkSaved();
    if (!m_bModified)
        return;
    m_bModified = false;
    m_tree.ClearModified();
    m_host->Invalidate();
}

// ---- selection and editing ----

void CCSSGridModel::SetCurSel(Row* row) {
    if (m_edit.EditRow() && m_edit.EditRow() != row)
        EndEditItem(true);
    // Ending the edit may have taken the row out with its rule: a row that left the grid is never
    // selected, and the selection its removal chose stays.
    if (row && row->IsPendingDelete())
        return;
    m_edit.Select(row);
    m_host->Invalidate();
}

bool CCSSGridModel::IsRowEnabled(const Row* row) {
    if (row->IsPendingDelete())
        return false;
    const css_node_tag* node = row->GetCssNode();
    if (!node && row->GetParent())
        node = row->GetParent()->GetCssNode();
    for (; node; node = node->parent)
        if (!node->enabled)
            return false;
    return row->IsEnabled();
}

bool CCSSGridModel::EditItem(Row* row) {
    // Placeholders are no text to edit, and a row on its way out takes no edit.
    if (!row || row->IsPlaceholder() || row->IsPendingDelete() || !IsRowEnabled(row))
        return false;
    if (m_edit.EditRow() && m_edit.EditRow() != row) {
        EndEditItem(true);
        if (row->IsPendingDelete())
            return false;
    }
    if (m_edit.Selected() != row)
        SetCurSel(row);
    m_edit.Begin(row);
    return true;
}

bool CCSSGridModel::EndEditItem(bool takeData) {
    if (!m_edit.EditRow())
        return true;
    const bool newRow = IsNewRowEdit();
    m_newRow = nullptr;
    const GridEditSession::Ended ended = m_edit.End();
    Row* row = ended.row;
    const bool changed = takeData && TakeEditText(row, ended.text, ended.start);
    // The pages show what was typed last: an edit that changed nothing shows them the document,
    // whose rules are as the typing's previews read them.
    if (ended.previewed && !changed && m_preview && m_session)
        m_preview->PreviewTyping(m_session, m_strFilePath, CssStandIn{row->GetCssNode(), nullptr});
    // Whatever part was edited, a declaration's row shows its value again.
    if (row->Kind() == GridRowKind::Declaration)
        static_cast<CCSSGridCtrlPropertyValue*>(row)->SetEditPart(CCSSGridCtrlPropertyValue::kNone);
    bool empty = false;
    if (row->Kind() == GridRowKind::Rule)
        empty = GetCssSelectorText(static_cast<css_rule_tag*>(row->GetCssNode())).empty();
    else if (row->Kind() == GridRowKind::Declaration)
        empty = static_cast<css_attribute_tag*>(row->GetCssNode())->name.empty();
    else if (newRow)
        empty = static_cast<css_comment_tag*>(row->GetCssNode())->text.view().find_first_not_of(" \n\r\t*") ==
                std::string_view::npos;
    if (newRow && (!takeData || empty) && m_history.IsLast(m_newRowCommand)) {
        WithdrawNewRow(row);
        return true;
    }
    if (empty && row == m_edit.Selected()) {
        DeleteRowDelayed(row);
        m_host->Layout();
    }
    return true;
}

void CCSSGridModel::WithdrawNewRow(Row* row) {
    BeforeChange();
    m_history.DropLast(m_newRowCommand);
    m_newRowCommand = nullptr;
    // The row object waits for the host's posted call: its edit may still be unwinding.
    RemoveRow(row, true);
    m_bModified = m_modifiedBeforeNewRow;
    m_host->Invalidate();
}

bool CCSSGridModel::StartCaptionEdit(Row* row) {
    if (!EndEditItem(true) || row->IsPendingDelete())
        return false;
    m_edit.Select(nullptr);
    return EditItem(row);
}

bool CCSSGridModel::EditNamePart(CCSSGridCtrlPropertyValue* row) {
    if (!EndEditItem(true) || row->IsPendingDelete())
        return false;
    row->SetEditPart(CCSSGridCtrlPropertyValue::kName);
    if (!EditItem(row)) {
        row->SetEditPart(CCSSGridCtrlPropertyValue::kNone);
        return false;
    }
    return true;
}

bool CCSSGridModel::EditValuePart(CCSSGridCtrlPropertyValue* row) {
    if (m_edit.EditRow() && m_edit.EditRow() == m_edit.Selected())
        return false;
    if (row->IsPendingDelete())
        return false;
    row->SetEditPart(CCSSGridCtrlPropertyValue::kValue);
    if (!EditItem(row)) {
        row->SetEditPart(CCSSGridCtrlPropertyValue::kNone);
        return false;
    }
    return true;
}

void CCSSGridModel::OnEditEscaped(int ch) {
    Row* row = m_edit.EditRow();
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

bool CCSSGridModel::OnChar(int ch, int repeat) {
    Row* row = m_edit.Selected();
    if (!row || m_edit.EditRow())
        return false;
    const bool press = ch == ' ' || ch == '\r' || ch == '\n';
    if (row->Kind() == GridRowKind::AddProperty) {
        if (press && repeat == 1 && row->GetParent() && IsRowEnabled(row->GetParent()))
            NewProperty(row->GetParent(), static_cast<int>(row->GetParent()->GetSubItemsCount()) - 1);
        return false;
    }
    if (row->Kind() == GridRowKind::AddRule) {
        if (press && repeat == 1 && (!row->GetParent() || IsRowEnabled(row->GetParent())))
            NewRule(row->GetParent(), static_cast<int>(ListOf(row->GetParent()).size()) - 1);
        return false;
    }
    // Typing on a declaration edits its value; group rows start no edit by typing.
    if (row->Kind() != GridRowKind::Declaration || !IsRowEnabled(row))
        return false;
    if (!EditValuePart(static_cast<CCSSGridCtrlPropertyValue*>(row)))
        return false;
    if (ch == 27 || ch == '\r' || ch == '\n')
        return false;
    const std::string& text = m_edit.Text();
    return !(ch == ' ' && !text.empty() && text.back() == ' ');
}

bool CCSSGridModel::OnShortcut(Shortcut shortcut) {
    // While a caption or value is edited, the keys belong to the editor.
    Row* selected = m_edit.Selected();
    if (!selected || m_edit.EditRow())
        return false;
    switch (shortcut) {
        case Shortcut::Insert:
            InsertAtSelection();
            return true;
        case Shortcut::Copy:
            return CopyRow(selected);
        case Shortcut::Cut:
            return CutRow(selected);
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
    const Row::RowList& list = ListOf(row->GetParent());
    const int index = GetRowIndex(row);
    if (index < 0)
        return nullptr;
    if (static_cast<size_t>(index) + 1 < list.size())
        return list[index + 1].get();
    if (index > 0)
        return list[index - 1].get();
    return row->GetParent();
}

bool CCSSGridModel::DeleteSelected() {
    Row* row = Acting(m_edit.Selected());
    if (!row || !m_pDocument || m_edit.EditRow())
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
    // Only a change is kept: its command sets the other state each time it is applied.
    if ((node->enabled != 0) != enabled)
        RunCommand(GridHistory::RecordEnable(GetRowPath(row), node->enabled != 0));
    m_host->Invalidate();
}

bool CCSSGridModel::EndEditFor(Row* row) {
    if (m_edit.EditRow())
        EndEditItem(true);
    return !row || !row->IsPendingDelete();
}

void CCSSGridModel::FitPlaceholder(CCSSGridCtrlPropertyStyle* row) {
    const Row* last = row->GetSubItemsCount() ? row->GetSubRows().back().get() : nullptr;
    std::unique_ptr<Row> dropped = m_tree.FitPlaceholder(row);
    if (dropped && m_edit.Selected() == dropped.get())
        m_edit.Select(nullptr);
    // The list is made with the row's first sub-row: read it again.
    const Row* now = row->GetSubItemsCount() ? row->GetSubRows().back().get() : nullptr;
    if (now != last)
        m_host->Layout();
}

void CCSSGridModel::FitCommentLines(CCSSGridCtrlPropertyComment* row) {
    const size_t before = row->GetSubItemsCount();
    Row::RowList dropped = m_tree.FitCommentLines(row);
    for (const auto& gone : dropped) {
        if (m_edit.Selected() == gone.get())
            SetCurSel(row);
        if (m_edit.EditRow() == gone.get())
            m_edit.Drop();
    }
    if (row->GetSubItemsCount() != before)
        m_host->Layout();
}

// ---- the end of an in-place edit ----

bool CCSSGridModel::TakeEditText(Row* row, const std::string& text, const std::string& start) {
    std::string trimmed = text;
    base::Trim(trimmed);
    const bool changed = text != start;
    // A comment's line is kept as typed; other texts are compared without their blanks.
    const bool kept = row->Kind() == GridRowKind::SubComment ? changed : trimmed != start;
    if (!changed && !kept)
        return false;
    std::optional<std::string> written;
    if (changed)
        written = text;
    std::unique_ptr<GridCommand> command;
    if (row->Kind() == GridRowKind::Rule) {
        command = GridHistory::RecordSelectorEdit(GetRowPath(row), std::move(written));
    } else {
        GridTextEdit edit{std::move(written), CCSSGridCtrlPropertyValue::kNone};
        if (row->Kind() == GridRowKind::Declaration)
            edit.part = static_cast<CCSSGridCtrlPropertyValue*>(row)->GetEditPart();
        // A comment's line is no node of its own: the change is one of its comment.
        command = GridHistory::RecordTextEdit(GetRowPath(Acting(row)), GetRowPath(row), std::move(edit));
    }
    BeforeChange();
    if (kept)
        m_history.Run(std::move(command), *this);
    else
        command->Do(*this);
    if (changed)
        m_bModified = true;
    return true;
}
