/*
 * Maps the grid's tree of rows onto numbered lines: one per visible row reached through expanded
 * parents, in depth-first order. It answers scroll, rectangle and hit questions from that mapping.
 * Update points it at the top-level row list. Lines are counted per top-level row, with a sum per
 * block of kBlock top rows, and lazily: CountUntil counts only as far as a question needs or a
 * Continue budget of row visits allows, and rows not counted yet stand for one line each. Changed
 * patches one top row's count. VisibleLines caches the on-screen lines, and the setters that move
 * them clear that cache.
 */
#include "views/model/GridLayout.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace {

int DepthOfRow(const CGridLayout::Row* row) {
    int depth = 0;
    for (const CGridLayout::Row* up = row->GetParent(); up; up = up->GetParent())
        ++depth;
    return depth;
}

}  // namespace

// Restarts every count from zero. It then counts at least through one screenful below the scroll
// position and goes on until kEagerRows row visits are spent, before re-clamping the position to
// the new total.
void CGridLayout::Update(const Row::RowList& rows) {
    m_rows = &rows;
    m_counts.assign(rows.size(), 0);
    m_blockLines.assign(rows.size() / kBlock + 1, 0);
    m_counted = 0;
    m_countedLines = 0;
    m_visibleValid = false;
    const int shown = m_height / m_rowHeight + 1;
    CountUntil(static_cast<int64_t>(std::max(m_pos, 0)) + shown, kEagerRows);
    ScrollTo(m_pos);
}

bool CGridLayout::Continue(size_t budget) {
    if (m_rows)
        CountUntil(-1, budget);
    return IsComplete();
}

bool CGridLayout::IsComplete() const {
    return !m_rows || m_counted >= m_rows->size();
}

void CGridLayout::Changed(const Row* row) {
    if (!m_rows || !row)
        return;
    m_visibleValid = false;
    const Row* top = row;
    while (top->GetParent())
        top = top->GetParent();
    const size_t index = TopIndexOf(top);
    // A top row not found, or a count list of a different size, means rows were added or removed,
    // so everything is counted again.
    if (m_counts.size() != m_rows->size() || index >= m_rows->size()) {
        Update(*m_rows);
        return;
    }
    // A row not counted yet gets its new count when CountUntil reaches it. A counted one has its
    // old count replaced and the difference carried into its block sum and the total.
    if (index < m_counted) {
        const int lines = CountLines(top);
        const int delta = lines - m_counts[index];
        m_counts[index] = lines;
        m_blockLines[index / kBlock] += delta;
        m_countedLines += delta;
    }
    ScrollTo(m_pos);
}

int CGridLayout::CountLines(const Row* row) const {
    ++m_walked;
    if (!row->IsVisible())
        return 0;
    int lines = 1;
    if (row->IsExpanded())
        for (const auto& sub : row->GetSubRows())
            lines += CountLines(sub.get());
    return lines;
}

void CGridLayout::CountUntil(int64_t line, size_t budget) const {
    const size_t start = m_walked;
    // Counting goes on while the line is not yet covered or the budget is not yet spent, so it
    // stops only when both are met. Budget 0 counts just past line, and line -1 counts just the
    // budget. A top row is always counted whole, so the budget can be overshot.
    while (m_counted < m_rows->size() && (m_countedLines <= line || m_walked - start < budget)) {
        const int lines = CountLines((*m_rows)[m_counted].get());
        m_counts[m_counted] = lines;
        m_blockLines[m_counted / kBlock] += lines;
        m_countedLines += lines;
        ++m_counted;
    }
}

int64_t CGridLayout::LinesBefore(size_t top) const {
    // Each CountUntil(m_countedLines, 0) counts at least one more top row, so the loop ends. The
    // sum then adds whole block totals and the leftover row counts: top = 2 * kBlock + 3 adds two
    // block sums and three row counts.
    while (m_counted < top)
        CountUntil(m_countedLines, 0);
    int64_t lines = 0;
    const size_t block = top / kBlock;
    for (size_t b = 0; b < block; ++b)
        lines += m_blockLines[b];
    for (size_t i = block * kBlock; i < top; ++i)
        lines += m_counts[i];
    return lines;
}

// Returns the top-level row holding line and sets first to that row's first line; a negative line
// or one past every line gives the row count. The <= tests step over rows of zero lines.
size_t CGridLayout::TopOfLine(int64_t line, int64_t& first) const {
    first = 0;
    if (!m_rows || line < 0)
        return m_rows ? m_rows->size() : 0;
    CountUntil(line, 0);
    if (line >= m_countedLines)
        return m_rows->size();
    size_t block = 0;
    while (first + m_blockLines[block] <= line)
        first += m_blockLines[block++];
    size_t top = block * kBlock;
    while (first + m_counts[top] <= line)
        first += m_counts[top++];
    return top;
}

size_t CGridLayout::TopIndexOf(const Row* top) const {
    // Searched outward from the top-level row shown first: the rows asked for are mostly on screen.
    const size_t count = m_rows->size();
    const size_t from = std::min(m_visibleTop, count);
    for (size_t step = 0; step <= count; ++step) {
        const bool below = from + step < count, above = step < from;
        if (!below && !above)
            break;
        if (below && (*m_rows)[from + step].get() == top)
            return from + step;
        if (above && (*m_rows)[from - 1 - step].get() == top)
            return from - 1 - step;
    }
    return count;
}

// Preorder walk over visible rows below expanded ones, where offset counts the lines passed. It
// returns the target's offset from row, or -1 when the target is hidden or not reached. For an
// expanded row with visible children A (collapsed) and B, B gives 2.
int CGridLayout::OffsetIn(const Row* row, const Row* target, int& offset) const {
    ++m_walked;
    if (!row->IsVisible())
        return -1;
    if (row == target)
        return offset;
    ++offset;
    if (row->IsExpanded())
        for (const auto& sub : row->GetSubRows())
            if (OffsetIn(sub.get(), target, offset) >= 0)
                return offset;
    return -1;
}

void CGridLayout::AddLines(const Row* row, int depth, std::vector<Line>& lines) const {
    ++m_walked;
    if (!row->IsVisible())
        return;
    lines.push_back({const_cast<Row*>(row), depth});
    if (row->IsExpanded())
        for (const auto& sub : row->GetSubRows())
            AddLines(sub.get(), depth + 1, lines);
}

int64_t CGridLayout::LineCount() const {
    if (!m_rows)
        return 0;
    // Top rows not counted yet are taken as one line each, so the total, and with it the scroll
    // range, grows as Continue counts on.
    return m_countedLines + static_cast<int64_t>(m_rows->size() - m_counted);
}

const std::vector<CGridLayout::Line>& CGridLayout::VisibleLines() const {
    if (m_visibleValid)
        return m_visible;
    m_visibleValid = true;
    m_visible.clear();
    m_visibleTop = 0;
    if (!m_rows)
        return m_visible;
    // A partly shown bottom row is included: a height of 210 with rows of 20 gives 11 lines.
    const size_t shown = static_cast<size_t>(std::max(0, (m_height + m_rowHeight - 1) / m_rowHeight));
    int64_t first = 0;
    size_t top = TopOfLine(std::max(m_pos, 0), first);
    m_visibleTop = top;
    size_t skip = static_cast<size_t>(std::max<int64_t>(0, m_pos - first));
    std::vector<Line> lines;
    for (; top < m_rows->size() && m_visible.size() < shown; ++top) {
        lines.clear();
        AddLines((*m_rows)[top].get(), 0, lines);
        for (size_t i = skip; i < lines.size() && m_visible.size() < shown; ++i)
            m_visible.push_back(lines[i]);
        skip = 0;
    }
    return m_visible;
}

std::vector<CGridLayout::Line> CGridLayout::Lines() const {
    std::vector<Line> lines;
    if (m_rows)
        for (const auto& row : *m_rows)
            AddLines(row.get(), 0, lines);
    return lines;
}

void CGridLayout::SetRowHeight(int height) {
    // At least 1, since the line computations divide by it.
    m_rowHeight = std::max(1, height);
    m_visibleValid = false;
}

void CGridLayout::SetClientSize(int width, int height) {
    m_width = width;
    m_height = height;
    m_visibleValid = false;
    ScrollTo(m_pos);
}

void CGridLayout::TrackHeader(int delta) {
    // The divider stays two row heights from each side: rows of 20 and a width of 300 give 40 to
    // 260. On a narrow grid, high falls back to low.
    const int low = m_rowHeight * 2;
    const int high = std::max(low, m_width - m_rowHeight * 2);
    m_nameColumn = std::clamp(m_nameColumn + delta, low, high);
}

bool CGridLayout::IsOnNameColumnEdge(int x, int y) const {
    if (std::abs(x - m_nameColumn) > kNameColumnGrab)
        return false;
    const Hit hit = HitTest(x, y);
    // Group rows have no divider to drag.
    return hit.row && !IsGroupRow(hit.row);
}

int CGridLayout::ScrollPage() const {
    // A page is the fully shown rows less one, and 0 turns scrolling off when all lines fit. A
    // height of 200 with rows of 20 gives a page of 9.
    const int page = m_height / m_rowHeight - 1;
    return LineCount() <= page ? 0 : page;
}

int CGridLayout::ScrollTotal() const {
    return ScrollPage() == 0 ? 0 : static_cast<int>(std::min<int64_t>(LineCount(), INT_MAX));
}

int CGridLayout::ScrollTo(int pos) {
    const int total = ScrollTotal();
    // With a page of 9 and 30 lines, the position is clamped to 0 through 22; with scrolling off
    // it is 0.
    const int taken = total == 0 ? 0 : std::clamp(pos, 0, total - ScrollPage() + 1);
    if (taken != m_pos)
        m_visibleValid = false;
    m_pos = taken;
    return m_pos;
}

bool CGridLayout::EnsureVisible(const Row* row) {
    const int index = IndexOf(row);
    if (index < 0)
        return false;
    // Scrolls as little as needed: a row above becomes the first line, and a row below becomes the
    // last full line. From position 0 with 10 full rows, index 15 scrolls to 6.
    const int fullRows = std::max(1, m_height / m_rowHeight);
    if (index < m_pos)
        ScrollTo(index);
    else if (index >= m_pos + fullRows)
        ScrollTo(index - fullRows + 1);
    return true;
}

int CGridLayout::IndexOf(const Row* row) const {
    if (!row || !m_rows)
        return -1;
    // The cached screen lines are the fast path. Otherwise the row and every ancestor must be
    // visible, with each ancestor expanded, and its line is the lines before its top row plus its
    // offset within that row.
    const std::vector<Line>& shown = VisibleLines();
    for (size_t i = 0; i < shown.size(); ++i)
        if (shown[i].row == row)
            return m_pos + static_cast<int>(i);
    if (!row->IsVisible())
        return -1;
    const Row* top = row;
    while (top->GetParent()) {
        top = top->GetParent();
        if (!top->IsVisible() || !top->IsExpanded())
            return -1;
    }
    const size_t index = TopIndexOf(top);
    if (index >= m_rows->size())
        return -1;
    int offset = 0;
    if (OffsetIn(top, row, offset) < 0)
        return -1;
    return static_cast<int>(LinesBefore(index) + offset);
}

int CGridLayout::DepthOf(const Row* row) const {
    return IndexOf(row) < 0 ? -1 : DepthOfRow(row);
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
    // Rows off screen get a top above 0 or below the client area; the left edge is indented by
    // depth, less the LeftShift columns.
    const int top = (index - m_pos) * m_rowHeight;
    const int left = (DepthOfRow(row) - LeftShift(row)) * m_rowHeight;
    return {left, top, m_width, top + m_rowHeight};
}

GridRect CGridLayout::NameRect(const Row* row) const {
    GridRect rect = RowRect(row);
    if (rect.Height() == 0)
        return rect;
    if (IsGroupRow(row)) {
        rect.left += m_rowHeight;  // the expand-box column
    } else {
        // The name part ends at the divider, but never before the row's own left edge.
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
            // editPart 1 is the declaration's name and any other value is its value part; both
            // stay 2 pixels off the divider.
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
            // A comment of several lines grows down by one row height per sub item.
            if (multiLineComment)
                rect.bottom += m_rowHeight * static_cast<int>(row->GetSubItemsCount());
            break;
        default:
            rect.left += m_rowHeight;
            break;
    }
    // Width stays at least 1, even when the margins overlap.
    rect.right = std::max(rect.right, rect.left + 1);
    return rect;
}

CGridLayout::Row* CGridLayout::RowAtLine(int64_t line) const {
    if (line < 0 || !m_rows)
        return nullptr;
    const std::vector<Line>& shown = VisibleLines();
    if (line >= m_pos && line - m_pos < static_cast<int64_t>(shown.size()))
        return shown[static_cast<size_t>(line - m_pos)].row;
    // Off screen, the line's top row is laid out alone, and the line is picked by its distance
    // from that row's first line.
    int64_t first = 0;
    const size_t top = TopOfLine(line, first);
    if (top >= m_rows->size())
        return nullptr;
    std::vector<Line> lines;
    AddLines((*m_rows)[top].get(), 0, lines);
    return lines[static_cast<size_t>(line - first)].row;
}

CGridLayout::Row* CGridLayout::PageFrom(const Row* row, bool down) const {
    if (!m_rows || m_rows->empty())
        return nullptr;
    int64_t from = IndexOf(row);
    if (from < 0)
        from = m_pos;
    const int64_t page = std::max(1, m_height / m_rowHeight - 1);
    Row* target = RowAtLine(std::max<int64_t>(down ? from + page : from - page, 0));
    if (!target && down) {
        // Past the last line: the lines not counted yet are counted now to find it.
        CountUntil(-1, SIZE_MAX);
        target = RowAtLine(LineCount() - 1);
    }
    return target;
}

CGridLayout::Hit CGridLayout::HitTest(int x, int y) const {
    if (y < 0 || x < 0 || x >= m_width)
        return {};
    const int index = y / m_rowHeight + m_pos;
    if (index < 0 || !m_rows)
        return {};
    Row* row = RowAtLine(index);
    if (!row)
        return {};
    Hit hit{row, Area::Name};
    // The expand box takes precedence over the name. Right of the divider a non-group row reports
    // its value, and a group row is all name.
    if (ExpandBoxRect(row).Contains(x, y))
        hit.area = Area::ExpandBox;
    else if (!IsGroupRow(row) && x > m_nameColumn)
        hit.area = Area::Value;
    return hit;
}
