// The arrow keys along the document tree, expanding and collapsing, and what mouse buttons ask
// of the selected row; the rows' places, scroll range and hit tests of the grid's layout.
#include <gtest/gtest.h>

#include <map>

#include "tests/views/GridTestSupport.h"
#include "views/model/GridLayout.h"

using gridtest::GridFixture;

namespace {

constexpr const char* kSheet =
    "a { color: red; top: 0 }\n"
    "b { left: 1 }\n"
    "@media print { c { x: 1 } d { y: 2 } }\n"
    "/* one\ntwo */\n";

// A row by a short name: "a", "a.0" (a's first sub-row), "@.1.0" and so on.
CCSSGridCtrlPropertyBase* Find(GridFixture& f, const std::string& where) {
    static const std::map<std::string, std::vector<int>> names = {
        {"a", {0}},         {"a.color", {0, 0}}, {"a.top", {0, 1}},  {"a.+", {0, 2}},    {"b", {1}},
        {"b.left", {1, 0}}, {"b.+", {1, 1}},     {"@", {2}},         {"c", {2, 0}},      {"c.x", {2, 0, 0}},
        {"c.+", {2, 0, 1}}, {"d", {2, 1}},       {"d.y", {2, 1, 0}}, {"d.+", {2, 1, 1}}, {"@.+", {2, 2}},
        {"comment", {3}},   {"line", {3, 0}},    {"+", {4}},
    };
    const std::vector<int>& indexes = names.at(where);
    const std::vector<int> path(indexes.rbegin(), indexes.rend());
    return f.grid.Tree().AtPath(path);
}

TEST(GridNavigation, UpAndDownFollowTheTree) {
    struct Case {
        const char* from;
        bool down;
        const char* to;  // "" when the selection stays
        const char* setup;
    };
    const Case cases[] = {
        {"a", true, "a.color", ""},
        {"a.color", true, "a.top", ""},
        {"a.top", true, "a.+", ""},
        {"a.+", true, "b", ""},   // the last row of a rule: the next rule
        {"b", false, "a.+", ""},  // Up into an expanded rule: the row painted above
        {"@", false, "b.+", ""},
        {"comment", false, "@.+", ""},
        {"d", false, "c.+", ""},
        {"c", false, "@", ""},  // the first of a list: its parent
        {"a", false, "", ""},   // the top of the grid
        {"+", true, "", ""},
        {"comment", true, "+", ""},      // a comment's lines are not stepped through
        {"a", true, "b", "collapse a"},  // a collapsed rule: its next sibling itself
        {"b", false, "a", "collapse a"},
        {"a.color", true, "a.+", "filter color"},  // hidden rows of the list are skipped
    };
    for (const Case& c : cases) {
        GridFixture f(kSheet);
        const std::string setup = c.setup;
        if (setup == "collapse a")
            Find(f, "a")->Expand(false);
        if (setup == "filter color") {
            f.grid.ApplyFilter("color");
            Find(f, "a.+")->Show(true);
        }
        f.grid.SetCurSel(Find(f, c.from));
        const bool moved = f.grid.MoveSelection(c.down);
        const std::string to = c.to;
        SCOPED_TRACE(std::string(c.from) + (c.down ? " Down" : " Up") + " " + setup);
        EXPECT_EQ(moved, !to.empty());
        EXPECT_EQ(f.grid.Edit().Selected(), to.empty() ? Find(f, c.from) : Find(f, to));
    }
}

TEST(GridNavigation, WithoutSelectionTheFirstRowIsTaken) {
    GridFixture f(kSheet);
    EXPECT_TRUE(f.grid.MoveSelection(false));
    EXPECT_EQ(f.grid.Edit().Selected(), Find(f, "a"));
}

TEST(GridNavigation, SelectionMarksEveryEnclosingRule) {
    GridFixture f(kSheet);
    auto inSelection = [&](const char* name) {
        return static_cast<CCSSGridCtrlPropertyBaseEditGroup*>(Find(f, name))->m_bInSelection;
    };
    f.grid.SetCurSel(Find(f, "c.x"));
    EXPECT_TRUE(inSelection("c"));
    EXPECT_TRUE(inSelection("@"));
    EXPECT_FALSE(inSelection("a"));
    f.grid.SetCurSel(Find(f, "a.top"));
    EXPECT_FALSE(inSelection("c"));
    EXPECT_FALSE(inSelection("@"));
    EXPECT_TRUE(inSelection("a"));
}

TEST(GridNavigation, LeftAndRightCollapseAndExpandRulesOnly) {
    GridFixture f(kSheet);
    f.grid.SetCurSel(Find(f, "a"));
    EXPECT_TRUE(f.grid.ExpandSelected(false));
    EXPECT_FALSE(Find(f, "a")->IsExpanded());
    EXPECT_FALSE(f.grid.ExpandSelected(false));
    EXPECT_TRUE(f.grid.ExpandSelected(true));
    EXPECT_TRUE(Find(f, "a")->IsExpanded());
    f.grid.SetCurSel(Find(f, "comment"));
    EXPECT_FALSE(f.grid.ExpandSelected(false));
    EXPECT_TRUE(Find(f, "comment")->IsExpanded());
    f.grid.SetCurSel(Find(f, "a.color"));
    EXPECT_FALSE(f.grid.ExpandSelected(false));
}

TEST(GridNavigation, ButtonUpOnAPlaceholderAddsItsRow) {
    GridFixture f(kSheet);
    // Only on the selected row.
    EXPECT_FALSE(f.grid.OnButtonUp(Find(f, "b.+")));
    f.grid.SetCurSel(Find(f, "b.+"));
    EXPECT_TRUE(f.grid.OnButtonUp(Find(f, "b.+")));
    ASSERT_NE(f.grid.Edit().EditRow(), nullptr);
    EXPECT_EQ(f.grid.Edit().EditRow(), f.At({1, 1}));
    f.grid.EndEditItem(false);
    // A rule with its own flag cleared takes no new row; the top-level "Add Rule" adds a rule.
    f.Load(kSheet);
    f.grid.SetRowEnabled(Find(f, "b"), false);
    f.grid.SetCurSel(Find(f, "b.+"));
    EXPECT_FALSE(f.grid.OnButtonUp(Find(f, "b.+")));
    f.grid.SetCurSel(Find(f, "+"));
    EXPECT_TRUE(f.grid.OnButtonUp(Find(f, "+")));
    EXPECT_EQ(f.grid.Edit().EditRow()->Kind(), GridRowKind::Rule);
}

TEST(GridNavigation, DoubleClicks) {
    GridFixture f(kSheet);
    // A disabled declaration: taken, and nothing starts.
    f.grid.SetRowEnabled(Find(f, "a.top"), false);
    f.grid.SetCurSel(Find(f, "a.top"));
    EXPECT_TRUE(f.grid.OnDoubleClick(Find(f, "a.top"), true));
    EXPECT_EQ(f.grid.Edit().EditRow(), nullptr);
    // A comment line edits its whole comment.
    f.grid.SetCurSel(Find(f, "line"));
    EXPECT_TRUE(f.grid.OnDoubleClick(Find(f, "line"), true));
    EXPECT_EQ(f.grid.Edit().EditRow(), Find(f, "comment"));
    EXPECT_TRUE(f.grid.Edit().IsMultiLineComment());
    f.grid.EndEditItem(false);
    // A declaration's name or value by the place clicked; placeholders leave it to the window.
    f.grid.SetCurSel(Find(f, "a.color"));
    EXPECT_TRUE(f.grid.OnDoubleClick(Find(f, "a.color"), false));
    EXPECT_EQ(static_cast<CCSSGridCtrlPropertyValue*>(Find(f, "a.color"))->GetEditPart(),
              CCSSGridCtrlPropertyValue::kValue);
    f.grid.EndEditItem(false);
    f.grid.SetCurSel(Find(f, "a.+"));
    EXPECT_FALSE(f.grid.OnDoubleClick(Find(f, "a.+"), true));
}

// ---- layout ----

struct LayoutFixture : GridFixture {
    explicit LayoutFixture(const std::string& css) : GridFixture(css) {
        layout.SetRowHeight(20);
        layout.SetClientSize(400, 100);  // five rows; a page of four
        layout.Update(grid.Tree().Rows());
    }
    CGridLayout layout;
};

TEST(GridLayout, RowsLieByDepthAndKind) {
    LayoutFixture f(kSheet);
    struct Case {
        std::vector<int> path;  // outermost first
        GridRect row;
        GridRect name;
    };
    const Case cases[] = {
        {{0}, {0, 0, 400, 20}, {20, 0, 400, 20}},            // a rule: caption after its expand box
        {{0, 0}, {20, 20, 400, 40}, {20, 20, 150, 40}},      // a declaration: name up to the column
        {{0, 2}, {0, 60, 400, 80}, {20, 60, 400, 80}},       // "Add Property" over the expand-box column
        {{2, 0}, {20, 160, 400, 180}, {40, 160, 400, 180}},  // a rule inside @media
        {{3}, {-20, 300, 400, 320}, {0, 300, 400, 320}},     // a comment
        {{3, 0}, {-20, 320, 400, 340}, {0, 320, 400, 340}},  // its line, under its caption
    };
    for (const Case& c : cases) {
        const std::vector<int> path(c.path.rbegin(), c.path.rend());
        const CCSSGridCtrlPropertyBase* row = f.grid.Tree().AtPath(path);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(f.layout.RowRect(row), c.row) << row->GetName();
        EXPECT_EQ(f.layout.NameRect(row), c.name) << row->GetName();
    }
    EXPECT_EQ(f.layout.ValueRect(f.At({0, 0})), (GridRect{151, 20, 400, 40}));
    EXPECT_EQ(f.layout.ExpandBoxRect(f.At({0})), (GridRect{0, 0, 20, 20}));
    EXPECT_EQ(f.layout.ExpandBoxRect(f.At({0, 0})), GridRect{});
}

TEST(GridLayout, EditorRectangleCoversWhatIsEdited) {
    LayoutFixture f(kSheet);
    EXPECT_EQ(f.layout.EditorRect(f.At({0}), 0, false), (GridRect{18, 0, 397, 20}));
    EXPECT_EQ(f.layout.EditorRect(f.At({0, 0}), 1, false), (GridRect{20, 20, 148, 40}));
    EXPECT_EQ(f.layout.EditorRect(f.At({0, 0}), 2, false), (GridRect{152, 20, 398, 40}));
    // A multi-line comment edit covers every line.
    EXPECT_EQ(f.layout.EditorRect(f.At({3}), 0, true), (GridRect{0, 300, 400, 340}));
}

TEST(GridLayout, HiddenAndCollapsedRowsTakeNoPlace) {
    LayoutFixture f(kSheet);
    const size_t all = f.layout.Lines().size();
    EXPECT_EQ(all, 18u);
    f.At({0})->Expand(false);
    f.grid.ApplyFilter("x");
    f.layout.Update(f.grid.Tree().Rows());
    EXPECT_EQ(f.layout.IndexOf(f.At({0, 0})), -1);
    EXPECT_EQ(f.layout.RowRect(f.At({0, 0})), GridRect{});
    EXPECT_EQ(f.layout.Lines().size(), 3u);  // @media, c, c.x
}

TEST(GridLayout, EveryLineIsFoundFromAnyScrollPosition) {
    LayoutFixture f(kSheet);
    const auto& lines = f.layout.Lines();
    for (int pos : {0, 7, 14}) {
        f.layout.ScrollTo(pos);
        for (size_t i = lines.size(); i-- > 0;)
            EXPECT_EQ(f.layout.IndexOf(lines[i].row), static_cast<int>(i)) << "scrolled to " << pos;
    }
    EXPECT_EQ(f.layout.IndexOf(nullptr), -1);
}

TEST(GridLayout, ScrollRangeInRows) {
    LayoutFixture f(kSheet);
    // 18 rows, a page of 100 / 20 - 1 = 4; the position stays within 0 .. total - page + 1.
    EXPECT_EQ(f.layout.ScrollTotal(), 18);
    EXPECT_EQ(f.layout.ScrollPage(), 4);
    EXPECT_EQ(f.layout.ScrollTo(-3), 0);
    EXPECT_EQ(f.layout.ScrollTo(40), 15);
    // Scrolled: rows move up, hit tests follow.
    f.layout.ScrollTo(2);
    EXPECT_EQ(f.layout.RowRect(f.At({0, 2})).top, 20);
    EXPECT_EQ(f.layout.HitTest(30, 25).row, f.At({0, 2}));
    // A row below the page is scrolled to the bottom, one above it to the top.
    ASSERT_TRUE(f.layout.EnsureVisible(f.At({2, 0, 0})));
    EXPECT_EQ(f.layout.RowRect(f.At({2, 0, 0})).top, 80);
    ASSERT_TRUE(f.layout.EnsureVisible(f.At({0})));
    EXPECT_EQ(f.layout.ScrollPos(), 0);
    // Everything fits: no range at all.
    f.layout.SetClientSize(400, 2000);
    EXPECT_EQ(f.layout.ScrollTotal(), 0);
    EXPECT_EQ(f.layout.ScrollPage(), 0);
    EXPECT_EQ(f.layout.ScrollPos(), 0);
}

TEST(GridLayout, HitTests) {
    LayoutFixture f(kSheet);
    struct Case {
        int x, y;
        std::vector<int> path;
        CGridLayout::Area area;
    };
    const Case cases[] = {
        {5, 5, {0}, CGridLayout::Area::ExpandBox},  {60, 5, {0}, CGridLayout::Area::Name},
        {60, 25, {0, 0}, CGridLayout::Area::Name},  {200, 25, {0, 0}, CGridLayout::Area::Value},
        {200, 65, {0, 2}, CGridLayout::Area::Name}, {5, 305, {3}, CGridLayout::Area::Name},
        {5, 500, {}, CGridLayout::Area::None},
    };
    for (const Case& c : cases) {
        const CGridLayout::Hit hit = f.layout.HitTest(c.x, c.y);
        std::vector<int> path(c.path.rbegin(), c.path.rend());
        EXPECT_EQ(hit.row, path.empty() ? nullptr : f.grid.Tree().AtPath(path)) << c.x << "," << c.y;
        if (!path.empty()) {
            EXPECT_EQ(hit.area, c.area) << c.x << "," << c.y;
        }
    }
}

// A sheet of count rules of two declarations each: four lines a rule.
std::string ManyRules(int count) {
    std::string css;
    for (int i = 0; i < count; ++i)
        css += ".r" + std::to_string(i) + " { a: 1; b: 2 }\n";
    return css;
}

// What a layout counted afresh shows: its lines, their indexes and the scroll range.
void ExpectSameAsFresh(const CGridLayout& layout, const CCSSGridModel& grid, const std::string& what) {
    CGridLayout fresh;
    fresh.SetRowHeight(layout.RowHeight());
    fresh.SetClientSize(layout.ClientWidth(), 100);
    fresh.Update(grid.Tree().Rows());
    while (!fresh.Continue(100000)) {
    }
    fresh.ScrollTo(layout.ScrollPos());
    const std::vector<CGridLayout::Line> lines = fresh.Lines();
    ASSERT_EQ(layout.Lines().size(), lines.size()) << what;
    EXPECT_EQ(layout.ScrollTotal(), fresh.ScrollTotal()) << what;
    for (size_t i = 0; i < lines.size(); i += 97)
        EXPECT_EQ(layout.IndexOf(lines[i].row), static_cast<int>(i)) << what << ", line " << i;
    const auto& shown = layout.VisibleLines();
    ASSERT_EQ(shown.size(), fresh.VisibleLines().size()) << what;
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].row, fresh.VisibleLines()[i].row) << what << ", shown line " << i;
        EXPECT_EQ(shown[i].depth, fresh.VisibleLines()[i].depth) << what << ", shown line " << i;
        EXPECT_EQ(layout.HitTest(30, static_cast<int>(i) * 20 + 5).row, shown[i].row) << what;
    }
}

TEST(GridLayout, AnUpdateLaysOutThePageAndCountsTheRestInSlices) {
    const int rules = 3 * static_cast<int>(CGridLayout::kEagerRows);
    LayoutFixture f(ManyRules(rules));
    // The fixture's Update: the rows the window shows and a bounded head, not every row.
    EXPECT_LE(f.layout.RowsWalked(), CGridLayout::kEagerRows + 8);
    EXPECT_FALSE(f.layout.IsComplete());
    EXPECT_EQ(f.layout.VisibleLines().size(), 5u);
    EXPECT_EQ(f.layout.VisibleLines()[1].row, f.At({0, 0}));
    size_t slices = 0;
    for (size_t walked = f.layout.RowsWalked(); !f.layout.Continue(1000); walked = f.layout.RowsWalked()) {
        EXPECT_LE(f.layout.RowsWalked() - walked, 1000u + 4) << "slice " << slices;
        ++slices;
    }
    EXPECT_GE(slices, 8u);
    EXPECT_EQ(f.layout.ScrollTotal(), rules * 4 + 1);  // and "Add Rule"
    f.layout.ScrollTo(rules * 2 + 1);
    ExpectSameAsFresh(f.layout, f.grid, "counted in slices");
}

TEST(GridLayout, AnExpandedOrCollapsedRowIsRecountedAlone) {
    const int rules = 2000;
    LayoutFixture f(ManyRules(rules));
    while (!f.layout.Continue(100000)) {
    }
    struct Case {
        int rule;
        int scrollTo;
        const char* what;
    };
    const Case cases[] = {
        {1500, 4000, "a rule below the page"},
        {10, 4000, "a rule above the page"},
        {1000, 4000, "the rule at the page's top"},
        {0, 0, "the first rule, the page at the top"},
    };
    for (const Case& c : cases) {
        f.layout.ScrollTo(c.scrollTo);
        f.layout.VisibleLines();
        CCSSGridCtrlPropertyBase* rule = f.At({c.rule});
        for (bool expand : {false, true}) {
            ASSERT_TRUE(f.grid.ToggleExpanded(rule));
            ASSERT_EQ(rule->IsExpanded(), expand);
            const size_t walked = f.layout.RowsWalked();
            f.layout.Changed(rule);
            f.layout.VisibleLines();
            // The rule's own subtree and the page's rows, whatever the sheet's length.
            EXPECT_LE(f.layout.RowsWalked() - walked, 4u + 2 * 4 * 6) << c.what;
            ExpectSameAsFresh(f.layout, f.grid,
                              std::string(c.what) + (expand ? ", expanded" : ", collapsed"));
        }
    }
}

TEST(GridLayout, NameColumnMovesInStepsWithinTheWindow) {
    LayoutFixture f(kSheet);
    for (int i = 0; i < 5; ++i)
        f.layout.TrackHeader(-CGridLayout::kNameColumnStep);
    EXPECT_EQ(f.layout.NameColumnWidth(), 125);
    f.layout.TrackHeader(-1000);
    EXPECT_EQ(f.layout.NameColumnWidth(), 40);
    f.layout.TrackHeader(1000);
    EXPECT_EQ(f.layout.NameColumnWidth(), 360);
}

}  // namespace
