// The grid's document, its rows and filter over the row tree, the modified mark, selection and
// in-place editing over the edit session, moving the selection along the document tree, and the
// editing operations, each run as a command of the history over the sheet.
#include "views/model/CCSSGridModel.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "core/base/StringHelpers.h"
#include "css/CCSSParser.h"
#include "css/CssWriter.h"
#include "views/model/GridNodeText.h"

namespace {

using Row = CCSSGridCtrlPropertyBase;

// Null counts as no rule, so callers may pass a parent that is absent, such as the parent of a
// top-level row.
bool IsRule(const Row* row) {
    return row && row->Kind() == GridRowKind::Rule;
}

// Searches from the end of the list and returns null when the list is empty or every row in it is
// hidden.
Row* LastVisible(const Row::RowList& list) {
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if ((*it)->IsVisible())
            return it->get();
    return nullptr;
}

// Returns the first shown row in list order, or null when there is none.
Row* FirstVisible(const Row::RowList& list) {
    for (const auto& row : list)
        if (row->IsVisible())
            return row.get();
    return nullptr;
}

// The row painted just above a row reached by Up: inside expanded rules, their last shown row.
Row* Deepest(Row* row) {
    // Descends one level for each expanded rule, so an expanded rule whose last shown row is
    // itself an expanded rule leads further down. A collapsed rule or a row that is not a rule
    // stops the walk where it is.
    while (IsRule(row) && row->IsExpanded()) {
        Row* last = LastVisible(row->GetSubRows());
        // An expanded rule whose sub-rows are all hidden, for example by the filter, is itself the
        // row painted above.
        if (!last)
            break;
        row = last;
    }
    return row;
}

// The next (or previous) visible row of the same list.
Row* Sibling(const Row::RowList& list, int index, bool down) {
    // The walk starts one step away from index and stops at either end of the list. For example,
    // index 0 going up tries -1, fails at once and gives null.
    const int step = down ? 1 : -1;
    for (int i = index + step; i >= 0 && i < static_cast<int>(list.size()); i += step)
        if (list[i]->IsVisible())
            return list[i].get();
    return nullptr;
}

// Whether name (a rule's first selector) is the at-rule at, as in «@import url(a.css)»: its
// keyword in any case, then no further character of a name.
bool IsAtRuleNamed(std::string_view name, std::string_view at) {
    // A name shorter than the keyword cannot hold it.
    if (name.size() < at.size())
        return false;
    // Only ASCII A to Z are folded to lower case, so at is expected in lower case.
    for (size_t i = 0; i < at.size(); ++i) {
        const char c = name[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != at[i])
            return false;
    }
    // The keyword standing alone, with nothing after it, matches.
    if (name.size() == at.size())
        return true;
    // The next character must not continue an identifier. «@import url(a.css)» matches on the
    // blank, «@IMPORT(» matches on '(', and «@imports» fails on 's'. A '-', a '_', a '\\' escape
    // or any byte of 0x80 or above also fails.
    const unsigned char next = static_cast<unsigned char>(name[at.size()]);
    return !std::isalnum(next) && next != '-' && next != '_' && next != '\\' && next < 0x80;
}

// A statement that must stand before the sheet's rules.
bool IsLeadingStatement(const css_node_tag* node) {
    // Only statement rules qualify, so an at-rule with a block, such as @media, never counts here.
    if (!IsCssStatementRule(node))
        return false;
    // The keyword is matched against the rule's first selector text.
    const std::string_view name = static_cast<const css_rule_tag*>(node)->selectors[0].view();
    // These four at-rules are the ones kept at the head of the sheet.
    for (const char* at : {"@charset", "@import", "@namespace", "@layer"})
        if (IsAtRuleNamed(name, at))
            return true;
    return false;
}

}  // namespace

// The edit session gets the clock and a callback into SendCurrent, which passes the declaration
// being typed to the preview pages. The sheet is handed the tree, the edit session and the host.
CCSSGridModel::CCSSGridModel(IGridHost* host, IGridClipboard* clipboard, IGridPreview* preview,
                             const IClock* clock)
    : m_host(host),
      m_clipboard(clipboard),
      m_edit(*clock, [this] { SendCurrent(); }),
      m_sheet(m_tree, m_edit, *host, preview) {}

CCSSGridModel::~CCSSGridModel() = default;

// A further comment line is no node of its own, so delete, copy, move and enable act on the
// comment row above it. A sub-comment row without a parent is returned as it is.
CCSSGridModel::Row* CCSSGridModel::Acting(Row* row) {
    if (row && row->Kind() == GridRowKind::SubComment && row->GetParent())
        return row->GetParent();
    return row;
}

// ---- building ----

void CCSSGridModel::Rebuild(SessionId session, const std::string& filePath, CCSSParser* document) {
    // This is the blocking form: it binds the document and then builds with an unlimited budget.
    BeginRebuild(session, filePath, document);
    ContinueRebuild(SIZE_MAX);
}

// The edit session and the history are reset first, because both refer to rows and paths of the
// previous tree. The new-row state is dropped for the same reason. Bind returns the old rows, and
// the caller now owns them and chooses when they are destroyed.
CCSSGridModel::Row::RowList CCSSGridModel::BeginRebuild(SessionId session, const std::string& filePath,
                                                        CCSSParser* document,
                                                        std::unique_ptr<GridRowTree::Built> built) {
    m_edit.Reset();
    m_history.Reset();
    m_newRow = nullptr;
    m_newRowCommand = nullptr;
    Row::RowList old = m_sheet.Bind(session, filePath, document, std::move(built));
    m_bModified = false;
    m_host->Layout();
    return old;
}

// Returns true once nothing is left to build, and false when the budget ran out first; the caller
// then calls again. Layout runs only when the build completes.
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
    // This is the blocking form: it starts the filter and then runs it with an unlimited budget.
    BeginFilter(text);
    ContinueFilter(SIZE_MAX);
}

void CCSSGridModel::BeginFilter(const std::string& text) {
    m_tree.BeginFilter(text);
}

// Returns false while filtering still has work left. When it finishes, a selection that is missing
// or hidden moves to the first top-level row, and the selected row is scrolled into view.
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
        GridSheet::EnsureVisible(shown);
    return true;
}

// With filter terms active, or with no row given, the filter is cleared entirely so that the
// inserted row cannot stay hidden. Otherwise only that row is revealed.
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
    // The save point is recorded even when the mark is already clear, so that AfterHistoryStep can
    // later compare the history against it.
    m_history.MarkSaved();
    if (!m_bModified)
        return;
    m_bModified = false;
    m_tree.ClearModified();
    m_host->Invalidate();
}

// ---- selection and editing ----

void CCSSGridModel::SetCurSel(Row* row) {
    // Moving the selection off the row being edited commits that edit first, with takeData set to
    // true.
    if (m_edit.EditRow() && m_edit.EditRow() != row)
        EndEditItem(true);
    // Ending the edit may have taken the row out with its rule: the selection its removal chose
    // then stays.
    m_sheet.SetCurSel(row);
}

// A row is disabled when it waits for deletion, or when its node or any ancestor node is disabled.
// A placeholder has no node and takes its parent row's node instead. For example, a declaration
// inside a disabled @media rule is disabled even though its own flag is set.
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
    // Committing another row's edit can remove rules. When the rule this row lies in was removed,
    // the row is now pending deletion and takes no edit.
    if (m_edit.EditRow() && m_edit.EditRow() != row) {
        EndEditItem(true);
        if (row->IsPendingDelete())
            return false;
    }
    // By this point no other edit runs, so SetCurSel only moves the selection.
    if (m_edit.Selected() != row)
        SetCurSel(row);
    m_edit.Begin(row);
    return true;
}

// Commits or discards the running edit, then withdraws a new row that was left empty or cancelled,
// or deletes an existing row that was left empty.
bool CCSSGridModel::EndEditItem(bool takeData) {
    if (!m_edit.EditRow())
        return true;
    // The new-row state is read before it is cleared, so no later path still treats this row as
    // new.
    const bool newRow = IsNewRowEdit();
    m_newRow = nullptr;
    const GridEditSession::Ended ended = m_edit.End();
    Row* row = ended.row;
    // With takeData false the typed text is dropped. TakeEditText reports whether anything was
    // written.
    const bool changed = takeData && TakeEditText(row, ended.text, ended.start);
    // The pages show what was typed last: an edit that changed nothing shows them the document,
    // whose rules are as the typing's previews read them.
    if (ended.previewed && !changed)
        m_sheet.PreviewTyping(CssStandIn{row->GetCssNode(), nullptr});
    // Whatever part was edited, a declaration's row shows its value again.
    if (row->Kind() == GridRowKind::Declaration)
        static_cast<CCSSGridCtrlPropertyValue*>(row)->SetEditPart(CCSSGridCtrlPropertyValue::kNone);
    // A row counts as empty when it is a rule with no selector text or a declaration with no name.
    // A comment counts only when it was just made: its text then holds nothing but blanks, line
    // breaks and '*', so " * " is empty.
    bool empty = false;
    if (row->Kind() == GridRowKind::Rule)
        empty = GetCssSelectorText(static_cast<css_rule_tag*>(row->GetCssNode())).empty();
    else if (row->Kind() == GridRowKind::Declaration)
        empty = static_cast<css_attribute_tag*>(row->GetCssNode())->name.empty();
    else if (newRow)
        empty = static_cast<css_comment_tag*>(row->GetCssNode())->text.view().find_first_not_of(" \n\r\t*") ==
                std::string_view::npos;
    // A new row is withdrawn only while the command that made it is still the last one in the
    // history. Otherwise it is handled like any other emptied row.
    if (newRow && (!takeData || empty) && m_history.IsLast(m_newRowCommand)) {
        WithdrawNewRow(row);
        return true;
    }
    // An emptied row is deleted only if it is still the selected row.
    if (empty && row == m_edit.Selected()) {
        DeleteRowDelayed(row);
        m_host->Layout();
    }
    return true;
}

// The command that created the row is dropped from the history rather than answered by a delete,
// so undo never meets the abandoned row. The modified mark goes back to its value from before
// NewRow.
void CCSSGridModel::WithdrawNewRow(Row* row) {
    BeforeChange();
    m_history.DropLast(m_newRowCommand);
    m_newRowCommand = nullptr;
    // The row object waits for the host's posted call: its edit may still be unwinding.
    m_sheet.RemoveRow(row, true);
    m_bModified = m_modifiedBeforeNewRow;
    m_host->Invalidate();
}

// Clearing the selection makes EditItem pass through SetCurSel, so the row is selected again
// through the sheet.
bool CCSSGridModel::StartCaptionEdit(Row* row) {
    if (!EndEditItem(true) || row->IsPendingDelete())
        return false;
    m_edit.Select(nullptr);
    return EditItem(row);
}

// The part is set before the edit begins, so FormatProperty gives the name as the editor's
// starting text. On failure it is reset so that the row shows its value again.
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

// While the selected row is itself being edited this refuses. Unlike EditNamePart it does not
// commit first; EditItem ends the edit of any other row.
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

// ch is one of the row's escape characters. Any of them ends a rule's caption edit, and a
// comment's edit ignores them all. A declaration's value edit ends on any of them, and its name
// edit ends on ';'. Any other escape character commits the name and opens the value.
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

// A declaration edits its name or its value depending on the clicked area. Other rows edit their
// caption, and true is returned whether or not that edit started.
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

// Space, Enter or line feed on a placeholder, when not auto-repeated, creates a row at count - 1,
// just before the placeholder that closes the list. For example, a rule with three declarations
// has 4 sub-rows, so the new one goes to place 3.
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
    // A character typed on a selected declaration first opens its value edit.
    if (!EditValuePart(static_cast<CCSSGridCtrlPropertyValue*>(row)))
        return false;
    // Escape, Enter and line feed give false once the value edit is open.
    if (ch == 27 || ch == '\r' || ch == '\n')
        return false;
    const std::string& text = m_edit.Text();
    // A blank typed when the edit text already ends in a blank gives false.
    return !(ch == ' ' && !text.empty() && text.back() == ' ');
}

bool CCSSGridModel::OnShortcut(Shortcut shortcut) {
    // While a caption or value is edited, the keys belong to the editor.
    Row* selected = m_edit.Selected();
    if (!selected || m_edit.EditRow())
        return false;
    switch (shortcut) {
        // Insert reports true even when InsertAtSelection creates nothing.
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

// Chooses the next row of the same list, else the previous one, else the parent. Because a rule's
// placeholder ends its list, deleting a rule's only declaration selects that rule's "Add Property"
// row.
CCSSGridModel::Row* CCSSGridModel::RowToSelectAfterDelete(Row* row) const {
    row = Acting(row);
    const Row::RowList& list = ListOf(row->GetParent());
    const int index = m_tree.IndexOf(row);
    if (index < 0)
        return nullptr;
    if (static_cast<size_t>(index) + 1 < list.size())
        return list[index + 1].get();
    if (index > 0)
        return list[index - 1].get();
    return row->GetParent();
}

// Refuses while an edit runs. The next selection is found before deleting, because the row's index
// is gone afterwards.
bool CCSSGridModel::DeleteSelected() {
    Row* row = Acting(m_edit.Selected());
    if (!row || !GetDocument() || m_edit.EditRow())
        return false;
    // The placeholders stay: every list keeps its one.
    if (!row->GetCssNode())
        return false;
    Row* next = RowToSelectAfterDelete(row);
    DeleteRow(row);
    SetCurSel(next);
    if (next)
        GridSheet::EnsureVisible(next);
    return true;
}

// A running edit is committed first, and the call stops if that commit removed the row.
void CCSSGridModel::SetRowEnabled(Row* row, bool enabled) {
    row = Acting(row);
    css_node_tag* node = row->GetCssNode();
    if (!node || !EndEditFor(row))
        return;
    // Only a change is kept: its command sets the other state each time it is applied.
    if ((node->enabled != 0) != enabled)
        RunCommand(GridHistory::RecordEnable(m_tree.PathOf(row), node->enabled != 0));
    m_host->Invalidate();
}

// Returns true for the top level (a null row) or for a row that survived the commit.
bool CCSSGridModel::EndEditFor(Row* row) {
    if (m_edit.EditRow())
        EndEditItem(true);
    return !row || !row->IsPendingDelete();
}

// ---- the end of an in-place edit ----

bool CCSSGridModel::TakeEditText(Row* row, const std::string& text, const std::string& start) {
    // changed compares the raw text with the start. kept compares the trimmed text, except for a
    // comment line, which keeps its blanks. For example, start "red" typed as "red " is changed
    // but not kept. An unedited start of " red " is kept but not changed, and its command then
    // gets no text.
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
        command = GridHistory::RecordSelectorEdit(m_tree.PathOf(row), std::move(written));
    } else {
        GridTextEdit edit{std::move(written), CCSSGridCtrlPropertyValue::kNone};
        if (row->Kind() == GridRowKind::Declaration)
            edit.part = static_cast<CCSSGridCtrlPropertyValue*>(row)->GetEditPart();
        // A comment's line is no node of its own: the change is one of its comment.
        command =
            GridHistory::RecordTextEdit(m_tree.PathOf(Acting(row)), m_tree.PathOf(row), std::move(edit));
    }
    BeforeChange();
    if (kept)
        m_history.Run(std::move(command), m_sheet);
    else
        command->Do(m_sheet);
    // The modified mark follows the raw text, so a change of blanks alone still sets it.
    if (changed)
        m_bModified = true;
    return true;
}

// ---- navigation and mouse decisions ----

bool CCSSGridModel::MoveSelection(bool down) {
    Row* row = m_edit.Selected();
    // With nothing selected, both directions select the first shown top-level row.
    if (!row) {
        Row* first = FirstVisible(m_tree.Rows());
        if (!first)
            return false;
        EndEditItem(true);
        SetCurSel(first);
        return true;
    }
    const int index = m_tree.IndexOf(row);
    if (index < 0)
        return false;
    const Row::RowList& list = ListOf(row->GetParent());
    Row* target = nullptr;
    // Going down from an expanded rule enters its first shown sub-row.
    if (IsRule(row) && row->IsExpanded() && row->HasSubItems() && down) {
        target = FirstVisible(row->GetSubRows());
    } else {
        target = Sibling(list, index, down);
        // Going up onto a sibling lands on the row painted just above, which may lie deep inside
        // expanded rules.
        if (target && !down) {
            target = Deepest(target);
        } else if (!target && row->GetParent()) {
            if (!down) {
                // Going up from the first shown row of a list selects its parent.
                target = row->GetParent();
            } else {
                // Going down past the last shown row takes the parent's next row in the outer
                // list, and only when that row is shown. Only one level is climbed.
                const Row::RowList& outer = ListOf(row->GetParent()->GetParent());
                const int parentIndex = m_tree.IndexOf(row->GetParent());
                if (parentIndex >= 0 && static_cast<size_t>(parentIndex) + 1 < outer.size() &&
                    outer[parentIndex + 1]->IsVisible())
                    target = outer[parentIndex + 1].get();
            }
        }
    }
    if (!target || target == row)
        return false;
    SetCurSel(target);
    return true;
}

// Declarations and both comment kinds are excluded. The call returns false when the row is already
// in the requested state.
bool CCSSGridModel::ExpandSelected(bool expand) {
    Row* row = m_edit.Selected();
    if (!row || !row->IsGroup() || row->Kind() == GridRowKind::Comment ||
        row->Kind() == GridRowKind::SubComment || row->IsExpanded() == expand)
        return false;
    row->Expand(expand);
    m_host->LayoutRow(row);
    return true;
}

// A running edit is committed first, and that commit can remove this row.
bool CCSSGridModel::ToggleExpanded(Row* row) {
    if (!row || row->IsPendingDelete() || !row->IsGroup() || !row->HasSubItems())
        return false;
    EndEditItem(true);
    if (row->IsPendingDelete())
        return false;
    row->Expand(!row->IsExpanded());
    m_host->LayoutRow(row);
    return true;
}

bool CCSSGridModel::OnButtonUp(Row* row) {
    // A placeholder acts on button release only when it was already selected and no edit runs.
    if (!row || row != m_edit.Selected() || m_edit.EditRow())
        return false;
    Row* parent = row->GetParent();
    if (row->Kind() == GridRowKind::AddProperty) {
        // The parent's own flag counts here, not its ancestors'.
        if (!parent || !parent->IsEnabled())
            return false;
        NewProperty(parent, static_cast<int>(parent->GetSubItemsCount()) - 1);
        return true;
    }
    if (row->Kind() == GridRowKind::AddRule) {
        if (parent && !parent->IsEnabled())
            return false;
        // A null parent means the top-level "Add Rule" row.
        NewRule(parent, static_cast<int>(ListOf(parent).size()) - 1);
        return true;
    }
    return false;
}

// The row must already be selected. A disabled row reports the double click as handled.
bool CCSSGridModel::OnDoubleClick(Row* row, bool nameArea) {
    if (!row || row != m_edit.Selected())
        return false;
    // A disabled row takes no double click at all, not even the window's own.
    if (!IsRowEnabled(row))
        return true;
    // A further comment line passes the double click to its comment, so the edit starts with the
    // whole comment text.
    if (row->Kind() == GridRowKind::SubComment && row->GetParent()) {
        row = row->GetParent();
        m_edit.Select(row);
    }
    return OnClickEdit(row, nameArea);
}

// ---- running commands ----

bool CCSSGridModel::RunCommand(std::unique_ptr<GridCommand> command) {
    // BeforeChange runs before any history change. The mark is set only when the history ran the
    // command.
    BeforeChange();
    if (!m_history.Run(std::move(command), m_sheet))
        return false;
    m_bModified = true;
    return true;
}

// Builds a path innermost-first: the place within the parent, clamped to 0 through the parent
// node's child count, then the parent's own path. For example, a parent with path {2} and 3
// children at position 7 gives {3, 2}.
std::vector<int> CCSSGridModel::PlaceIn(const Row* parent, int position) const {
    const css_rule_tag* node = m_sheet.NodeOf(parent);
    std::vector<int> path;
    path.push_back(std::clamp(position, 0, node ? static_cast<int>(node->children.size()) : 0));
    if (parent) {
        const std::vector<int> above = m_tree.PathOf(parent);
        path.insert(path.end(), above.begin(), above.end());
    }
    return path;
}

// ---- undo and redo ----

bool CCSSGridModel::Undo() {
    // The running edit is committed first, so its text becomes a command of its own before the
    // history steps. When that commit was recorded, this undo is the step that takes it back.
    if (!CanUndo())
        return false;
    EndEditItem(true);
    BeforeChange();
    if (!m_history.Undo(m_sheet))
        return false;
    AfterHistoryStep();
    return true;
}

bool CCSSGridModel::Redo() {
    if (!CanRedo())
        return false;
    EndEditItem(true);
    BeforeChange();
    if (!m_history.Redo(m_sheet))
        return false;
    AfterHistoryStep();
    return true;
}

void CCSSGridModel::AfterHistoryStep() {
    // The mark follows the history: clear exactly where the document was last saved.
    m_bModified = !m_history.IsAtSaved();
    // Back at the save point, the rows' own marks are cleared as well.
    if (!m_bModified)
        m_tree.ClearModified();
    m_host->Layout();
    m_host->Invalidate();
}

// ---- editing operations ----

css_rule_tag* CCSSGridModel::HolderOf(const Row* parent) const {
    // Only the top level and rules that are not statements hold children. Any other parent gives
    // null, and callers take that as refusal.
    if (parent && (parent->Kind() != GridRowKind::Rule || IsCssStatementRule(parent->GetCssNode())))
        return nullptr;
    return m_sheet.NodeOf(parent);
}

// Returns the place just after the last leading statement at the top of the sheet. For example,
// [comment, @charset, comment, @import, .a{}] gives 4. Comments before the first statement do not
// move the place: [comment, .a{}] gives 0.
int CCSSGridModel::FirstRulePlace() const {
    if (!GetDocument() || !GetDocument()->root)
        return 0;
    const CssNodeList& nodes = GetDocument()->root->children;
    int place = 0;
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (IsLeadingStatement(nodes[i]))
            place = static_cast<int>(i) + 1;
        else if (nodes[i]->type != CSS_NODE_COMMENT)
            break;
    }
    return place;
}

// Only top-level nodes that are not comments are pushed below the leading statements.
int CCSSGridModel::RulePlace(const Row* parent, int position, int32_t nodeType) const {
    if (parent || nodeType == CSS_NODE_COMMENT)
        return position;
    return std::max(position, FirstRulePlace());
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
    // A mix of rules and comments is placed as rules are.
    position = RulePlace(parent, position, onlyComments ? CSS_NODE_COMMENT : CSS_NODE_RULE);
    RunCommand(std::make_unique<GridInsertCommand>(PlaceIn(parent, position), std::move(nodes), preview));
}

void CCSSGridModel::InsertCssText(int position, const std::string& text, Row* parent) {
    if (HasDocument())
        InsertRules(position, ParseGridRules(*GetDocument(), text), parent);
}

void CCSSGridModel::InsertRules(int position, std::vector<GridNodeSnapshot> rules, Row* parent) {
    if (!HasDocument() || !EndEditFor(parent))
        return;
    Row* target = nullptr;
    // Climbs to the nearest enclosing at-rule. At each level it leaves, the position becomes that
    // row's own index. For example, with a declaration selected inside rule .a at top-level index
    // 5, the rules go to top-level place 5, just before .a.
    for (Row* row = Acting(parent); row; row = row->GetParent()) {
        if (row->Kind() == GridRowKind::Rule && static_cast<CCSSGridCtrlPropertyStyle*>(row)->IsAtRule()) {
            target = row;
            break;
        }
        position = m_tree.IndexOf(row);
    }
    InsertNodes(target, position, std::move(rules), true);
}

void CCSSGridModel::InsertDeclarations(Row* ruleRow, const std::string& text, int position) {
    // Declarations need a rule that holds children and has a node.
    if (!HasDocument() || !ruleRow || !HolderOf(ruleRow) || !ruleRow->GetCssNode() || !EndEditFor(ruleRow))
        return;
    InsertNodes(ruleRow, position, ParseGridDeclarations(*GetDocument(), text), true);
}

void CCSSGridModel::InsertComments(Row* parent, int position, const std::string& text) {
    if (!HasDocument() || (parent && !parent->GetCssNode()) || !EndEditFor(parent))
        return;
    InsertNodes(parent, position, ParseGridComments(*GetDocument(), text), false);
}

bool CCSSGridModel::PasteCss() {
    // The clipboard is closed before any edit is committed or any node is inserted.
    Row* selected = Acting(m_edit.Selected());
    if (!selected || !m_clipboard || !HasDocument() || !m_clipboard->Open())
        return false;
    std::string text;
    const bool hasText = m_clipboard->GetText(text);
    m_clipboard->Close();
    if (!hasText || !EndEditFor(selected))
        return false;
    const int p = m_tree.IndexOf(selected);
    Row* parent = selected->GetParent();
    if (IsGridRuleText(text)) {
        InsertCssText(p, text, parent);
    } else if (IsGridDeclarationText(text)) {
        // A selected rule takes the declarations at its start. A selected declaration's rule takes
        // them at its place. Elsewhere the text becomes comments.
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
    // The format context lives only for this one call: it indents declarations and puts each
    // block's opening brace on a new line.
    CssFormatContext context;
    InitCssFormatContext(context, CSS_FORMAT_INDENT_PROPERTIES | CSS_FORMAT_BLOCK_BEGIN_ON_NEW_LINE,
                         GetDocument() ? GetDocument()->root : nullptr);
    const std::string text = FormatGridNodeAlone(&context, row->GetCssNode());
    DestroyCssFormatContext(context);
    m_clipboard->SetText(text);
    m_clipboard->Close();
    return true;
}

bool CCSSGridModel::CutRow(Row* row) {
    row = Acting(row);
    // The row is deleted only after its text reached the clipboard.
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
    RunCommand(GridHistory::RecordDelete(m_tree.PathOf(row)));
}

// Called from EndEditItem while the row's edit is still ending. The true flag asks RecordDelete
// for its delayed form.
void CCSSGridModel::DeleteRowDelayed(Row* row) {
    if (row->IsPendingDelete() || !row->GetCssNode())
        return;
    RunCommand(GridHistory::RecordDelete(m_tree.PathOf(row), true));
}

// Climbs to the top of the node's tree and compares it with this document's root. A detached
// subtree, or a node of another document, gives false. The node must not be null.
bool CCSSGridModel::HoldsNode(const css_node_tag* node) const {
    if (!GetDocument())
        return false;
    while (node->parent)
        node = node->parent;
    return node == GetDocument()->root;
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
    // The parent must be enabled and must hold children; for the top level, the document must
    // exist.
    if (!HasDocument() || !EndEditFor(parent) || (parent && !IsRowEnabled(parent)) || !HolderOf(parent))
        return;
    const std::vector<int> path = PlaceIn(parent, RulePlace(parent, position, nodeType));
    auto command = std::make_unique<GridNewRowCommand>(path, nodeType);
    // The raw pointer remains after the history takes ownership. EndEditItem uses it to check
    // whether this command is still the last one.
    const GridCommand* made = command.get();
    // The mark from before the command is restored if the new row is withdrawn.
    const bool modified = m_bModified;
    if (!RunCommand(std::move(command)))
        return;
    // The new row is found by the same path that the command inserted at.
    Row* row = m_tree.AtPath(path);
    m_newRow = row;
    m_newRowCommand = made;
    m_modifiedBeforeNewRow = modified;
    // A new declaration starts with its name, rules and comments with their caption.
    if (nodeType == CSS_NODE_DECLARATION)
        EditNamePart(static_cast<CCSSGridCtrlPropertyValue*>(row));
    else
        StartCaptionEdit(row);
}

// The new row goes at the selection's index, above the selected row.
void CCSSGridModel::NewPropertyAtSelection() {
    if (Row* selected = Acting(m_edit.Selected()))
        NewProperty(selected->GetParent(), m_tree.IndexOf(selected));
}

void CCSSGridModel::NewCommentAtSelection() {
    if (Row* selected = Acting(m_edit.Selected()))
        NewComment(selected->GetParent(), m_tree.IndexOf(selected));
}

// At the top level, or inside an at-rule, a new rule is made; inside a plain rule, a declaration
// is made. Under any other parent nothing is created.
void CCSSGridModel::InsertAtSelection() {
    Row* selected = Acting(m_edit.Selected());
    if (!selected) {
        NewRule(nullptr, 0);
        return;
    }
    Row* parent = selected->GetParent();
    if (!parent) {
        NewRule(nullptr, m_tree.IndexOf(selected));
    } else if (parent->Kind() == GridRowKind::Rule) {
        if (static_cast<CCSSGridCtrlPropertyStyle*>(parent)->IsAtRule())
            NewRule(parent, m_tree.IndexOf(selected));
        else
            NewProperty(parent, m_tree.IndexOf(selected));
    }
}

// ---- moves ----

bool CCSSGridModel::MoveRow(Row* row, bool down) {
    row = Acting(row);
    if (!row || !HasDocument())
        return false;
    const GridRowKind kind = row->Kind();
    // Placeholders and comment lines report true without moving.
    if (kind != GridRowKind::Rule && kind != GridRowKind::Declaration && kind != GridRowKind::Comment)
        return true;
    if (!EndEditFor(row))
        return false;
    const Row::RowList& list = ListOf(row->GetParent());
    const int index = m_tree.IndexOf(row);
    Row* neighbour = nullptr;
    // Going down never passes the closing placeholder.
    if (down && static_cast<size_t>(index) + 1 < list.size() && !list[index + 1]->IsPlaceholder())
        neighbour = list[index + 1].get();
    if (!down && index > 0)
        neighbour = list[index - 1].get();
    // Entering a rule going down puts the row first in it; going up puts it last.
    auto intoRule = [&](Row* rule) {
        return MoveRowTo(row, rule, down ? 0 : static_cast<int>(CssChildCount(rule->GetCssNode())));
    };
    auto isRule = [](const Row* r) { return r && r->Kind() == GridRowKind::Rule; };
    // A statement such as «@import url(a.css)» takes nothing in: a row passes over it.
    auto holds = [&](const Row* r) { return isRule(r) && !IsCssStatementRule(r->GetCssNode()); };
    if (neighbour) {
        // A rule enters only an at-rule that is its neighbour. Declarations and comments enter any
        // neighbour rule that holds children.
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
        return MoveRowTo(row, outer, down ? m_tree.IndexOf(parent) + 1 : m_tree.IndexOf(parent));
    if (kind != GridRowKind::Declaration && isRule(parent))
        return MoveRowTo(row, parent->GetParent(),
                         down ? m_tree.IndexOf(parent) + 1 : m_tree.IndexOf(parent));
    if (kind == GridRowKind::Rule)
        return false;
    // Into the next rule in that direction, searched outwards.
    for (Row* from = row; from; from = from->GetParent()) {
        const Row::RowList& around = ListOf(from->GetParent());
        const int at = m_tree.IndexOf(from);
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
    // A leading statement at the top may change places only with the comments and statements that
    // begin the sheet. end counts them without the statement itself.
    if (IsLeadingStatement(node) && !row->GetParent() && m_tree.IndexOf(row) < first) {
        // Comments among them and after them may change places with it.
        const CssNodeList& nodes = GetDocument()->root->children;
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
    std::vector<int> to = newParent ? m_tree.PathOf(newParent) : std::vector<int>{};
    const int index = m_tree.IndexOf(row);
    size_t level = 0;
    // to[level] is the index of above in its own list. When that list is the row's list and above
    // comes after the row, removing the row shifts it up by one. For example, a row at index 1 and
    // a target rule at index 3 of the same list give 2.
    for (const Row* above = newParent; above; above = above->GetParent(), ++level) {
        if (above == row)
            return false;  // a row never goes into itself
        if (above->GetParent() == row->GetParent() && to[level] > index)
            --to[level];
    }
    to.insert(to.begin(), position);
    return RunCommand(std::make_unique<GridMoveCommand>(m_tree.PathOf(row), std::move(to)));
}

// ---- live preview ----

void CCSSGridModel::SendCurrent() {
    // Called by the edit session. Only a declaration whose own name or value is being edited is
    // sent, and an empty name is never sent.
    if (!m_sheet.HasPages())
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
    // owned holds the new node from the moment it is created.
    const GridNodeSnapshot owned(typed);
    typed->enabled = declaration->enabled;
    typed->name = name ? std::string_view(m_edit.Text()) : declaration->name.view();
    SetCssDeclarationValue(name ? declaration->value.view() : std::string_view(m_edit.Text()), typed,
                           GetDocument()->colors);
    m_sheet.PreviewTyping(CssStandIn{declaration, typed});
    // The mark tells EndEditItem to show the document again to the pages when the edit changes
    // nothing.
    m_edit.MarkPreviewed();
}
