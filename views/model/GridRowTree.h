// The grid's rows as a tree built from a document: one row per node, in the node's place, with
// the placeholders and comment lines, built at once or in slices; which rows the filter shows;
// the modified marks; the colours the document's declarations name; and rows that left the tree
// but wait for their destruction. It changes rows only: the document, the selection and the
// window are the caller's.
//
// Row positions equal node positions: the row at index i of a list shows child i of the list's
// node, and the placeholder comes last.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "views/model/CCSSGridCtrlProperty.h"
#include "views/model/DocumentColours.h"
#include "views/model/FilterTermMatcher.h"
#include "views/model/SortedDocumentColours.h"

class GridRowTree {
public:
    using Row = CCSSGridCtrlPropertyBase;

    // Work done so far, for tests of its bounds: rows made from nodes, rows whose visibility was
    // set, colours read here for the colour list.
    struct WorkCounts {
        size_t rowsBuilt = 0;
        size_t rowsShown = 0;
        size_t coloursSorted = 0;
    };

    // The rows of a document built apart from any tree (on the loader's thread), for Begin.
    struct Built {
        css_rule_tag* root = nullptr;
        Row::RowList rows;  // the top-level list, its placeholder last
        DocumentColours colours;
        std::shared_ptr<const SortedDocumentColours> sortedColours;  // when read with a table
        size_t rowsBuilt = 0;
    };

    GridRowTree() = default;
    GridRowTree(const GridRowTree&) = delete;
    GridRowTree& operator=(const GridRowTree&) = delete;

    // ---- building ----
    // Builds the rows of root's children, as ContinueBuild would, runs of top-level nodes on up to
    // threads threads at once; null when cancel (may be null) was set meanwhile. Reads nothing
    // but the tree under root, which nothing may change meanwhile. With table, the colours are
    // also sorted for the colour list.
    static std::unique_ptr<Built> Build(css_rule_tag* root, const std::atomic<bool>* cancel,
                                        unsigned threads = 1,
                                        std::shared_ptr<const CssColorList> table = nullptr);
    // Drops every row (given back for the caller to free) and starts building the rows of root's
    // children; a null root leaves the tree empty.
    Row::RowList Begin(css_rule_tag* root);
    // Begin, taking rows built for root (none is built then); rows built for another root are
    // dropped and root's are built as after Begin(root).
    Row::RowList Begin(css_rule_tag* root, std::unique_ptr<Built> built);
    // Builds a slice of top-level nodes (at least budget rows unless the last); true once done.
    bool ContinueBuild(size_t budget);
    bool IsBuilding() const { return m_building; }
    // BuildRows: the rows (with their sub-rows) of node's children, put in parent's list from
    // position start on; of nodes already in the document (inserted ones), the rows made, in order
    // (null for a node without a row).
    void BuildRows(Row* parent, css_rule_tag* node, int start);
    std::vector<Row*> BuildRows(Row* parent, const std::vector<css_node_tag*>& nodes, int start);
    // Builds the row (and its sub-rows) of a node already in the document, at position.
    Row* BuildRowAt(Row* parent, css_node_tag* node, int position);
    void InsertRowAt(Row* parent, std::unique_ptr<Row> row, int position);
    std::unique_ptr<Row> TakeRow(Row* row);

    // ---- places ----
    const Row::RowList& Rows() const { return m_rows; }
    const Row::RowList& ListOf(const Row* parent) const { return parent ? parent->GetSubRows() : m_rows; }
    // The node whose children the list of parent shows: the root for the top level.
    css_rule_tag* NodeOf(const Row* parent) const;
    // From the row up to its top-level ancestor.
    std::vector<int> PathOf(const Row* row) const;
    Row* AtPath(const std::vector<int>& path) const;
    // The row's index in its own list (-1 for a row in no list).
    int IndexOf(const Row* row) const;

    // ---- keeping rows in step with their nodes ----
    // Gives a rule row the placeholder its selectors ask for; the placeholder it replaced is
    // given back (null when none), so that the caller can forget it.
    std::unique_ptr<Row> FitPlaceholder(CCSSGridCtrlPropertyStyle* row);
    // A comment row's sub-rows follow the lines of its comment; the rows dropped are given back.
    Row::RowList FitCommentLines(CCSSGridCtrlPropertyComment* row);
    // Keeps a row that left the tree until DropPending; it and its sub-rows count as deleted.
    void HoldPending(std::unique_ptr<Row> row);
    void DropPending(const Row* row);

    // ---- marks ----
    static void MarkModified(Row* row) { row->m_modified = true; }
    void ClearModified();
    // Expands every row above the row.
    static void ExpandAncestors(Row* row);

    // ---- filter ----
    // Starts showing only the rows that match the comma-separated terms (blank: every row).
    void BeginFilter(const std::string& text);
    // A slice of top-level rows (at least budget rows unless the last); true once done.
    bool ContinueFilter(size_t budget);
    bool IsFiltering() const { return m_filtering; }
    bool HasFilterTerms() const { return !m_terms.empty(); }
    void StopFilter() { m_filtering = false; }
    static bool MatchFilterTerm(std::string_view term, std::string_view text);
    // Shows the row, its sub-rows and its ancestors.
    void Reveal(Row* row);

    // ---- colours ----
    const DocumentColours& Colours() const { return m_colours; }
    // The colours sorted for the colour list, read with table: made once, then extended by the
    // colours added since.
    std::shared_ptr<const SortedDocumentColours> SortedColours(
        std::shared_ptr<const CssColorList> table) const;
    const WorkCounts& Work() const { return m_work; }

private:
    Row::RowList& MutableListOf(Row* parent) { return parent ? parent->SubRows() : m_rows; }
    std::unique_ptr<Row> MakeRow(css_node_tag* node);
    void CollectColours(const css_node_tag* declaration);
    void FilterRows(Row* parent, bool allRows);
    void FilterRow(Row* row, bool allRows);
    bool MatchRow(const Row* row);
    void ShowTree(Row* row, bool visible);
    void ShowWithAncestors(Row* row);
    static void ClearRowModified(Row::RowList& rows);

    css_rule_tag* m_root = nullptr;
    Row::RowList m_rows;  // the top-level list
    // A build in slices: its rows so far and the next top-level node.
    bool m_building = false;
    Row::RowList m_builtRows;
    size_t m_buildNext = 0;
    // A filter in slices: its terms and the next top-level row.
    std::vector<std::string> m_terms;
    std::vector<FilterTermMatcher> m_valueMatchers;  // of the terms that read values
    bool m_filtering = false;
    size_t m_filterNext = 0;
    std::list<std::unique_ptr<Row>> m_pending;
    DocumentColours m_colours;
    mutable std::shared_ptr<const SortedDocumentColours> m_sortedColours;
    mutable WorkCounts m_work;
};
