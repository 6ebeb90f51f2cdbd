// The grid's undo history: entries by position path, in chunks, undone and redone by group.
#include <algorithm>

#include "core/base/FailureLog.h"
#include "core/base/StringHelpers.h"
#include "css/CCSSParser.h"
#include "css/CssWriter.h"
#include "views/model/CCSSGridModel.h"

namespace {

// The selectors as the history keeps them: read back by SetCssRuleSelectors they give the same list.
std::string SelectorHistoryText(const css_node_tag* node) {
    return base::Join(static_cast<const css_rule_tag*>(node)->selectors, ", ");
}

}  // namespace

int CCSSGridModel::KindOf(const Row* row) {
    switch (row->Kind()) {
        case GridRowKind::Rule:
            return _UNDO_HISTORY_OBJ::kRule;
        case GridRowKind::Declaration:
            return _UNDO_HISTORY_OBJ::kDeclaration;
        default:
            return _UNDO_HISTORY_OBJ::kComment;
    }
}

int CCSSGridModel::HistoryPosition() const {
    if (!m_pHistoryChunk)
        return 0;
    return (m_nHistoryChunk - 1) * static_cast<int>(kHistoryChunkSize) + m_pHistoryChunk->nPos;
}

bool CCSSGridModel::AtTip() const {
    return m_pHistoryChunk && static_cast<size_t>(m_nHistoryChunk) == m_arrHistory.size() &&
           static_cast<size_t>(m_pHistoryChunk->nPos) == m_pHistoryChunk->entries.size();
}

bool CCSSGridModel::CanUndo() const {
    return m_pHistoryChunk && !m_bApplyingHistory && (m_nHistoryChunk > 1 || m_pHistoryChunk->nPos > 0);
}

bool CCSSGridModel::CanRedo() const {
    return m_pHistoryChunk && !m_bApplyingHistory && !AtTip();
}

CCSSGridModel::_UNDO_HISTORY_OBJ* CCSSGridModel::EntryBeforeTip() const {
    if (!AtTip() || m_pHistoryChunk->nPos == 0)
        return nullptr;
    return m_pHistoryChunk->entries[m_pHistoryChunk->nPos - 1].get();
}

void CCSSGridModel::ClearHistory() {
    m_arrHistory.clear();
    m_pHistoryChunk = nullptr;
    m_nHistoryChunk = 0;
}

void CCSSGridModel::BeginGroup() {
    if (m_nHistoryGroupDepth++ == 0)
        ++m_nHistoryGroup;
}

void CCSSGridModel::EndGroup() {
    if (m_nHistoryGroupDepth > 0 && --m_nHistoryGroupDepth == 0)
        ++m_nHistoryGroup;
}

void CCSSGridModel::Record(std::unique_ptr<_UNDO_HISTORY_OBJ> entry) {
    if (m_nHistoryGroupDepth == 0)
        ++m_nHistoryGroup;
    entry->nGroup = m_nHistoryGroup;
    const int position = HistoryPosition();
    if (!m_pHistoryChunk) {
        m_arrHistory.push_back(std::make_unique<_UNDO_HISTORY_CHUNK>());
        m_nHistoryChunk = 1;
        m_pHistoryChunk = m_arrHistory.back().get();
    } else {
        m_pHistoryChunk->entries.resize(m_pHistoryChunk->nPos);
        m_arrHistory.resize(m_nHistoryChunk);
    }
    // The saved state lay in the dropped tail: no step leads back to it.
    if (m_nSavedPosition > position)
        m_nSavedPosition = -1;
    if (m_pHistoryChunk->entries.size() >= kHistoryChunkSize) {
        m_arrHistory.push_back(std::make_unique<_UNDO_HISTORY_CHUNK>());
        ++m_nHistoryChunk;
        m_pHistoryChunk = m_arrHistory.back().get();
    }
    m_pHistoryChunk->entries.push_back(std::move(entry));
    ++m_pHistoryChunk->nPos;
}

std::unique_ptr<CCSSGridModel::_UNDO_HISTORY_OBJ> CCSSGridModel::NewEntry(int action, Row* row) {
    auto entry = std::make_unique<_UNDO_HISTORY_OBJ>();
    entry->nAction = action;
    entry->nKind = KindOf(row);
    entry->vecPath = GetRowPath(row);
    return entry;
}

void CCSSGridModel::ChangedEntryBeforeTip() {
    // The saved state was the one before this change: it is no longer in the history.
    if (m_nSavedPosition == HistoryPosition())
        m_nSavedPosition = -1;
}

void CCSSGridModel::RecordEdit(std::unique_ptr<_UNDO_HISTORY_OBJ> entry) {
    // The first text of a row just inserted becomes the insert's text, not an entry of its own.
    _UNDO_HISTORY_OBJ* last = EntryBeforeTip();
    if (last && last->nAction == _UNDO_HISTORY_OBJ::kInsert && last->strText.empty() &&
        last->vecPath == entry->vecPath) {
        last->strText = entry->strText;
        return ChangedEntryBeforeTip();
    }
    Record(std::move(entry));
}

void CCSSGridModel::RecordTextEdit(Row* row) {
    if (m_bApplyingHistory)
        return;
    row = Acting(row);
    auto entry = NewEntry(_UNDO_HISTORY_OBJ::kTextEdit, row);
    entry->strText = FormatNode(row->GetCssNode());
    entry->node = SnapshotNode(row->GetCssNode());
    RecordEdit(std::move(entry));
}

void CCSSGridModel::RecordSelectorEdit(Row* row) {
    if (m_bApplyingHistory)
        return;
    auto entry = NewEntry(_UNDO_HISTORY_OBJ::kSelectorEdit, row);
    entry->strText = SelectorHistoryText(row->GetCssNode());
    RecordEdit(std::move(entry));
}

void CCSSGridModel::RecordEnable(Row* row) {
    if (m_bApplyingHistory)
        return;
    auto entry = NewEntry(_UNDO_HISTORY_OBJ::kEnable, row);
    entry->strText = row->GetCssNode()->enabled ? "1" : "0";
    Record(std::move(entry));
}

void CCSSGridModel::RecordDelete(Row* row) {
    if (m_bApplyingHistory)
        return;
    auto entry = NewEntry(_UNDO_HISTORY_OBJ::kDelete, row);
    entry->strText = FormatNode(row->GetCssNode());
    entry->node = SnapshotNode(row->GetCssNode());
    Record(std::move(entry));
}

void CCSSGridModel::RecordInsert(Row* row) {
    if (m_bApplyingHistory)
        return;
    auto entry = NewEntry(_UNDO_HISTORY_OBJ::kInsert, row);
    Record(std::move(entry));
}

void CCSSGridModel::RecordMove(Row* row, const std::vector<int>& oldPath) {
    if (m_bApplyingHistory)
        return;
    auto entry = NewEntry(_UNDO_HISTORY_OBJ::kMove, row);
    entry->vecPath2 = oldPath;
    _UNDO_HISTORY_OBJ* last = EntryBeforeTip();
    if (last && last->nAction == _UNDO_HISTORY_OBJ::kMove && last->vecPath == oldPath) {
        last->vecPath = entry->vecPath;
        return ChangedEntryBeforeTip();
    }
    Record(std::move(entry));
}

bool CCSSGridModel::Undo() {
    if (!CanUndo())
        return false;
    EndEditItem(true);
    if (!CanUndo())
        return false;
    for (;;) {
        if (--m_pHistoryChunk->nPos < 0) {
            m_pHistoryChunk->nPos = 0;
            --m_nHistoryChunk;
            m_pHistoryChunk = m_arrHistory[m_nHistoryChunk - 1].get();
            m_pHistoryChunk->nPos = static_cast<int>(m_pHistoryChunk->entries.size()) - 1;
        }
        _UNDO_HISTORY_OBJ& entry = *m_pHistoryChunk->entries[m_pHistoryChunk->nPos];
        const int group = entry.nGroup;
        ApplyEntry(entry);
        if (!CanUndo())
            break;
        const _UNDO_HISTORY_OBJ* before = m_pHistoryChunk->nPos > 0
                                              ? m_pHistoryChunk->entries[m_pHistoryChunk->nPos - 1].get()
                                              : m_arrHistory[m_nHistoryChunk - 2]->entries.back().get();
        if (before->nGroup != group)
            break;
    }
    AfterHistoryStep();
    return true;
}

bool CCSSGridModel::Redo() {
    if (!CanRedo())
        return false;
    EndEditItem(true);
    if (!CanRedo())
        return false;
    for (;;) {
        if (static_cast<size_t>(m_pHistoryChunk->nPos) == m_pHistoryChunk->entries.size()) {
            ++m_nHistoryChunk;
            m_pHistoryChunk = m_arrHistory[m_nHistoryChunk - 1].get();
            m_pHistoryChunk->nPos = 0;
        }
        _UNDO_HISTORY_OBJ& entry = *m_pHistoryChunk->entries[m_pHistoryChunk->nPos];
        const int group = entry.nGroup;
        ApplyEntry(entry);
        ++m_pHistoryChunk->nPos;
        if (AtTip())
            break;
        const _UNDO_HISTORY_OBJ* next =
            static_cast<size_t>(m_pHistoryChunk->nPos) < m_pHistoryChunk->entries.size()
                ? m_pHistoryChunk->entries[m_pHistoryChunk->nPos].get()
                : m_arrHistory[m_nHistoryChunk]->entries.front().get();
        if (next->nGroup != group)
            break;
    }
    AfterHistoryStep();
    return true;
}

void CCSSGridModel::AfterHistoryStep() {
    // The mark follows the history: clear exactly where the document was last saved.
    m_bModified = HistoryPosition() != m_nSavedPosition;
    if (!m_bModified)
        ClearRowModified(m_rows);
    m_host->Layout();
    m_host->Invalidate();
}

bool CCSSGridModel::ResolveSlot(const std::vector<int>& path, Row*& parent, int& index) const {
    if (path.empty())
        return false;
    parent = nullptr;
    if (path.size() > 1) {
        parent = FindRowAtPath(std::vector<int>(path.begin() + 1, path.end()));
        if (!parent || !parent->GetCssNode() || parent->Kind() != GridRowKind::Rule)
            return false;
    }
    const css_node_tag* node = parent ? parent->GetCssNode() : m_pDocument->root;
    index = std::clamp(path[0], 0, static_cast<int>(CssChildCount(node)));
    return true;
}

void CCSSGridModel::InsertSnapshotAt(Row* parent, int index, const css_node_tag* snapshot) {
    css_node_tag* node = SnapshotNode(snapshot).release();
    InsertNodes(parent, index, {node}, node->type != CSS_NODE_COMMENT);
}

void CCSSGridModel::ApplyEntry(_UNDO_HISTORY_OBJ& entry) {
    const bool wasApplying = m_bApplyingHistory;
    m_bApplyingHistory = true;
    Row* row = nullptr;
    bool applied = true;
    switch (entry.nAction) {
        case _UNDO_HISTORY_OBJ::kTextEdit: {
            Row* old = FindRowAtPath(entry.vecPath);
            Row* parent = nullptr;
            int index = 0;
            if (!old || !old->GetCssNode() || !entry.node || !ResolveSlot(entry.vecPath, parent, index)) {
                applied = false;
                break;
            }
            const std::string current = FormatNode(old->GetCssNode());
            NodeSnapshot snapshot = SnapshotNode(old->GetCssNode());
            InsertSnapshotAt(parent, index, entry.node.get());
            DeleteRow(old);
            entry.strText = current;
            entry.node = std::move(snapshot);
            row = FindRowAtPath(entry.vecPath);
            break;
        }
        case _UNDO_HISTORY_OBJ::kSelectorEdit: {
            row = FindRowAtPath(entry.vecPath);
            if (!row || row->Kind() != GridRowKind::Rule) {
                row = nullptr;
                applied = false;
                break;
            }
            auto* style = static_cast<CCSSGridCtrlPropertyStyle*>(row);
            const std::string current = SelectorHistoryText(row->GetCssNode());
            WithdrawTree(row->GetCssNode());
            SetCssRuleSelectors(static_cast<css_rule_tag*>(row->GetCssNode()), entry.strText);
            PreviewTree(row->GetCssNode());
            FitPlaceholder(style);
            entry.strText = current;
            break;
        }
        case _UNDO_HISTORY_OBJ::kEnable: {
            row = FindRowAtPath(entry.vecPath);
            if (!row || !row->GetCssNode()) {
                row = nullptr;
                applied = false;
                break;
            }
            const bool enable = entry.strText == "1";
            row->GetCssNode()->enabled = enable ? 1 : 0;
            PreviewTree(row->GetCssNode());
            entry.strText = enable ? "0" : "1";
            break;
        }
        case _UNDO_HISTORY_OBJ::kDelete: {
            Row* parent = nullptr;
            int index = 0;
            if (!entry.node || !ResolveSlot(entry.vecPath, parent, index)) {
                applied = false;
                break;
            }
            InsertSnapshotAt(parent, index, entry.node.get());
            entry.nAction = _UNDO_HISTORY_OBJ::kInsert;
            row = FindRowAtPath(entry.vecPath);
            break;
        }
        case _UNDO_HISTORY_OBJ::kInsert: {
            Row* old = FindRowAtPath(entry.vecPath);
            if (!old || !old->GetCssNode()) {
                applied = false;
                break;
            }
            if (m_pSel == old)
                m_pSel = nullptr;
            entry.strText = FormatNode(old->GetCssNode());
            entry.node = SnapshotNode(old->GetCssNode());
            DeleteRow(old);
            entry.nAction = _UNDO_HISTORY_OBJ::kDelete;
            row = FindRowAtPath(entry.vecPath);
            break;
        }
        case _UNDO_HISTORY_OBJ::kMove: {
            Row* moved = FindRowAtPath(entry.vecPath);
            if (!moved || !moved->GetCssNode()) {
                applied = false;
                break;
            }
            std::unique_ptr<Row> owned = TakeRow(moved);
            Row* parent = nullptr;
            int index = 0;
            if (!ResolveSlot(entry.vecPath2, parent, index)) {
                // Put it back where it was, so the document and the rows stay together.
                const std::vector<int>& back = entry.vecPath;
                Row* home =
                    back.size() > 1 ? FindRowAtPath(std::vector<int>(back.begin() + 1, back.end())) : nullptr;
                InsertRowAt(home, std::move(owned), back[0]);
                applied = false;
                break;
            }
            css_node_tag* node = moved->GetCssNode();
            css_node_tag* oldParent = node->parent;
            if (node->type == CSS_NODE_RULE)
                WithdrawTree(node);
            RemoveCssNode(node, false);
            css_rule_tag* target = NodeOf(parent);
            index = std::clamp(index, 0, static_cast<int>(target->children.size()));
            target->children.insert(target->children.begin() + index, node);
            node->parent = target;
            if (oldParent && oldParent != target)
                PreviewNode(oldParent);
            PreviewTree(node);
            InsertRowAt(parent, std::move(owned), index);
            std::swap(entry.vecPath, entry.vecPath2);
            row = moved;
            break;
        }
        default:
            applied = false;
            break;
    }
    m_bApplyingHistory = wasApplying;
    if (!applied)
        base::LogFailure("grid", "undo history", "an entry names no row of the grid");
    if (row) {
        SetCurSel(row);
        EnsureVisible(row);
    }
}
