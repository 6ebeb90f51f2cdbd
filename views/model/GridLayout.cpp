#include "views/model/GridLayout.h"

#include <algorithm>

void CGridLayout::Update(const Row::RowList& rows) {
    m_lines.clear();
    Add(rows, 0);
    ScrollTo(m_pos);
}

void CGridLayout::Add(const Row::RowList& rows, int depth) {
    for (const auto& owned : rows) {
        Row* row = owned.get();
        if (!row->IsVisible())
            continue;
        m_lines.push_back({row, depth});
        if (row->IsExpanded())
            Add(row->GetSubRows(), depth + 1);
    }
}

void CGridLayout::SetRowHeight(int height) {
    m_rowHeight = std::max(1, height);
}

void CGridLayout::SetClientSize(int width, int height) {
    m_width = width;
    m_height = height;
    ScrollTo(m_pos);
}

void CGridLayout::TrackHeader(int delta) {
    const int low = m_rowHeight * 2;
    const int high = std::max(low, m_width - m_rowHeight * 2);
    m_nameColumn = std::clamp(m_nameColumn + delta, low, high);
}

int CGridLayout::ScrollPage() const {
    const int page = m_height / m_rowHeight - 1;
    return static_cast<int>(m_lines.size()) <= page ? 0 : page;
}

int CGridLayout::ScrollTotal() const {
    return ScrollPage() == 0 ? 0 : static_cast<int>(m_lines.size());
}

int CGridLayout::ScrollTo(int pos) {
    const int total = ScrollTotal();
    m_pos = total == 0 ? 0 : std::clamp(pos, 0, total - ScrollPage() + 1);
    return m_pos;
}

bool CGridLayout::EnsureVisible(const Row* row) {
    const int index = IndexOf(row);
    if (index < 0)
        return false;
    const int fullRows = std::max(1, m_height / m_rowHeight);
    if (index < m_pos)
        ScrollTo(index);
    else if (index >= m_pos + fullRows)
        ScrollTo(index - fullRows + 1);
    return true;
}

int CGridLayout::IndexOf(const Row* row) const {
    // Searched outward from the top line shown: the rows asked for are mostly on screen. No index
    // is kept, so that laying out a big sheet's rows costs no more than listing them.
    const size_t count = m_lines.size();
    if (m_found < count && m_lines[m_found].row == row)
        return static_cast<int>(m_found);
    const size_t top = std::min(static_cast<size_t>(std::max(m_pos, 0)), count);
    for (size_t step = 0; step < count; ++step) {
        const bool below = top + step < count, above = step < top;
        if (!below && !above)
            break;
        if (below && m_lines[top + step].row == row)
            return static_cast<int>(m_found = top + step);
        if (above && m_lines[top - 1 - step].row == row)
            return static_cast<int>(m_found = top - 1 - step);
    }
    return -1;
}

int CGridLayout::DepthOf(const Row* row) const {
    const int index = IndexOf(row);
    return index < 0 ? -1 : m_lines[index].depth;
}

int CGridLayout::LeftShift(const Row* row) {
    switch (row->Kind()) {
        case GridRowKind::Comment:
        case GridRowKind::AddProperty:
        case GridRowKind::AddRule:
            return 1;  // over the expand-box column
        case GridRowKind::SubComment:
            return 2;  // under its comment's caption
        default:
            return 0;
    }
}

GridRect CGridLayout::RowRect(const Row* row) const {
    const int index = IndexOf(row);
    if (index < 0)
        return {};
    const int top = (index - m_pos) * m_rowHeight;
    const int left = (m_lines[index].depth - LeftShift(row)) * m_rowHeight;
    return {left, top, m_width, top + m_rowHeight};
}

GridRect CGridLayout::NameRect(const Row* row) const {
    GridRect rect = RowRect(row);
    if (rect.Height() == 0)
        return rect;
    if (IsGroupRow(row)) {
        rect.left += m_rowHeight;  // the expand-box column
    } else {
        rect.right = std::max(rect.left, m_nameColumn);
    }
    return rect;
}

GridRect CGridLayout::ValueRect(const Row* row) const {
    GridRect rect = RowRect(row);
    if (rect.Height() == 0 || IsGroupRow(row))
        return {};
    rect.left = std::max(rect.left, m_nameColumn + 1);
    return rect;
}

GridRect CGridLayout::ExpandBoxRect(const Row* row) const {
    GridRect rect = RowRect(row);
    if (rect.Height() == 0 || !IsGroupRow(row) || !row->HasSubItems())
        return {};
    rect.right = rect.left + m_rowHeight;
    return rect;
}

GridRect CGridLayout::EditorRect(const Row* row, int editPart, bool multiLineComment) const {
    GridRect rect = RowRect(row);
    if (rect.Height() == 0)
        return rect;
    switch (row->Kind()) {
        case GridRowKind::Declaration:
            if (editPart == 1) {
                rect.right = m_nameColumn - 2;
            } else {
                rect.left = m_nameColumn + 2;
                rect.right -= 2;
            }
            break;
        case GridRowKind::Rule:
            rect.left += m_rowHeight - kEdgeWidth;
            rect.right -= 3;
            break;
        case GridRowKind::Comment:
            rect.left += m_rowHeight;
            if (multiLineComment)
                rect.bottom += m_rowHeight * static_cast<int>(row->GetSubItemsCount());
            break;
        default:
            rect.left += m_rowHeight;
            break;
    }
    rect.right = std::max(rect.right, rect.left + 1);
    return rect;
}

CGridLayout::Hit CGridLayout::HitTest(int x, int y) const {
    if (y < 0 || x < 0 || x >= m_width)
        return {};
    const int index = y / m_rowHeight + m_pos;
    if (index < 0 || index >= static_cast<int>(m_lines.size()))
        return {};
    Row* row = m_lines[index].row;
    Hit hit{row, Area::Name};
    if (ExpandBoxRect(row).Contains(x, y))
        hit.area = Area::ExpandBox;
    else if (!IsGroupRow(row) && x > m_nameColumn)
        hit.area = Area::Value;
    return hit;
}
