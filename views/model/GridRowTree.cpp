/*
 * Builds grid rows that mirror a CSS node tree, and keeps them in step with it. MakeRow turns one
 * node into a row by its type. A rule gets rows for its children plus a trailing placeholder (none
 * for statements). A declaration gets a value row, and its colours are collected. A comment gets
 * one sub-row per extra line. Other node types get no row. Building runs either in budgeted slices
 * (Begin, then ContinueBuild) or on threads through Build, whose result is handed to Begin.
 * Filtering walks the top-level rows in slices and sets each row's visibility. InsertRowAt and
 * TakeRow adjust the filter's next index so the walk stays in place.
 */
#include "views/model/GridRowTree.h"

#include <algorithm>
#include <iterator>
#include <system_error>
#include <thread>

#include "core/base/StringHelpers.h"
#include "css/CssTextSink.h"
#include "css/CssWriter.h"
#include "views/model/FilterTermMatcher.h"

namespace {

// Feeds a value, piece by piece as it is written, to the matchers of the terms that read values.
class ValueMatch : public CssTextSink {
public:
    // Each matcher is restarted, so matchers reused from the last declaration start empty.
    explicit ValueMatch(std::vector<FilterTermMatcher>& matchers) : m_matchers(matchers) {
        for (FilterTermMatcher& matcher : m_matchers)
            matcher.Restart();
    }
    void Put(std::string_view piece) override {
        for (FilterTermMatcher& matcher : m_matchers)
            matcher.Feed(piece);
    }
    // True as soon as any term's matcher reports a match.
    bool Matched() const {
        for (const FilterTermMatcher& matcher : m_matchers)
            if (matcher.Finish())
                return true;
        return false;
    }

private:
    std::vector<FilterTermMatcher>& m_matchers;
};

}  // namespace

// ---- building ----

GridRowTree::Row::RowList GridRowTree::Begin(css_rule_tag* root) {
    // The old rows are handed back to the caller rather than freed here.
    Row::RowList old = std::move(m_rows);
    m_rows.clear();
    m_builtRows.clear();
    m_filtering = false;
    m_valueMatchers.clear();
    m_terms.clear();
    // Rows waiting for their destruction belong to the old document: drop them without a look.
    m_pending.clear();
    m_colours.Clear();
    m_sortedColours.reset();
    m_root = root;
    // A null root starts no build, so ContinueBuild returns true at once and the tree stays empty.
    m_building = root != nullptr;
    m_buildNext = 0;
    return old;
}

GridRowTree::Row::RowList GridRowTree::Begin(css_rule_tag* root, std::unique_ptr<Built> built) {
    Row::RowList old = Begin(root);
    // A Built result is used only when it was made for this very root. Otherwise the state set by
    // Begin(root) stands, and the rows are then built in slices.
    if (!root || !built || built->root != root)
        return old;
    m_building = false;
    m_rows = std::move(built->rows);
    m_colours = std::move(built->colours);
    m_sortedColours = std::move(built->sortedColours);
    m_work.rowsBuilt += built->rowsBuilt;
    return old;
}

std::unique_ptr<GridRowTree::Built> GridRowTree::Build(css_rule_tag* root, const std::atomic<bool>* cancel,
                                                       unsigned threads,
                                                       std::shared_ptr<const CssColorList> table) {
    // Cancel is looked at after every this many rows; fewer top-level nodes than kNodesPerThread
    // per thread are built on fewer threads.
    constexpr size_t kCancelEvery = 1024;
    constexpr size_t kNodesPerThread = 2048;
    const size_t count = root ? root->children.size() : 0;
    // Example: 5000 nodes give 5000 / 2048 = 2 parts, even with 8 threads. 1000 nodes give 0,
    // which is raised to 1 part. A threads value of 0 counts as 1.
    const size_t parts = std::clamp<size_t>(count / kNodesPerThread, 1, std::max(threads, 1u));
    // Each part builds a run of top-level nodes into a tree of its own; they are joined in order.
    std::vector<std::unique_ptr<GridRowTree>> trees;
    for (size_t part = 0; part < parts; ++part)
        trees.push_back(std::make_unique<GridRowTree>());
    // Each part writes only into its own tree's rows, colours and counters, and reads root and
    // cancel.
    const auto run = [&](size_t part) {
        GridRowTree& tree = *trees[part];
        tree.m_root = root;
        size_t checked = 0;
        // Example: 5000 nodes in 2 parts build nodes 0 to 2499 and 2500 to 4999.
        for (size_t next = count * part / parts, end = count * (part + 1) / parts; next < end; ++next) {
            if (std::unique_ptr<Row> row = tree.MakeRow(root->children[next]))
                tree.m_builtRows.push_back(std::move(row));
            // rowsBuilt counts nested rows as well, so cancel is checked after each run of 1024
            // rows made, not 1024 nodes. When cancelled, the part stops with its rows only partly
            // built.
            if (tree.m_work.rowsBuilt - checked >= kCancelEvery) {
                checked = tree.m_work.rowsBuilt;
                if (cancel && cancel->load(std::memory_order_relaxed))
                    return;
            }
        }
    };
    std::vector<std::thread> helpers;
    for (size_t part = 1; part < parts; ++part) {
        try {
            helpers.emplace_back(run, part);
        } catch (const std::system_error&) {
            run(part);  // no thread to be had: built here
        }
    }
    // Part 0 runs on the calling thread while the helpers work.
    run(0);
    for (std::thread& helper : helpers)
        helper.join();
    // Any part may have stopped early, so on cancel the whole result is dropped.
    if (cancel && cancel->load())
        return nullptr;
    auto built = std::make_unique<Built>();
    built->root = root;
    // The count starts at 1 to leave room for the top-level placeholder.
    size_t rows = 1;
    for (const auto& tree : trees)
        rows += tree->m_builtRows.size();
    built->rows.reserve(rows);
    // Trees are joined in part order, so rows and colours follow the document's order.
    for (const auto& tree : trees) {
        std::move(tree->m_builtRows.begin(), tree->m_builtRows.end(), std::back_inserter(built->rows));
        // The first spelling of a colour in the document's order is kept.
        built->colours.Append(tree->m_colours);
        built->rowsBuilt += tree->m_work.rowsBuilt;
    }
    built->rows.push_back(std::make_unique<CCSSGridCtrlPropertyAddRule>());
    if (table)
        built->sortedColours = SortedDocumentColours::Make(built->colours, std::move(table));
    return built;
}

// The budget counts every row made, sub-rows included, and is checked only between top-level
// nodes, so one node's subtree is never split. Example: with a budget of 100, a first node of 300
// rows is built whole, and the slice then stops.
bool GridRowTree::ContinueBuild(size_t budget) {
    if (!m_building)
        return true;
    const size_t start = m_work.rowsBuilt;
    const auto& nodes = m_root->children;
    while (m_buildNext < nodes.size() && m_work.rowsBuilt - start < budget) {
        if (std::unique_ptr<Row> row = MakeRow(nodes[m_buildNext]))
            m_builtRows.push_back(std::move(row));
        ++m_buildNext;
    }
    if (m_buildNext < nodes.size())
        return false;
    m_building = false;
    // The built rows replace the shown list only once every node is done, and the placeholder is
    // appended after them.
    m_rows = std::move(m_builtRows);
    m_builtRows.clear();
    m_rows.push_back(std::make_unique<CCSSGridCtrlPropertyAddRule>());
    return true;
}

std::unique_ptr<GridRowTree::Row> GridRowTree::MakeRow(css_node_tag* node) {
    ++m_work.rowsBuilt;
    switch (node->type) {
        case CSS_NODE_RULE: {
            auto style = std::make_unique<CCSSGridCtrlPropertyStyle>(node);
            CCSSGridCtrlPropertyStyle* raw = style.get();
            auto* rule = static_cast<css_rule_tag*>(node);
            // Room for one more row is reserved, for the placeholder added after the children.
            raw->SubRows().reserve(rule->children.size() + 1);
            BuildRows(raw, rule, 0);
            // At-rules get an add-rule placeholder and other non-statement rules an add-property
            // one. Statements get none.
            if (raw->IsAtRule())
                InsertRowAt(raw, std::make_unique<CCSSGridCtrlPropertyAddRule>(), -1);
            else if (!raw->IsStatement())
                InsertRowAt(raw, std::make_unique<CCSSGridCtrlPropertyAddProperty>(), -1);
            return style;
        }
        case CSS_NODE_DECLARATION:
            CollectColours(node);
            return std::make_unique<CCSSGridCtrlPropertyValue>(node);
        case CSS_NODE_COMMENT: {
            auto comment = std::make_unique<CCSSGridCtrlPropertyComment>(node);
            const size_t lines = SplitCommentLines(static_cast<css_comment_tag*>(node)->text).size();
            for (size_t i = 1; i < lines; ++i)
                InsertRowAt(comment.get(),
                            std::make_unique<CCSSGridCtrlPropertySubComment>(node, static_cast<int>(i)), -1);
            return comment;
        }
        default:
            // No row is made, so BuildRowAt returns null and inserts nothing.
            return nullptr;
    }
}

void GridRowTree::BuildRows(Row* parent, css_rule_tag* node, int start) {
    const auto& children = node->children;
    // Each child is placed at start plus its index among the node's children.
    for (size_t i = 0; i < children.size(); ++i)
        BuildRowAt(parent, children[i], start + static_cast<int>(i));
}

std::vector<GridRowTree::Row*> GridRowTree::BuildRows(Row* parent, const std::vector<css_node_tag*>& nodes,
                                                      int start) {
    std::vector<Row*> built;
    built.reserve(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i)
        built.push_back(BuildRowAt(parent, nodes[i], start + static_cast<int>(i)));
    return built;
}

GridRowTree::Row* GridRowTree::BuildRowAt(Row* parent, css_node_tag* node, int position) {
    std::unique_ptr<Row> row = MakeRow(node);
    if (!row)
        return nullptr;
    Row* raw = row.get();
    InsertRowAt(parent, std::move(row), position);
    return raw;
}

void GridRowTree::InsertRowAt(Row* parent, std::unique_ptr<Row> row, int position) {
    Row::RowList& list = MutableListOf(parent);
    row->m_parent = parent;
    // A negative or too-large position appends, which is how a -1 position puts placeholders last.
    if (position < 0 || static_cast<size_t>(position) >= list.size()) {
        list.push_back(std::move(row));
    } else {
        list.insert(list.begin() + position, std::move(row));
        // A filter in slices goes on where it was.
        if (!parent && static_cast<size_t>(position) < m_filterNext)
            ++m_filterNext;
    }
}

std::unique_ptr<GridRowTree::Row> GridRowTree::TakeRow(Row* row) {
    Row::RowList& list = MutableListOf(row->m_parent);
    // The search is linear, and null is returned when the row is not in its parent's list.
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->get() == row) {
            std::unique_ptr<Row> taken = std::move(*it);
            // The filter's next index moves back when a top-level row before it is removed.
            if (!row->m_parent && static_cast<size_t>(it - list.begin()) < m_filterNext)
                --m_filterNext;
            list.erase(it);
            taken->m_parent = nullptr;
            return taken;
        }
    }
    return nullptr;
}

void GridRowTree::CollectColours(const css_node_tag* node) {
    // Tokens not read yet stay so: only what the window shows reads its tokens.
    static_cast<const css_attribute_tag*>(node)->parts.VisitColours(
        [this](int32_t type, std::string_view text) { m_colours.Add(type, text); });
}

std::shared_ptr<const SortedDocumentColours> GridRowTree::SortedColours(
    std::shared_ptr<const CssColorList> table) const {
    // Only colours not covered by the previous sorted list count as new work. That list is reused
    // when it was read with the same table and covers no more colours than are known now. Example:
    // with 40 covered and 50 known, 10 are added to coloursSorted.
    const size_t read = m_sortedColours && m_sortedColours->Table() == table.get() &&
                                m_sortedColours->Covered() <= m_colours.size()
                            ? m_sortedColours->Covered()
                            : 0;
    m_sortedColours = SortedDocumentColours::Make(m_colours, std::move(table), m_sortedColours);
    m_work.coloursSorted += m_colours.size() - read;
    return m_sortedColours;
}

// ---- places ----

css_rule_tag* GridRowTree::NodeOf(const Row* parent) const {
    // The top level (null parent) maps to the document root.
    if (parent)
        return AsCssRule(parent->GetCssNode());
    return m_root;
}

std::vector<int> GridRowTree::PathOf(const Row* row) const {
    std::vector<int> path;
    // The row's own index comes first and its top-level ancestor's index last. Example: sub-row 2
    // of top-level row 5 gives {2, 5}. AtPath reads the path in reverse.
    for (; row; row = row->m_parent)
        path.push_back(IndexOf(row));
    return path;
}

GridRowTree::Row* GridRowTree::AtPath(const std::vector<int>& path) const {
    const Row::RowList* list = &m_rows;
    Row* row = nullptr;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        // An index outside its list gives null, and an empty path also gives null.
        if (*it < 0 || static_cast<size_t>(*it) >= list->size())
            return nullptr;
        row = (*list)[*it].get();
        list = &row->GetSubRows();
    }
    return row;
}

int GridRowTree::IndexOf(const Row* row) const {
    const Row::RowList& list = ListOf(row->m_parent);
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == row)
            return static_cast<int>(i);
    return -1;
}

// ---- keeping rows in step with their nodes ----

std::unique_ptr<GridRowTree::Row> GridRowTree::FitPlaceholder(CCSSGridCtrlPropertyStyle* row) {
    const bool at = row->IsAtRule();
    const bool statement = row->IsStatement();
    std::unique_ptr<Row> dropped;
    // A statement rule with no sub-row list has nothing to remove.
    if (statement && !row->m_subRows)
        return dropped;
    Row::RowList& list = row->SubRows();
    const GridRowKind wanted = at ? GridRowKind::AddRule : GridRowKind::AddProperty;
    // A rule already ending in the placeholder it needs is left alone.
    if (!statement && !list.empty() && list.back()->Kind() == wanted)
        return dropped;
    // A trailing placeholder of the wrong kind, or any placeholder on a statement, is removed and
    // handed back. Example: a rule that became an at-rule loses its add-property row and gains an
    // add-rule row.
    if (!list.empty() && list.back()->IsPlaceholder()) {
        dropped = std::move(list.back());
        list.pop_back();
    }
    if (statement)
        return dropped;
    if (at)
        InsertRowAt(row, std::make_unique<CCSSGridCtrlPropertyAddRule>(), -1);
    else
        InsertRowAt(row, std::make_unique<CCSSGridCtrlPropertyAddProperty>(), -1);
    // The rule is marked expanded after it gets its new placeholder.
    row->m_expanded = true;
    return dropped;
}

GridRowTree::Row::RowList GridRowTree::FitCommentLines(CCSSGridCtrlPropertyComment* row) {
    const size_t lines = SplitCommentLines(static_cast<css_comment_tag*>(row->m_node)->text).size();
    // Sub-row k shows line k + 1. Existing sub-rows are renumbered, and the missing ones are
    // appended.
    for (size_t i = 1; i < lines; ++i) {
        if (i - 1 < row->GetSubItemsCount())
            static_cast<CCSSGridCtrlPropertySubComment*>(row->GetSubItem(i - 1))
                ->SetLine(static_cast<int>(i));
        else
            InsertRowAt(
                row, std::make_unique<CCSSGridCtrlPropertySubComment>(row->m_node, static_cast<int>(i)), -1);
    }
    Row::RowList dropped;
    // Surplus sub-rows are removed from the end. Example: three sub-rows and a comment now two
    // lines long give 3 + 1 > 2 and 2 + 1 > 2, so two are dropped and one remains.
    while (row->GetSubItemsCount() + 1 > lines) {
        dropped.push_back(std::move(row->SubRows().back()));
        row->SubRows().pop_back();
    }
    return dropped;
}

void GridRowTree::HoldPending(std::unique_ptr<Row> row) {
    // The flag is set before the row joins the list, and the row is kept until DropPending finds
    // it.
    row->m_pendingDelete = true;
    m_pending.push_front(std::move(row));
}

void GridRowTree::DropPending(const Row* row) {
    // A row not found is ignored.
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        if (it->get() == row) {
            m_pending.erase(it);
            return;
        }
    }
}

// ---- marks ----

void GridRowTree::ClearModified() {
    ClearRowModified(m_rows);
}

void GridRowTree::ClearRowModified(Row::RowList& rows) {
    for (auto& row : rows) {
        row->m_modified = false;
        if (row->m_subRows)
            ClearRowModified(*row->m_subRows);
    }
}

void GridRowTree::ExpandAncestors(Row* row) {
    // Only the row's ancestors are expanded, not the row itself.
    for (Row* r = row->m_parent; r; r = r->m_parent)
        r->m_expanded = true;
}

// ---- filter ----

void GridRowTree::BeginFilter(const std::string& text) {
    std::string filter = text;
    // Example: " Color, BG " becomes the terms "color" and "bg". Blank text leaves no terms, and
    // then every row is shown.
    base::Trim(filter, " \n\r\t\v");
    m_terms.clear();
    if (!filter.empty()) {
        base::ToLower(filter);
        std::vector<std::string> parts;
        base::Split(filter, ",", -1, parts);
        for (std::string& part : parts)
            m_terms.push_back(base::Trim(part, " \n\r\t"));
    }
    // Terms of two characters or more read values too; the terms stay put while the filter runs.
    m_valueMatchers.clear();
    for (const std::string& term : m_terms)
        if (term.size() >= 2)
            m_valueMatchers.emplace_back(term);
    m_filtering = true;
    // Each filter restarts from the first top-level row.
    m_filterNext = 0;
}

bool GridRowTree::ContinueFilter(size_t budget) {
    if (!m_filtering)
        return true;
    const size_t start = m_work.rowsShown;
    // rowsShown grows for each row visited or shown, so the budget is checked between whole
    // top-level subtrees.
    while (m_filterNext < m_rows.size() && m_work.rowsShown - start < budget) {
        Row* row = m_rows[m_filterNext++].get();
        if (m_terms.empty())
            ShowTree(row, true);
        else
            FilterRow(row, true);
    }
    if (m_filterNext < m_rows.size())
        return false;
    m_filtering = false;
    return true;
}

void GridRowTree::Reveal(Row* row) {
    // Ancestors are shown first, then the row's subtree, and the ancestors are then expanded.
    ShowWithAncestors(row);
    ShowTree(row, true);
    ExpandAncestors(row);
}

void GridRowTree::ShowTree(Row* row, bool visible) {
    ++m_work.rowsShown;
    row->m_visible = visible;
    for (const auto& sub : row->GetSubRows())
        ShowTree(sub.get(), visible);
}

void GridRowTree::ShowWithAncestors(Row* row) {
    for (; row; row = row->m_parent) {
        ++m_work.rowsShown;
        row->m_visible = true;
    }
}

bool GridRowTree::MatchRow(const Row* row) {
    // A rule matches when any term matches any of its selectors. A declaration matches by name
    // first, then by value. Every other kind never matches.
    if (row->Kind() == GridRowKind::Rule) {
        const auto* rule = static_cast<const css_rule_tag*>(row->GetCssNode());
        for (const std::string& term : m_terms)
            for (const CssString& selector : rule->selectors)
                if (MatchFilterTerm(term, selector))
                    return true;
        return false;
    }
    if (row->Kind() == GridRowKind::Declaration) {
        const auto* declaration = static_cast<const css_attribute_tag*>(row->GetCssNode());
        for (const std::string& term : m_terms)
            if (MatchFilterTerm(term, declaration->name))
                return true;
        // Terms of two characters or more read the value, written once for all of them and
        // matched where its texts lie (a value may be megabytes long).
        if (m_valueMatchers.empty())
            return false;
        // The value is written once into ValueMatch, which passes each piece to every value
        // matcher together.
        ValueMatch value(m_valueMatchers);
        WriteCssValue(declaration, value);
        return value.Matched();
    }
    return false;
}

void GridRowTree::FilterRows(Row* parent, bool allRows) {
    for (const auto& owned : ListOf(parent))
        FilterRow(owned.get(), allRows);
}

void GridRowTree::FilterRow(Row* row, bool allRows) {
    // When allRows is false, rows hidden already are skipped, so only the rows still shown are
    // filtered again.
    if (!allRows && !row->m_visible)
        return;
    ++m_work.rowsShown;
    // Rows without a node, comments and comment lines are hidden, but their sub-rows are still
    // filtered.
    if (!row->GetCssNode() || row->Kind() == GridRowKind::Comment || row->Kind() == GridRowKind::SubComment) {
        row->m_visible = false;
        FilterRows(row, allRows);
        return;
    }
    if (MatchRow(row)) {
        // A matching rule shows its whole subtree. A matching declaration shows itself and its
        // ancestors, and its own sub-rows are still filtered.
        ShowWithAncestors(row);
        if (row->Kind() == GridRowKind::Rule)
            ShowTree(row, true);
        else
            FilterRows(row, allRows);
    } else {
        // A row that does not match is hidden, but any of its sub-rows that match show it again
        // through ShowWithAncestors. Example: with the term "color", rule "a" holding "color: red"
        // is hidden, then shown again when "color: red" matches.
        row->m_visible = false;
        FilterRows(row, allRows);
    }
}

bool GridRowTree::MatchFilterTerm(std::string_view term, std::string_view text) {
    // A new matcher is made for each call.
    FilterTermMatcher matcher(term);
    matcher.Feed(text);
    return matcher.Finish();
}
