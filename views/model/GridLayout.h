// Where the property grid's rows lie in its window, without the window: the shown rows in
// painting order, their rectangles, the scroll range counted in rows, hit tests, the name
// column's width and the in-place editor's rectangle. Coordinates are the window's client pixels.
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
    static constexpr int kEdgeWidth = 2;

    // Takes the rows shown now: every visible row whose ancestors are visible and expanded.
    void Update(const Row::RowList& rows);
    void SetRowHeight(int height);
    void SetClientSize(int width, int height);
    int RowHeight() const { return m_rowHeight; }
    int ClientWidth() const { return m_width; }
    const std::vector<Line>& Lines() const { return m_lines; }

    // The name column's right end; TrackHeader moves it by delta within the client area.
    int NameColumnWidth() const { return m_nameColumn; }
    void SetNameColumnWidth(int width) { m_nameColumn = width; }
    void TrackHeader(int delta);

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

    static bool IsGroupRow(const Row* row) { return row->Kind() != GridRowKind::Declaration; }

private:
    void Add(const Row::RowList& rows, int depth);
    // How far the row's left edge lies left of its depth's indent, in rows.
    static int LeftShift(const Row* row);

    std::vector<Line> m_lines;
    // The line last found by IndexOf: a row is looked up again and again while it is painted.
    mutable size_t m_found = 0;
    int m_rowHeight = 20;
    int m_width = 0;
    int m_height = 0;
    int m_nameColumn = 150;
    int m_pos = 0;
};
