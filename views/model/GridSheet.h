// The style sheet the grid shows, changed together with its rows: what the grid's commands do
// (put nodes in with their rows, take them out, move them, fit a row's sub-rows to its node),
// what follows each change for the user (the row's modified mark, the selection, the rows
// opened to show it) and what the session's pages are shown. Every change keeps row positions
// equal to node positions, so that commands can name rows by their paths.
//
// It owns none of the pieces it works on: the row tree, the edit session and the interfaces
// are the grid model's, which binds it to a document. Commands run with no in-place edit open.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "views/model/CCSSGridCtrlProperty.h"
#include "views/model/GridEditSession.h"
#include "views/model/GridInterfaces.h"
#include "views/model/GridNodeSnapshot.h"
#include "views/model/GridRowTree.h"

class CCSSParser;
struct CssColorList;

class GridSheet {
public:
    using Row = CCSSGridCtrlPropertyBase;

    // None is owned; each must outlive the sheet. preview may be null.
    GridSheet(GridRowTree& tree, GridEditSession& edit, IGridHost& host, IGridPreview* preview)
        : m_tree(tree), m_edit(edit), m_host(host), m_preview(preview) {}
    GridSheet(const GridSheet&) = delete;
    GridSheet& operator=(const GridSheet&) = delete;

    // ---- the document ----
    // Shows the session's file: the pages hear that the document was replaced, and the tree
    // starts building its rows (taking built when it is root's) only with a session, a path and a
    // document, whose missing root is made; else it stays empty. The old rows are given back for
    // the caller to free.
    Row::RowList Bind(SessionId session, const std::string& filePath, CCSSParser* document,
                      std::unique_ptr<GridRowTree::Built> built);
    CCSSParser* GetDocument() const { return m_pDocument; }
    SessionId GetSession() const { return m_session; }
    const std::string& GetFilePath() const { return m_strFilePath; }
    const GridRowTree& Tree() const { return m_tree; }
    // The node whose children the list of parent shows: the document's root for the top level.
    css_rule_tag* NodeOf(const Row* parent) const;
    // The colours a declaration's value is read with.
    const CssColorList* Colours() const;

    // ---- the document with its rows ----
    // Puts the nodes in order, with their rows, at the place path names; with preview the pages
    // are shown them once all are in. False (the nodes freed) when that place is gone. rows, when
    // given, gets the rows made, one per node (null for a node no row shows).
    bool PutNodes(const std::vector<int>& path, std::vector<GridNodeSnapshot> nodes, bool preview,
                  std::vector<Row*>* rows);
    // Puts a row made for a new node, and its node, at the place path names; its sub-rows come as
    // its node is filled in. False (the row freed) when that place is gone.
    bool PutNewRow(const std::vector<int>& path, std::unique_ptr<Row> row);
    // Takes the row's node out of the document and the pages, and the row out of the grid; with
    // later, the row object waits for the host's posted call (its edit may still be unwinding).
    void RemoveRow(Row* row, bool later);
    // Moves the row (at path from) with its node to the place path to names, the pages following;
    // false (nothing moved) when that place is gone.
    bool MoveRowByPath(Row* row, const std::vector<int>& from, const std::vector<int>& to);
    // The row's sub-rows follow its node: a rule's placeholder, a comment's lines.
    void FitSubRows(Row* row);

    // ---- the pages ----
    // Whether there are pages to tell: a preview and a session.
    bool HasPages() const { return m_preview && m_session; }
    // Shows the committed state of a node.
    void PreviewNode(const css_node_tag* node);
    // Shows what the document now says about a node: a rule with every rule inside it.
    void PreviewTree(const css_node_tag* node);
    // PreviewTree for each node, in one reading of the document.
    void PreviewTrees(const std::vector<const css_node_tag*>& nodes);
    // Takes a rule (with the rules inside it) or a declaration out of the pages, before it
    // leaves its place or its selectors change.
    void WithdrawTree(css_node_tag* node);
    // Shows a declaration as it is being typed (IGridPreview::PreviewTyping).
    void PreviewTyping(const CssStandIn& typed);

    // ---- what the user sees ----
    // The row's text was changed by the user.
    void MarkModified(Row* row);
    // Selects the row (null: none); a row that left the grid is never selected.
    void SetCurSel(Row* row);
    // Expands the rows above the row.
    static void EnsureVisible(Row* row) { GridRowTree::ExpandAncestors(row); }
    // Selects the row and shows it.
    void Reveal(Row* row);

private:
    // Parent row and index of the place a path names, the index kept within the list's nodes.
    bool ResolveSlot(const std::vector<int>& path, Row*& parent, int& index) const;
    // Gives a rule row the placeholder its caption needs ("Add Rule" for '@' rules).
    void FitPlaceholder(CCSSGridCtrlPropertyStyle* row);
    // A comment row's sub-rows follow the lines of its comment.
    void FitCommentLines(CCSSGridCtrlPropertyComment* row);

    GridRowTree& m_tree;
    GridEditSession& m_edit;
    IGridHost& m_host;
    IGridPreview* m_preview;
    CCSSParser* m_pDocument = nullptr;
    SessionId m_session = 0;  // 0: none
    std::string m_strFilePath;
};
