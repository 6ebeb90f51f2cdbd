// The property grid of the Editor page, without its window: one style sheet shown as rows that
// follow its tree, a filter, the modified mark, the undo history and every editing operation,
// with live preview in the session's pages. The window draws GetRows() and feeds keys, clicks
// and the in-place editor's text in; side effects go out through the interfaces it is given.
//
// Row positions equal node positions: the row at index i of a list shows child i of the list's
// node, and the placeholder comes last. Every operation keeps this, and the undo history names
// rows by their position paths.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "views/model/CCSSGridCtrlProperty.h"
#include "views/model/GridInterfaces.h"
#include "views/model/OneShotTimer.h"

class CCSSParser;

class CCSSGridModel {
public:
    using Row = CCSSGridCtrlPropertyBase;
    using Session = CGlimmoraServer::ServerInfo;

    // The in-place editor's text is previewed this long after its last change.
    static constexpr views::COneShotTimer::Duration kSendCurrentDelay{250};
    static constexpr size_t kHistoryChunkSize = 32;

    // A colour of the document, copied from its token.
    struct DocumentColour {
        int32_t type;
        std::string text;
    };

    struct NodeDeleter {
        void operator()(css_node_tag* node) const { FreeCssNode(node); }
    };
    // A detached copy of a node with its sub-tree.
    using NodeSnapshot = std::unique_ptr<css_node_tag, NodeDeleter>;
    static NodeSnapshot SnapshotNode(const css_node_tag* node);

    // One undo entry: applying it undoes its change and turns it into the entry that redoes it.
    // Deletions and text edits keep a copy of the node besides its text, so that applying them
    // puts back exactly what was there (text read back may differ in comments and markers).
    struct _UNDO_HISTORY_OBJ {
        enum Action { kTextEdit = 0, kSelectorEdit = 1, kEnable = 2, kDelete = 3, kInsert = 4, kMove = 5 };
        enum Kind { kRule = 1, kDeclaration = 2, kComment = 3 };
        int nGroup = 0;
        std::string strText;
        int nAction = 0;
        int nKind = 0;
        std::vector<int> vecPath;   // from the row up to its top-level ancestor
        std::vector<int> vecPath2;  // moves: the other place
        NodeSnapshot node;          // deletions, inserts undone and text edits: the node to put back
    };
    struct _UNDO_HISTORY_CHUNK {
        std::vector<std::unique_ptr<_UNDO_HISTORY_OBJ>> entries;  // at most kHistoryChunkSize
        int nPos = 0;                                             // entries applied
    };

    enum class Shortcut { Insert, Copy, Cut, Paste, Undo, Redo };

    // None of the interfaces is owned; each must outlive the grid. Clipboard and preview may be null.
    CCSSGridModel(IGridHost* host, IGridClipboard* clipboard, IGridPreview* preview,
                  const views::IClock* clock);
    ~CCSSGridModel();
    CCSSGridModel(const CCSSGridModel&) = delete;
    CCSSGridModel& operator=(const CCSSGridModel&) = delete;

    // ---- Document, rows, filter, modified mark ----
    // Replaces every row; with a null session, an empty path or a null document the grid stays empty.
    void Rebuild(Session* session, const std::string& filePath, CCSSParser* document);
    // Rebuild in slices: the grid shows no rows until ContinueRebuild has built the last of them,
    // a slice of top-level nodes (at least budget rows unless the last) per call; true once done.
    // The old rows are given back for the caller to free (a row's destructor touches nothing).
    Row::RowList BeginRebuild(Session* session, const std::string& filePath, CCSSParser* document);
    bool ContinueRebuild(size_t budget);
    bool IsRebuilding() const { return m_rebuilding; }
    // Shows only the rows that match the comma-separated terms; blank text shows every row.
    void ApplyFilter(const std::string& text);
    // ApplyFilter in slices of top-level rows (at least budget rows each unless the last); true
    // once done. A rebuild or another filter drops the one in progress.
    void BeginFilter(const std::string& text);
    bool ContinueFilter(size_t budget);
    bool IsFiltering() const { return m_filtering; }
    static bool MatchFilterTerm(const std::string& term, const std::string& text);
    // Shows a row just inserted: an active filter is cleared (every row shown); without one only
    // the row and its ancestors are touched.
    void RevealInserted(Row* row);
    bool IsModified() const { return m_bModified; }
    // After the document was written.
    void ClearModified();
    const std::vector<DocumentColour>& GetDocumentColours() const { return m_arrDocumentColours; }
    CCSSParser* GetDocument() const { return m_pDocument; }
    Session* GetSession() const { return m_pSession; }
    const std::string& GetFilePath() const { return m_strFilePath; }
    const Row::RowList& GetRows() const { return m_rows; }
    // Work done so far, for tests of its bounds: rows made from nodes, rows whose visibility was set.
    struct WorkCounts {
        size_t rowsBuilt = 0;
        size_t rowsShown = 0;
    };
    const WorkCounts& GetWorkCounts() const { return m_work; }
    // An in-place edit changed the row's value.
    void OnPropertyChanged(Row* row);

    // ---- Selection and in-place editing ----
    Row* GetCurSel() const { return m_pSel; }
    void SetCurSel(Row* row);
    // Starts editing the row in place; false when the row or a node above it is disabled.
    bool EditItem(Row* row);
    // Ends the in-place edit, taking its text when takeData is set.
    bool EndEditItem(bool takeData = true);
    Row* GetEditRow() const { return m_pEditRow; }
    const std::string& GetEditText() const { return m_strEditText; }
    // The in-place editor's text changed (typing): its live preview is due after the delay.
    void SetEditText(const std::string& text);
    bool IsMultiLineCommentEdit() const { return m_bMultiLineCommentEdit; }
    // Rings kSendCurrentDelay after the last change of a declaration's edit text: the live
    // preview of the edited declaration. The window drives it; tests poll it after moving the clock.
    views::COneShotTimer& SendCurrentTimer() { return m_sendCurrentTimer; }
    // A character that ends the row's editor was typed (its escape characters).
    void OnEditEscaped(int ch);
    // A double click on the row's caption (nameArea: on a declaration's name rather than its
    // value): starts the edit it asks for; false when the row does not take the click.
    bool OnClickEdit(Row* row, bool nameArea);
    // A character typed on the grid (not in an editor).
    void OnChar(int ch, int repeat = 1);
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
    // Gives a rule row the placeholder its caption needs ("Add Rule" for '@' rules).
    void FitPlaceholder(CCSSGridCtrlPropertyStyle* row);
    // A comment row's sub-rows follow the lines of its comment.
    void FitCommentLines(CCSSGridCtrlPropertyComment* row);

    static std::vector<int> GetRowPath(const Row* row);
    Row* FindRowAtPath(const std::vector<int>& path) const;
    // The row's index in its own list (-1 for a row in no list).
    int GetRowIndex(const Row* row) const;

    // ---- Undo history ----
    bool Undo();
    bool Redo();
    bool CanUndo() const;
    bool CanRedo() const;
    void ClearHistory();
    void BeginGroup();
    void EndGroup();
    void RecordTextEdit(Row* row);
    void RecordSelectorEdit(Row* row);
    void RecordEnable(Row* row);
    void RecordDelete(Row* row);
    void RecordInsert(Row* row);
    void RecordMove(Row* row, const std::vector<int>& oldPath);

    // ---- Editing operations ----
    void InsertCssText(int position, const std::string& text, Row* parent);
    void InsertDeclarations(Row* ruleRow, const std::string& text, int position);
    void InsertComments(Row* parent, int position, const std::string& text);
    bool PasteCss();
    bool CopyRow(Row* row);
    bool CutRow(Row* row);
    void DeleteRow(Row* row);
    // Takes a row whose name or selector became empty out of the grid; it is destroyed later.
    void DeleteRowDelayed(Row* row);
    // The host's call for a row posted by DeleteRowDelayed.
    void OnDelayedDelete(const Row* row);
    void NewRule(Row* parent, int position);
    void NewProperty(Row* parent, int position);
    void NewComment(Row* parent, int position);
    void NewPropertyAtSelection();
    void NewCommentAtSelection();
    void InsertAtSelection();
    bool MoveRow(Row* row, bool down);
    void MoveRowTo(Row* row, Row* newParent, int position);
    // The live preview of the declaration being edited, from the editor's current text.
    void SendCurrent();
    // Shows the committed state of a declaration in the pages.
    void PreviewNode(const css_node_tag* node);
    // Shows what the document now says about a node: a rule with every rule inside it.
    void PreviewTree(const css_node_tag* node);
    // Takes a rule (with the rules inside it) or a declaration out of the pages, before it
    // leaves its place or its selectors change.
    void WithdrawTree(const css_node_tag* node);

private:
    Row::RowList& ListOf(Row* parent) { return parent ? parent->m_subRows : m_rows; }
    const Row::RowList& ListOf(const Row* parent) const { return parent ? parent->m_subRows : m_rows; }
    css_rule_tag* NodeOf(Row* parent) const;
    bool HasDocument() const { return m_pDocument && !m_rows.empty(); }
    // A new empty node of nodeType (rule, declaration, comment) at position with its row, edited at once.
    void NewRow(Row* parent, int position, int32_t nodeType);
    // A comment-line row acts as its comment row.
    static Row* Acting(Row* row);
    // Ends an open in-place edit before an operation changes rows; false when row went with it.
    bool EndEditFor(Row* row);

    std::unique_ptr<Row> MakeRow(css_node_tag* node);
    void BuildRows(Row* parent, css_node_tag* node, int start);
    // Builds the row (and its sub-rows) of a node already in the document, at position.
    Row* BuildRowAt(Row* parent, css_node_tag* node, int position);
    void InsertRowAt(Row* parent, std::unique_ptr<Row> row, int position);
    std::unique_ptr<Row> TakeRow(Row* row);
    void CollectColours(const css_node_tag* declaration);
    void FilterRows(Row* parent, bool allRows);
    void FilterRow(Row* row, bool allRows);
    bool MatchRow(const Row* row) const;
    void ShowTree(Row* row, bool visible);
    void ShowWithAncestors(Row* row);
    void ClearRowModified(Row::RowList& rows);
    void EnsureVisible(Row* row);

    // Parsing into detached nodes; the caller owns them until they are inserted.
    std::vector<css_node_tag*> ParseRules(const std::string& text) const;
    std::vector<css_node_tag*> ParseDeclarations(const std::string& text) const;
    std::vector<css_node_tag*> ParseComments(const std::string& text) const;
    // Inserts nodes into parent's node at position with their rows and one group of insert entries.
    void InsertNodes(Row* parent, int position, const std::vector<css_node_tag*>& nodes, bool preview);
    void RemoveNodeOfRow(Row* row);
    std::string FormatNode(const css_node_tag* node) const;

    // History internals.
    void Record(std::unique_ptr<_UNDO_HISTORY_OBJ> entry);
    // Records a text or selector edit, merged into the row's insert when it directly follows it.
    void RecordEdit(std::unique_ptr<_UNDO_HISTORY_OBJ> entry);
    // A history entry of action for row, at the row's path.
    std::unique_ptr<_UNDO_HISTORY_OBJ> NewEntry(int action, Row* row);
    // The entry before the tip took in a new change.
    void ChangedEntryBeforeTip();
    _UNDO_HISTORY_OBJ* EntryBeforeTip() const;
    bool AtTip() const;
    int HistoryPosition() const;
    void ApplyEntry(_UNDO_HISTORY_OBJ& entry);
    bool ResolveSlot(const std::vector<int>& path, Row*& parent, int& index) const;
    void InsertSnapshotAt(Row* parent, int index, const css_node_tag* snapshot);
    static int KindOf(const Row* row);
    void AfterHistoryStep();

    IGridHost* m_host;
    IGridClipboard* m_clipboard;
    IGridPreview* m_preview;
    CCSSParser* m_pDocument = nullptr;
    Session* m_pSession = nullptr;
    std::string m_strFilePath;
    bool m_bMultiLineCommentEdit = false;
    bool m_bModified = false;
    std::vector<std::string> m_vecFilterTerms;
    std::list<std::unique_ptr<Row>> m_lstPendingDelete;
    std::vector<DocumentColour> m_arrDocumentColours;
    std::unordered_set<std::string> m_documentColourKeys;  // lower-cased texts of those colours
    WorkCounts m_work;

    std::vector<std::unique_ptr<_UNDO_HISTORY_CHUNK>> m_arrHistory;
    int m_nHistoryChunk = 0;
    _UNDO_HISTORY_CHUNK* m_pHistoryChunk = nullptr;
    bool m_bApplyingHistory = false;
    // The history position of the last save; -1 once that state can no longer be reached.
    int m_nSavedPosition = 0;
    int m_nHistoryGroup = 0;
    int m_nHistoryGroupDepth = 0;

    Row::RowList m_rows;  // the top-level list
    // A rebuild in slices: its rows so far and the next top-level node.
    bool m_rebuilding = false;
    Row::RowList m_builtRows;
    size_t m_buildNext = 0;
    // A filter in slices: the next top-level row.
    bool m_filtering = false;
    size_t m_filterNext = 0;
    Row* m_pSel = nullptr;
    Row* m_pEditRow = nullptr;
    std::string m_strEditText;
    views::COneShotTimer m_sendCurrentTimer;
};
