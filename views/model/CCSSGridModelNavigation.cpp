// Moving the selection with the arrow keys along the document tree, expanding and collapsing,
// and what the mouse buttons ask of the selected row.
#include "views/model/CCSSGridModel.h"

namespace {

using Row = CCSSGridCtrlPropertyBase;

bool IsRule(const Row* row) {
    return row && row->Kind() == GridRowKind::Rule;
}

Row* LastVisible(const Row::RowList& list) {
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if ((*it)->IsVisible())
            return it->get();
    return nullptr;
}

Row* FirstVisible(const Row::RowList& list) {
    for (const auto& row : list)
        if (row->IsVisible())
            return row.get();
    return nullptr;
}

// The row painted just above a row reached by Up: inside expanded rules, their last shown row.
Row* Deepest(Row* row) {
    // The loop stops at an expanded rule that shows no row, and that rule is kept as the result.
    while (IsRule(row) && row->IsExpanded()) {
        Row* last = LastVisible(row->GetSubRows());
        if (!last)
            break;
        row = last;
    }
    return row;
}

// The next (or previous) visible row of the same list.
Row* Sibling(const Row::RowList& list, int index, bool down) {
    const int step = down ? 1 : -1;
    // Hidden rows are skipped; the result is null once the list ends in that direction.
    for (int i = index + step; i >= 0 && i < static_cast<int>(list.size()); i += step)
        if (list[i]->IsVisible())
            return list[i].get();
    return nullptr;
}

}  // namespace

bool CCSSGridModel::MoveSelection(bool down) {
    Row* row = m_edit.Selected();
    // With nothing selected, either key selects the first visible top-level row, ending any open
    // edit.
    if (!row) {
        Row* first = FirstVisible(GetRows());
        if (!first)
            return false;
        EndEditItem(true);
        SetCurSel(first);
        return true;
    }
    const int index = GetRowIndex(row);
    // A row not found in its list stays selected.
    if (index < 0)
        return false;
    const Row::RowList& list = ListOf(row->GetParent());
    Row* target = nullptr;
    // Down from an expanded rule enters its first visible sub-row; with none shown, the selection
    // stays.
    if (IsRule(row) && row->IsExpanded() && row->HasSubItems() && down) {
        target = FirstVisible(row->GetSubRows());
    } else {
        target = Sibling(list, index, down);
        if (target && !down) {
            // Up onto a previous sibling lands on its deepest shown row, the one painted just
            // above.
            target = Deepest(target);
        } else if (!target && row->GetParent()) {
            if (!down) {
                target = row->GetParent();
            } else {
                // Down past the last row of a list goes to the parent's next row, but only when
                // that row is visible. It climbs one level only, so the last row of the last
                // top-level rule stays put.
                const Row::RowList& outer = ListOf(row->GetParent()->GetParent());
                const int parentIndex = GetRowIndex(row->GetParent());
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

bool CCSSGridModel::ExpandSelected(bool expand) {
    Row* row = m_edit.Selected();
    // Comment rows, sub-comments and rows already in the asked state are left alone.
    if (!row || !row->IsGroup() || row->Kind() == GridRowKind::Comment ||
        row->Kind() == GridRowKind::SubComment || row->IsExpanded() == expand)
        return false;
    row->Expand(expand);
    m_host->LayoutRow(row);
    return true;
}

bool CCSSGridModel::ToggleExpanded(Row* row) {
    if (!row || row->IsPendingDelete() || !row->IsGroup() || !row->HasSubItems())
        return false;
    EndEditItem(true);
    // Ending the edit may have taken the row out for a delayed delete, so the flag is checked
    // again.
    if (row->IsPendingDelete())
        return false;
    row->Expand(!row->IsExpanded());
    m_host->LayoutRow(row);
    return true;
}

bool CCSSGridModel::OnButtonUp(Row* row) {
    // Only the selected row acts, and not while an in-place edit is open.
    if (!row || row != m_edit.Selected() || m_edit.EditRow())
        return false;
    Row* parent = row->GetParent();
    if (row->Kind() == GridRowKind::AddProperty) {
        // The parent's own flag counts here, not its ancestors'.
        if (!parent || !parent->IsEnabled())
            return false;
        // This is the place of the last sub-row: a rule with 4 sub-rows gets its new declaration
        // at position 3.
        NewProperty(parent, static_cast<int>(parent->GetSubItemsCount()) - 1);
        return true;
    }
    if (row->Kind() == GridRowKind::AddRule) {
        // A top-level placeholder, which has no parent, is always allowed.
        if (parent && !parent->IsEnabled())
            return false;
        NewRule(parent, static_cast<int>(ListOf(parent).size()) - 1);
        return true;
    }
    return false;
}

bool CCSSGridModel::OnDoubleClick(Row* row, bool nameArea) {
    // Returning false lets the window run its own double click.
    if (!row || row != m_edit.Selected())
        return false;
    // A disabled row takes no double click at all, not even the window's own.
    if (!IsRowEnabled(row))
        return true;
    // A sub-comment line forwards the click to its comment row, which becomes the selection.
    if (row->Kind() == GridRowKind::SubComment && row->GetParent()) {
        row = row->GetParent();
        m_edit.Select(row);
    }
    return OnClickEdit(row, nameArea);
}
