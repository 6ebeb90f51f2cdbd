// Where the property grid's rows lie in its window, without the window: the shown rows in
// painting order, their rectangles, the scroll range counted in rows, hit tests, the name
// column's width and the in-place editor's rectangle. Coordinates are the window's client pixels.
// Lines are counted per top-level row and only as far as asked for: an update lays out what the
// window shows, Continue counts the rest in slices and Changed recounts one row's subtree.
#pragma once

#include <vector>

#include "views/model/CCSSGridCtrlProperty.h"

struct GridRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const GridRect& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

class CGridLayout {
public:
    using Row = CCSSGridCtrlPropertyBase;

    enum class Area { None, ExpandBox, Name, Value };
    struct Hit {
        Row* row = nullptr;
        Area area = Area::None;
    };
    // One shown row: its place in painting order and how deep it lies.
    struct Line {
        Row* row;
        int depth;
    };

    static constexpr int kNameColumnStep = 5;
    // How far from the name column's end a press still takes the edge.
    static constexpr int kNameColumnGrab = 3;
    static constexpr int kEdgeWidth = 2;

    // Rows walked at once by Update beyond those the window shows.
    static constexpr size_t kEagerRows = 4096;

    // Takes the rows shown now: every visible row whose ancestors are visible and expanded. The
    // rows must outlive the layout or the next Update.
    void Update(const Row::RowList& rows);
    // Counts lines of at most about budget more rows; true when every row is counted.
    bool Continue(size_t budget);
    bool IsComplete() const;
    // The row's own lines changed (it was expanded, collapsed, shown or hidden, or a row below it
    // was): recounts the subtree of its top-level row only.
    void Changed(const Row* row);
    void SetRowHeight(int height);
    void SetClientSize(int width, int height);
    int RowHeight() const { return m_rowHeight; }
    int ClientWidth() const { return m_width; }
    // The shown lines from the scroll position down to the client area's bottom edge.
    const std::vector<Line>& VisibleLines() const;
    // Every shown line; walks every row.
    std::vector<Line> Lines() const;
    // The shown lines: those counted and a guess of the rest, one per top-level row not counted yet.
    int64_t LineCount() const;
    // Rows looked at so far, for telling how much a step walked.
    size_t RowsWalked() const { return m_walked; }

    // The name column's right end; TrackHeader moves it by delta within the client area.
    int NameColumnWidth() const { return m_nameColumn; }
    void SetNameColumnWidth(int width) { m_nameColumn = width; }
    void TrackHeader(int delta);
    // The point lies on the name column's end where a declaration row draws it.
    bool IsOnNameColumnEdge(int x, int y) const;

    // Scrolling in rows: total and page are 0 when every row fits.
    int ScrollPos() const { return m_pos; }
    int ScrollTotal() const;
    int ScrollPage() const;
    // Returns the position taken, kept between 0 and total - page + 1.
    int ScrollTo(int pos);
    // Scrolls as little as needed to show the row; false when it is not shown at all.
    bool EnsureVisible(const Row* row);

    // -1 when the row is not shown.
    int IndexOf(const Row* row) const;
    int DepthOf(const Row* row) const;
    // The row's rectangle (empty when it is not shown), its caption or name and its value.
    GridRect RowRect(const Row* row) const;
    GridRect NameRect(const Row* row) const;
    GridRect ValueRect(const Row* row) const;
    GridRect ExpandBoxRect(const Row* row) const;
    // Where the in-place editor goes; for a declaration by the part edited (1 name, 2 value).
    GridRect EditorRect(const Row* row, int editPart, bool multiLineComment) const;
    Hit HitTest(int x, int y) const;
    // The row shown a page of lines (ScrollPage, at least one) below or above the row, or the
    // last or first line when fewer lines lie that way; from the top line shown when the row is
    // not shown. Null without lines.
    Row* PageFrom(const Row* row, bool down) const;
    // The row shown at the line; null when there is no such line.
    Row* RowAtLine(int64_t line) const;

    static bool IsGroupRow(const Row* row) { return row->Kind() != GridRowKind::Declaration; }

private:
    static constexpr size_t kBlock = 64;

    // Shown lines of the row and its subtree.
    int CountLines(const Row* row) const;
    // Counts top-level rows until more than line lines are known, or budget rows were walked.
    void CountUntil(int64_t line, size_t budget) const;
    // Lines of the top-level rows before top.
    int64_t LinesBefore(size_t top) const;
    // The top-level row holding the line, or the row count when there is no such line.
    size_t TopOfLine(int64_t line, int64_t& first) const;
    size_t TopIndexOf(const Row* top) const;
    // The row's line within its top-level row's subtree; -1 when walked past without meeting it.
    int OffsetIn(const Row* row, const Row* target, int& offset) const;
    void AddLines(const Row* row, int depth, std::vector<Line>& lines) const;
    // How far the row's left edge lies left of its depth's indent, in rows.
    static int LeftShift(const Row* row);

    const Row::RowList* m_rows = nullptr;
    // Shown lines per top-level row, for the first m_counted rows, and their sums per block.
    mutable std::vector<int> m_counts;
    mutable std::vector<int64_t> m_blockLines;
    mutable size_t m_counted = 0;
    mutable int64_t m_countedLines = 0;
    mutable size_t m_walked = 0;
    // The lines shown, built when asked for; m_visibleTop is the top-level row of the first.
    mutable std::vector<Line> m_visible;
    mutable bool m_visibleValid = false;
    mutable size_t m_visibleTop = 0;
    int m_rowHeight = 20;
    int m_width = 0;
    int m_height = 0;
    int m_nameColumn = 150;
    int m_pos = 0;
};
