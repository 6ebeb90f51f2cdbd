// The property grid of the Editor page, without its window: one style sheet shown as rows, with
// live preview in the session's pages. The window draws Tree().Rows() and feeds keys, clicks and the
// in-place editor's text in; side effects go out through the interfaces it is given.
//
// It joins four parts: the row tree built from the document (GridRowTree, read through Tree()),
// what the user works on (GridEditSession through Edit(): selection, in-place edit, preview
// delay), the sheet that changes the document with its rows and tells the pages (GridSheet) and
// the history of commands (GridHistory, GridCommand). An editing operation checks what the user
// asked, builds its command and hands it to the history, which runs and keeps it; commands act
// on the GridSheet.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "views/model/CCSSGridCtrlProperty.h"
#include "views/model/GridCommand.h"
#include "views/model/GridEditSession.h"
#include "views/model/GridHistory.h"
#include "views/model/GridInterfaces.h"
#include "views/model/GridRowTree.h"
#include "views/model/GridSheet.h"
#include "views/model/OneShotTimer.h"

class CCSSParser;

class CCSSGridModel {
public:
    using Row = CCSSGridCtrlPropertyBase;

    enum class Shortcut { Insert, Copy, Cut, Paste, Undo, Redo };

    // None of the interfaces is owned; each must outlive the grid. Clipboard and preview may be null.
    CCSSGridModel(IGridHost* host, IGridClipboard* clipboard, IGridPreview* preview, const IClock* clock);
    ~CCSSGridModel();
    CCSSGridModel(const CCSSGridModel&) = delete;
    CCSSGridModel& operator=(const CCSSGridModel&) = delete;

    // ---- Document, rows, filter, modified mark ----
    // Replaces every row; with a null session, an empty path or a null document the grid stays empty.
    void Rebuild(SessionId session, const std::string& filePath, CCSSParser* document);
    // Rebuild in slices: the grid shows no rows until ContinueRebuild has built the last of them,
    // a slice of top-level nodes (at least budget rows unless the last) per call; true once done.
    // The old rows are given back for the caller to free (a row's destructor touches nothing).
    // Rows built for the document's root (GridRowTree::Build) are taken whole: none is left to
    // build.
    Row::RowList BeginRebuild(SessionId session, const std::string& filePath, CCSSParser* document,
                              std::unique_ptr<GridRowTree::Built> built = nullptr);
    bool ContinueRebuild(size_t budget);
    // Shows only the rows that match the comma-separated terms; blank text shows every row.
    void ApplyFilter(const std::string& text);
    // ApplyFilter in slices of top-level rows (at least budget rows each unless the last); true
    // once done. A rebuild or another filter drops the one in progress.
    void BeginFilter(const std::string& text);
    bool ContinueFilter(size_t budget);
    // Shows a row just inserted: an active filter is cleared (every row shown); without one only
    // the row and its ancestors are touched.
    void RevealInserted(Row* row);
    bool IsModified() const { return m_bModified; }
    // After the document was written.
    void ClearModified();
    // Runs before each change the grid makes to the document (an edit's text, a command, undo
    // and redo), while the document is still as it was.
    void SetBeforeChange(std::function<void()> hook) { m_beforeChange = std::move(hook); }
    // The document was written but did not reach the site's server: modified again, so that
    // the next Save writes (and sends) it.
    void MarkUnsent() { m_bModified = true; }
    const DocumentColours& GetDocumentColours() const { return m_tree.Colours(); }
    CCSSParser* GetDocument() const { return m_sheet.GetDocument(); }
    SessionId GetSession() const { return m_sheet.GetSession(); }
    const std::string& GetFilePath() const { return m_sheet.GetFilePath(); }

    // ---- The parts ----
    // The rows, their places, the filter's and the build's progress, the document's colours.
    const GridRowTree& Tree() const { return m_tree; }
    // The selection and the in-place edit: the window hands the editor's text to Edit().SetText
    // and rings Edit().PreviewTimer() when due; it selects and edits through the grid.
    GridEditSession& Edit() { return m_edit; }
    const GridEditSession& Edit() const { return m_edit; }
    // The document with its rows and the pages: the Editor page shows the pages what the
    // document says through it (PreviewTree, PreviewTrees).
    GridSheet& Sheet() { return m_sheet; }

    // ---- Selection and in-place editing ----
    // Selects the row (null: none), ending an in-place edit of another row first.
    void SetCurSel(Row* row);
    // Starts editing the row in place; false when the row or a node above it is disabled.
    bool EditItem(Row* row);
    // Ends the in-place edit, taking its text when takeData is set.
    bool EndEditItem(bool takeData = true);
    // The edit open is the first one of a row just made: cancelled or left empty, it takes the
    // row back, and the sheet and the history are as they were before.
    bool IsNewRowEdit() const {
        return m_newRow && m_newRow == m_edit.EditRow() && m_history.IsLast(m_newRowCommand);
    }
    // A character that ends the row's editor was typed (its escape characters).
    void OnEditEscaped(int ch);
    // A double click on the row's caption (nameArea: on a declaration's name rather than its
    // value): starts the edit it asks for; false when the row does not take the click.
    bool OnClickEdit(Row* row, bool nameArea);
    // A character typed on the grid (not in an editor). True when it started a value edit and
    // goes on to the editor, typed there at the end of the text (a blank after a blank that
    // ends the text does not).
    bool OnChar(int ch, int repeat = 1);
    // A grid shortcut; false (nothing done) while an in-place edit is open or no row is selected.
    bool OnShortcut(Shortcut shortcut);
    // The Delete key: deletes the selected row and selects its neighbour.
    bool DeleteSelected();
    // The row to select once row is deleted: its next sibling, else the previous one, else its parent.
    Row* RowToSelectAfterDelete(Row* row) const;

    // ---- Navigation and mouse decisions ----
    // Up or Down without Ctrl: the selection follows the document tree; false when it stayed.
    bool MoveSelection(bool down);
    // Left (collapse) or Right (expand) on the selected rule; false when nothing changed.
    bool ExpandSelected(bool expand);
    // The expand box of the row was clicked.
    bool ToggleExpanded(Row* row);
    // The button was released over the selected row: a placeholder adds its new row.
    bool OnButtonUp(Row* row);
    // A double click on the selected row; false when the window's own double click should run.
    bool OnDoubleClick(Row* row, bool nameArea);

    // ---- Row helpers ----
    static bool IsRowEnabled(const Row* row);
    void SetRowEnabled(Row* row, bool enabled);
    bool StartCaptionEdit(Row* row);
    bool EditNamePart(CCSSGridCtrlPropertyValue* row);
    bool EditValuePart(CCSSGridCtrlPropertyValue* row);

    // ---- Undo history ----
    bool Undo();
    bool Redo();
    bool CanUndo() const { return m_history.CanUndo(); }
    bool CanRedo() const { return m_history.CanRedo(); }
    void ClearHistory() { m_history.Clear(); }

    // ---- Editing operations ----
    void InsertCssText(int position, const std::string& text, Row* parent);
    // Detached rules put in as InsertCssText puts in the rules it reads.
    void InsertRules(int position, std::vector<GridNodeSnapshot> rules, Row* parent);
    void InsertDeclarations(Row* ruleRow, const std::string& text, int position);
    void InsertComments(Row* parent, int position, const std::string& text);
    bool PasteCss();
    bool CopyRow(Row* row);
    bool CutRow(Row* row);
    void DeleteRow(Row* row);
    // Takes a row whose name or selector became empty out of the grid; it is destroyed later.
    void DeleteRowDelayed(Row* row);
    // The host's call for a row posted by DeleteRowDelayed.
    void OnDelayedDelete(const Row* row) { m_tree.DropPending(row); }
    void NewRule(Row* parent, int position);
    void NewProperty(Row* parent, int position);
    void NewComment(Row* parent, int position);
    void NewPropertyAtSelection();
    void NewCommentAtSelection();
    void InsertAtSelection();
    bool MoveRow(Row* row, bool down);
    // False when the row cannot go there (into itself or a statement, or a rule above the
    // statements a sheet begins with).
    bool MoveRowTo(Row* row, Row* newParent, int position);
    // The live preview of the declaration being edited, from the editor's current text.
    void SendCurrent();

private:
    void BeforeChange() {
        if (m_beforeChange)
            m_beforeChange();
    }
    const Row::RowList& ListOf(const Row* parent) const { return m_tree.ListOf(parent); }
    // The node of parent when new children may go into it: the root, or a rule that is no
    // statement; null otherwise.
    css_rule_tag* HolderOf(const Row* parent) const;
    // The first top-level place a rule may take: after the @charset, @import, @namespace and
    // @layer statements (and comments among them) that the sheet begins with, as browsers drop
    // those that follow a rule.
    int FirstRulePlace() const;
    // position, or the first rule place when a node of nodeType would go above it.
    int RulePlace(const Row* parent, int position, int32_t nodeType) const;
    bool HasDocument() const { return GetDocument() && !m_tree.Rows().empty(); }
    // A new empty node of nodeType (rule, declaration, comment) at position with its row, edited at once.
    void NewRow(Row* parent, int position, int32_t nodeType);
    // Takes back the row just made, with its command, as if it had never been made.
    void WithdrawNewRow(Row* row);
    // A comment-line row acts as its comment row.
    static Row* Acting(Row* row);
    // Ends an open in-place edit before an operation changes rows; false when row went with it.
    bool EndEditFor(Row* row);
    // The end of an in-place edit that takes its text: runs the edit's command when the text
    // differs from the one the edit started with.
    // False when the text changed nothing.
    bool TakeEditText(Row* row, const std::string& text, const std::string& start);

    // Inserts nodes into parent's node at position with their rows, as one step of the history.
    void InsertNodes(Row* parent, int position, std::vector<GridNodeSnapshot> nodes, bool preview);
    // The node lies in this grid's document.
    bool HoldsNode(const css_node_tag* node) const;

    // Runs the command of an operation and keeps it; false when it changed nothing.
    bool RunCommand(std::unique_ptr<GridCommand> command);
    // The path of the place at position in parent's list, the position kept within its nodes.
    std::vector<int> PlaceIn(const Row* parent, int position) const;
    void AfterHistoryStep();

    IGridHost* m_host;
    IGridClipboard* m_clipboard;
    std::function<void()> m_beforeChange;
    bool m_bModified = false;
    // The row just made and the command that made it, while its first edit is open.
    const Row* m_newRow = nullptr;
    const GridCommand* m_newRowCommand = nullptr;
    bool m_modifiedBeforeNewRow = false;

    GridRowTree m_tree;
    GridEditSession m_edit;
    GridSheet m_sheet;
    GridHistory m_history;
};
