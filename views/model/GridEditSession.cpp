/*
 * Tracks the grid's selection and in-place edit, marking edit groups along the selected row's
 * parent chain. Begin takes the row's edit text as both start and current text, SetText restarts
 * the preview timer only for declarations, and End hands back both texts and whether a preview was
 * shown, clearing every field and stopping the timer.
 */
#include "views/model/GridEditSession.h"

namespace {

// Walks from the row up its parents, setting the mark on each edit group; a null row changes
// nothing.
void MarkInSelection(CCSSGridCtrlPropertyBase* row, bool in) {
    for (; row; row = row->GetParent())
        if (auto* group = dynamic_cast<CCSSGridCtrlPropertyBaseEditGroup*>(row))
            group->m_bInSelection = in;
}

}  // namespace

void GridEditSession::Select(Row* row) {
    // The old chain is unmarked before the new one is marked, so groups on both chains end up
    // marked.
    MarkInSelection(m_selected, false);
    m_selected = row;
    MarkInSelection(m_selected, true);
}

void GridEditSession::Begin(Row* row) {
    m_multiLineComment = row->Kind() == GridRowKind::Comment && row->HasSubItems();
    m_editRow = row;
    m_previewed = false;
    m_start = row->FormatProperty();
    m_text = m_start;
}

void GridEditSession::SetText(const std::string& text) {
    if (!m_editRow)
        return;
    m_text = text;
    if (m_editRow->Kind() == GridRowKind::Declaration)
        m_previewTimer.Restart();
}

GridEditSession::Ended GridEditSession::End() {
    Ended ended{m_editRow, std::move(m_text), std::move(m_start), m_previewed};
    m_editRow = nullptr;
    m_previewed = false;
    m_text.clear();
    m_start.clear();
    m_multiLineComment = false;
    m_previewTimer.Stop();
    return ended;
}

void GridEditSession::Reset() {
    End();
    m_selected = nullptr;
}
