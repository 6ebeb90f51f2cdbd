/*
 * Runs the CSS editor page: it keeps the session and file combos, loads the chosen file into
 * m_document, builds the grid rows from it, and carries out the toolbar commands and saves. With a
 * background CSheetLoader, reads and writes go to the loader. Row building, filtering, save
 * formatting and page previews then run a slice at a time from m_sliceTimer through RunSlice;
 * without a loader each runs to its end in the calling method. m_loads counts loads, so
 * RefreshGrid can tell rows of the current load from older ones, and a read whose ticket is not
 * m_readTicket is dropped. Session notices go through RunOrDefer, which queues them while notices
 * are held, as while a prompt shows, and RunDeferred replays them in order; ConfirmDiscard offers
 * to save unsaved edits before another file replaces the document.
 */
#include "views/model/CCSSEditViewModel.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "core/base/ContainedPath.h"
#include "core/base/FailureLog.h"
#include "css/CCSSParser.h"
#include "css/CssWriter.h"

namespace {

// Source name given to each failure logged from this file.
constexpr const char* kLogSource = "Editor page";
// Tries, 10 ms apart, to read the time of a file reported changed (it may be being replaced).
constexpr int kFileTimeAttempts = 20;

// Covers both top-level and nested comments; the row must not be null.
bool IsCommentRow(const CCSSGridModel::Row* row) {
    return row->Kind() == GridRowKind::Comment || row->Kind() == GridRowKind::SubComment;
}

}  // namespace

// ---- CCSSEditViewModel ----

const std::vector<CCSSEditViewModel::ToolBarEntry>& CCSSEditViewModel::ToolBarEntries() {
    // An entry with id 0 and no text is a separator. Most texts hold a tooltip, a newline, then a
    // short label. The last field is true only for kDisable and kTarget, the two commands whose
    // GetCommandState sets checked.
    static const std::vector<ToolBarEntry> entries = {
        {kSave, "Save this Css Document\nSave", false},
        {0, nullptr, false},
        {kUndo, "Revert your changes\nUndo", false},
        {kRedo, "Reapply from your undo history\nRedo", false},
        {0, nullptr, false},
        {kCut, "Cut the current selection and place in the clipboard\nCut", false},
        {kCopy, "Copy the current selection and place in the clipboard\nCopy", false},
        {kPaste, "Paste css code into the editor\nPaste", false},
        {0, nullptr, false},
        {kDisable, "Disable the property\nDisable", true},
        {kNewStyle, "Create a new Style Rule\nNew Style", false},
        {kNewProperty, "Create a new Property for this rule\nNew Property", false},
        {kNewComment, "New Comment\nCreate a new Comment", false},
        {kDelete, "Delete the currently selected time\nDelete", false},
        {kTarget, "Allow browser selection filtering in all connected browsers\nTarget", true},
    };
    return entries;
}

// Each timer calls back into this object when its delay passes after Restart: one filters, one
// runs a slice of work, one retries a load.
CCSSEditViewModel::CCSSEditViewModel(IEditSessions& sessions, CCSSGridModel& grid, CCSSParser& document,
                                     ColorSource colors, IEditViewPrompts& prompts, IEditViewHost& host,
                                     const IClock& clock, Loading loading)
    : m_sessions(sessions),
      m_grid(grid),
      m_document(document),
      m_colors(std::move(colors)),
      m_prompts(prompts),
      m_host(host),
      m_filterTimer(clock, kFilterDelay, [this] { FilterGrid(); }),
      m_sliceTimer(clock, kSliceDelay, [this] { RunSlice(); }),
      m_loadRetryTimer(clock, kLoadRetryDelay, [this] { OnLoadRetryDue(); }) {
    // Only background loading gets a loader. Its callback does not touch the model but asks the
    // host to post that a sheet was read. Without a loader m_loader stays null, and the methods
    // below do their work within the call.
    if (loading == Loading::kInBackground)
        m_loader = std::make_unique<CSheetLoader>([this] { m_host.PostSheetRead(); });
    // From here on, any change the grid makes to the document first calls OnDocumentChanging, so a
    // pending save is formatted before the tree changes.
    m_grid.SetBeforeChange([this] { OnDocumentChanging(); });
}

CCSSEditViewModel::~CCSSEditViewModel() {
    // Unhooked first: the grid must not call back into an object being destroyed.
    m_grid.SetBeforeChange(nullptr);
    // A save still formatting is formatted to its end and handed to the loader to write, rather
    // than being lost.
    if (m_saveStep == SaveStep::kFormatting)
        FormatSaveSlice(SIZE_MAX);
}

// Linear search of the session combo; -1 when the id is not there.
int CCSSEditViewModel::IndexOfSession(SessionId id) const {
    for (size_t i = 0; i < m_sessionItems.size(); ++i)
        if (m_sessionItems[i].id == id)
            return static_cast<int>(i);
    return -1;
}

// ---- Lists ----

void CCSSEditViewModel::ChooseSession(int index) {
    // Any index outside the list becomes -1. OnSelChangeSession runs when the selection moved or
    // when a valid item is chosen again, which reopens it; choosing nothing twice does nothing.
    const int before = m_sessionSel;
    m_sessionSel = index >= 0 && index < static_cast<int>(m_sessionItems.size()) ? index : -1;
    if (m_sessionSel != before || m_sessionSel >= 0)
        OnSelChangeSession();
}

void CCSSEditViewModel::ChooseFile(int index) {
    // An out-of-range index becomes -1, and OpenSelection then returns without opening anything.
    m_fileSel = index >= 0 && index < static_cast<int>(m_fileItems.size()) ? index : -1;
    OnSelChangeFile();
}

void CCSSEditViewModel::FillFiles(SessionId sessionId, const std::string& wanted) {
    // The server's list is sorted and cleared of duplicates. wanted then stays selected if
    // present, else the first file is selected, else -1. Example: the server gives b.css, a.css,
    // b.css, so the list is a.css, b.css; wanted b.css selects 1, wanted c.css selects 0.
    m_fileItems = m_sessions.GetSessionFiles(sessionId);
    std::sort(m_fileItems.begin(), m_fileItems.end());
    m_fileItems.erase(std::unique(m_fileItems.begin(), m_fileItems.end()), m_fileItems.end());
    const auto found = std::find(m_fileItems.begin(), m_fileItems.end(), wanted);
    if (found != m_fileItems.end())
        m_fileSel = static_cast<int>(found - m_fileItems.begin());
    else
        m_fileSel = m_fileItems.empty() ? -1 : 0;
}

void CCSSEditViewModel::OnSelChangeSession() {
    SwitchSession(OpenWhen::kNow);
}

void CCSSEditViewModel::SwitchSession(OpenWhen when) {
    // Loops until the selection points at a listed session or the list is empty. An unlisted
    // session is erased, and the same index then holds its successor, or steps back when the last
    // item went. Example: items A, B with B selected and unlisted: B goes, index 1 equals the new
    // size 1, so A at index 0 is checked next.
    for (;;) {
        if (m_sessionSel < 0 || m_sessionSel >= static_cast<int>(m_sessionItems.size())) {
            // No session is left, so both combos are emptied and nothing is opened.
            m_sessionSel = -1;
            m_fileItems.clear();
            m_fileSel = -1;
            m_host.CombosChanged();
            return;
        }
        const SessionId id = m_sessionItems[m_sessionSel].id;
        if (!m_sessions.IsListed(id)) {
            // A session the server no longer lists leaves the list; its neighbour is taken.
            m_sessionItems.erase(m_sessionItems.begin() + m_sessionSel);
            if (m_sessionSel == static_cast<int>(m_sessionItems.size()))
                --m_sessionSel;
            continue;
        }
        // The file name shown before is carried over, so the same file in the new session stays
        // selected.
        const std::string remembered = m_fileSel >= 0 ? m_fileItems[m_fileSel] : std::string();
        FillFiles(id, remembered);
        m_host.CombosChanged();
        OpenSelection(false, when);
        return;
    }
}

void CCSSEditViewModel::OnSelChangeFile() {
    OpenSelection(false);
}

// Does nothing for an incomplete selection or a zero session id. Unless confirmed is true, the
// user is asked about unsaved edits first, and a refusal puts the combos back on the open file.
// Targeting is switched off on the session being left and set to m_targeting on the new one.
void CCSSEditViewModel::OpenSelection(bool confirmed, OpenWhen when) {
    if (m_sessionSel < 0 || m_fileSel < 0 || m_sessionSel >= static_cast<int>(m_sessionItems.size()) ||
        m_fileSel >= static_cast<int>(m_fileItems.size()))
        return;
    const SessionId id = m_sessionItems[m_sessionSel].id;
    if (!id)
        return;
    if (!confirmed && !ConfirmDiscard()) {
        RestoreSelection();
        return;
    }
    if (id != m_current)
        m_sessions.EnableTargeting(m_current, false);
    m_current = id;
    // Kept so that RebuildGrid gives the grid session 0 for a session that is not listed.
    m_currentListed = m_sessions.IsListed(id);
    m_currentFile = m_fileItems[m_fileSel];
    if (when == OpenWhen::kWhenShown && !m_host.IsPageShown()) {
        // Nothing of the sheet is read for a join: the page reads it once it is entered.
        ForgetLoad();
        m_loadDeferred = true;
    } else {
        LoadCurrent();
    }
    // Runs even when no document was adopted. The grid then shows none until a background read or
    // the deferred load rebuilds it.
    RebuildGrid();
    m_sessions.EnableTargeting(m_current, m_targeting);
    m_host.CombosChanged();
}

// Commits the row being edited, waits for a save under way to finish, then reports whether unsaved
// edits remain. A save that wrote the file has cleared the mark, unless the document changed
// meanwhile.
bool CCSSEditViewModel::TakeEditAndCheckModified() {
    if (m_grid.Edit().EditRow())
        m_grid.EndEditItem(true);
    // A save in progress decides whether edits remain.
    CompleteSave();
    return FileOpenAndModified();
}

// Returns true when the caller may replace the document: when there are no edits, after a Yes
// whose write succeeded, or after No. Cancel and a failed write return false, keeping the
// document. No also asks the session to remove the pages' previews of this file.
bool CCSSEditViewModel::ConfirmDiscard() {
    if (!TakeEditAndCheckModified())
        return true;
    switch (Ask()) {
        case IEditViewPrompts::Answer::Cancel:
            return false;
        case IEditViewPrompts::Answer::Yes:
            return WriteDocument();
        case IEditViewPrompts::Answer::No:
            m_sessions.PreviewCssRemove(m_current, m_currentFile);
            return true;
    }
    return false;
}

// Puts the combos back on the open session and file. When that session is not in the combo, the
// session selection is left as it is.
void CCSSEditViewModel::RestoreSelection() {
    const int index = IndexOfSession(m_current);
    if (index >= 0) {
        m_sessionSel = index;
        FillFiles(m_current, m_currentFile);
    }
    const auto found = std::find(m_fileItems.begin(), m_fileItems.end(), m_currentFile);
    if (found == m_fileItems.end()) {
        // The open file's session is no longer offered: show the file alone.
        m_fileItems = {m_currentFile};
        m_fileSel = 0;
    } else {
        m_fileSel = static_cast<int>(found - m_fileItems.begin());
    }
    m_host.CombosChanged();
}

// Ignores a session that is unlisted, has no local path for the file, or is not in the combo. The
// combo state from before is kept, so a refusal in ConfirmDiscard restores it exactly. When
// neither form of the name matches, the file FillFiles picked stays selected.
void CCSSEditViewModel::SelectSessionFile(SessionId sessionId, const std::string& file) {
    if (!m_sessions.IsListed(sessionId) || m_sessions.GetLocalFilePath(sessionId, file).empty())
        return;
    const int index = IndexOfSession(sessionId);
    if (index < 0)
        return;
    const std::string remembered = m_fileSel >= 0 ? m_fileItems[m_fileSel] : std::string();
    const int previousSession = m_sessionSel;
    const std::vector<std::string> previousFiles = m_fileItems;
    const int previousFile = m_fileSel;
    m_sessionSel = index;
    FillFiles(sessionId, remembered);
    // The combo holds the file as the server names it, or without its leading '/'.
    auto found = std::find(m_fileItems.begin(), m_fileItems.end(), file);
    if (found == m_fileItems.end()) {
        // Leading slashes go, so "/css/a.css" becomes "css/a.css". std::min keeps substr in range
        // when the name has no other character.
        const std::string stripped = file.substr(std::min(file.find_first_not_of('/'), file.size()));
        found = std::find(m_fileItems.begin(), m_fileItems.end(), stripped);
    }
    if (found != m_fileItems.end())
        m_fileSel = static_cast<int>(found - m_fileItems.begin());
    if (!ConfirmDiscard()) {
        m_sessionSel = previousSession;
        m_fileItems = previousFiles;
        m_fileSel = previousFile;
        RestoreSelection();
        return;
    }
    m_host.CombosChanged();
    // The discard was confirmed already, so OpenSelection does not ask again.
    OpenSelection(true);
}

// Shows the grid again, for example when the page is entered. Nothing is rebuilt while a load
// runs, while edits are unsaved, or while the rows already come from the current load of
// m_document.
void CCSSEditViewModel::RefreshGrid() {
    // The load in progress shows the document once it is done.
    if (IsLoading()) {
        GridRebuilt();
        return;
    }
    if (FileOpenAndModified()) {
        // The rows already show the document; building them anew would drop the modified mark.
        if (!m_filter.empty())
            FilterGrid();
        GridRebuilt();
        return;
    }
    // Rows built from this load of the document still show it: a tab switch builds nothing.
    if (IsFileOpen() && m_builtLoad == m_loads && m_grid.GetDocument() == &m_document) {
        GridRebuilt();
        return;
    }
    RebuildGrid();
}

void CCSSEditViewModel::RebuildGrid() {
    // True only when a session and a file are chosen and their document has been adopted.
    const bool loaded = m_current != 0 && !m_currentFile.empty() && m_loaded;
    // Rows the loader built go in whole; a later rebuild of the same load builds its own.
    std::unique_ptr<GridRowTree::Built> built = std::move(m_loadedRows);
    // Without a load, the grid is cleared to no session and no document. built is passed on only
    // when loaded; otherwise it is still set and goes to the loader below.
    CCSSGridModel::Row::RowList old = loaded
                                          ? m_grid.BeginRebuild(m_currentListed ? m_current : 0,
                                                                m_currentFile, &m_document, std::move(built))
                                          : m_grid.BeginRebuild(0, "", nullptr);
    // Marks the rows as built from this load; RefreshGrid compares it with m_loads.
    m_builtLoad = m_loads;
    // With a loader, the old rows and any unused built rows are freed by it. Building or filtering
    // then goes on in slices from RunSlice.
    if (m_loader) {
        m_loader->Dispose(std::make_unique<CCSSGridModel::Row::RowList>(std::move(old)));
        m_loader->Dispose(std::move(built));
        if (m_grid.Tree().IsBuilding()) {
            ScheduleSlice();
        } else if (loaded && !m_filter.empty()) {
            m_grid.BeginFilter(m_filter);
            ScheduleSlice();
        }
        GridRebuilt();
        return;
    }
    // Without a loader, the old rows are freed here, every row is built in one call, and the
    // filter is applied at once.
    old.clear();
    m_grid.ContinueRebuild(SIZE_MAX);
    if (!m_filter.empty())
        m_grid.ApplyFilter(m_filter);
    GridRebuilt();
}

// An armed timer is left alone, so repeated requests do not push the next slice later.
void CCSSEditViewModel::ScheduleSlice() {
    if (!m_sliceTimer.IsArmed())
        m_sliceTimer.Restart();
}

void CCSSEditViewModel::GridRebuilt() {
    m_host.GridRebuilt();
    // While a join waits for its file path, a rebuild starts the retry timer with the count at
    // zero; an armed timer keeps its count.
    if (m_waitingForPath && !m_loadRetryTimer.IsArmed()) {
        m_loadRetries = 0;
        m_loadRetryTimer.Restart();
    }
}

// Each retry that still finds no path re-arms the timer, until kLoadRetries retries have run.
// LoadCurrent clears m_waitingForPath once a path exists, which ends the retries.
void CCSSEditViewModel::OnLoadRetryDue() {
    RetryLoad();
    if (m_waitingForPath && ++m_loadRetries < kLoadRetries)
        m_loadRetryTimer.Restart();
}

// Runs kFilterDelay after the last SetFilterText. Without a loader, the filter is applied in the
// call.
void CCSSEditViewModel::FilterGrid() {
    if (!m_loader) {
        m_grid.ApplyFilter(m_filter);
        return;
    }
    // Rows still being built take the filter once they are all there.
    if (m_grid.Tree().IsBuilding())
        return;
    m_grid.BeginFilter(m_filter);
    ScheduleSlice();
}

// One tick of background work: deferred notices run first, then one slice each of save formatting,
// page previews, and grid building or filtering. It reschedules itself while save or preview work
// remains, and RunGridSlice reschedules its own work. Returns true while any work remains.
bool CCSSEditViewModel::RunSlice() {
    RunDeferred();
    bool more = false;
    if (m_saveStep == SaveStep::kFormatting) {
        FormatSaveSlice(kSaveItemsPerSlice);
        more = m_saveStep == SaveStep::kFormatting;
    }
    if (m_previewSlices.IsRunning()) {
        PreviewDocumentSlice(kPreviewRulesPerSlice);
        more = more || m_previewSlices.IsRunning();
    }
    if (more)
        ScheduleSlice();
    return RunGridSlice() || more;
}

// Building comes before filtering. When the last rows are built, the filter is started on them and
// the host is told the grid changed. Returns true when another slice is scheduled.
bool CCSSEditViewModel::RunGridSlice() {
    if (m_grid.Tree().IsBuilding()) {
        // A false result means rows remain after this kRowsPerSlice.
        if (!m_grid.ContinueRebuild(kRowsPerSlice)) {
            ScheduleSlice();
            return true;
        }
        if (!m_filter.empty())
            m_grid.BeginFilter(m_filter);
        GridRebuilt();
        if (m_grid.Tree().IsFiltering())
            ScheduleSlice();
        return m_grid.Tree().IsFiltering();
    }
    if (m_grid.Tree().IsFiltering() && !m_grid.ContinueFilter(kRowsPerSlice)) {
        ScheduleSlice();
        return true;
    }
    return false;
}

// Detaches the document from the grid and frees it.
void CCSSEditViewModel::DropDocument() {
    // A save in progress writes the document as it was when Save was pressed.
    CompleteSave();
    m_previewSlices.Stop();
    // The rows point into the tree: they go first.
    CCSSGridModel::Row::RowList rows = m_grid.BeginRebuild(0, "", nullptr);
    std::unique_ptr<GridRowTree::Built> built = std::move(m_loadedRows);
    // The tree is taken out of m_document first, so m_document no longer holds it while it is
    // freed.
    css_rule_tag* root = std::exchange(m_document.root, nullptr);
    m_document.filePath.clear();
    m_document.fileForm = CssFileForm();
    // With a loader, the rows, the unused built rows and the tree are handed to it to free.
    // Otherwise they are freed here in the same order, rows before the tree.
    if (m_loader) {
        m_loader->Dispose(std::make_unique<CCSSGridModel::Row::RowList>(std::move(rows)));
        m_loader->Dispose(std::move(built));
        m_loader->DisposeTree(root);
        return;
    }
    rows.clear();
    built.reset();
    FreeCssNode(root);
}

void CCSSEditViewModel::ForgetLoad() {
    // Bumping m_loads marks any rows built so far as belonging to an older load, so RefreshGrid
    // rebuilds.
    ++m_loads;
    m_loaded = false;
    m_loadDeferred = false;
    m_waitingForPath = false;
    m_localPath.clear();
    m_reading = false;
    // A read under way is cancelled; a result that still arrives fails the ticket check in
    // OnSheetRead.
    if (m_loader)
        m_loader->Cancel();
    DropDocument();
}

// Returns false when no document can be had now: the path is still empty, lies outside the session
// folder, or is unreadable. Each case but the first is reported to the user. With a loader, true
// means only that a read started; OnSheetRead adopts its result.
bool CCSSEditViewModel::LoadCurrent() {
    ForgetLoad();
    const std::string path = m_sessions.GetLocalFilePath(m_current, m_currentFile);
    const std::string folder = m_sessions.GetSessionFolder(m_current);
    if (path.empty()) {
        // A page that just joined: its session's worker places the files after the join.
        m_waitingForPath = true;
        return false;
    }
    // The path must lie under the session's folder; anything else is refused before it is opened.
    if (!base::IsPathUnderFolder(path, folder)) {
        base::LogFailure(kLogSource, "refused to open " + path,
                         "it is not under the session's folder " + folder);
        ShowError("Unable to open " + m_currentFile);
        return false;
    }
    std::string reason;
    if (!CSheetLoader::CheckReadable(path, reason)) {
        base::LogFailure(kLogSource, "cannot open " + path, reason);
        ShowError("Unable to open " + m_currentFile + ": " + reason);
        return false;
    }
    // Colours are fetched anew for each load, and are null when there is no colour source.
    std::shared_ptr<const CssColorList> colors = m_colors ? m_colors() : nullptr;
    if (!m_loader)
        return Adopt(CSheetLoader::Read(path, std::move(colors), nullptr), folder);
    // The path and folder are kept for Adopt, and the ticket tells this read apart from superseded
    // ones.
    m_reading = true;
    m_readPath = path;
    m_readFolder = folder;
    m_readTicket = m_loader->Start(path, std::move(colors));
    return true;
}

// The sheet must not be null. An unread sheet is reported and leaves m_loaded false. A read sheet
// hands over its tree, built rows, path and file form, and its write time becomes m_savedTime, so
// OnFileModified can tell this state from an outside change.
bool CCSSEditViewModel::Adopt(std::unique_ptr<CSheetLoader::Sheet> sheet, const std::string& folder) {
    if (!sheet->read) {
        base::LogFailure(kLogSource, "cannot read " + sheet->path);
        ShowError("Unable to open " + m_currentFile);
        return false;
    }
    // Set before the tree comes: the tables of the document dropped before go with it.
    m_document.SetColors(std::move(sheet->colors));
    m_document.root = std::exchange(sheet->document->root, nullptr);
    m_loadedRows = std::move(sheet->rows);
    m_document.filePath = sheet->path;
    m_document.fileForm = sheet->document->fileForm;
    m_localPath = sheet->path;
    m_folder = folder;
    m_loaded = true;
    base::FileTime time = 0;
    if (base::GetFileWriteTime(m_localPath, time))
        m_savedTime = time;
    return true;
}

// Deferred notices run first. The read is then adopted at once, or queued behind any held notices,
// and the grid is rebuilt from it.
void CCSSEditViewModel::OnSheetRead() {
    // The worker also tells of a save it wrote.
    RunDeferred();
    RunOrDefer([this] {
        // Nothing is awaited when there is no loader or the read was cancelled.
        if (!m_loader || !m_reading)
            return;
        std::unique_ptr<CSheetLoader::Sheet> sheet = m_loader->Take();
        // A superseded read gives nothing.
        if (!sheet || sheet->ticket != m_readTicket)
            return;
        m_reading = false;
        Adopt(std::move(sheet), m_readFolder);
        RebuildGrid();
    });
}

// Gives up once the session is no longer listed. While the path is still empty, it waits for the
// next try.
void CCSSEditViewModel::RetryLoad() {
    if (!m_waitingForPath || m_loaded)
        return;
    if (!m_sessions.IsListed(m_current)) {
        m_waitingForPath = false;
        return;
    }
    if (m_sessions.GetLocalFilePath(m_current, m_currentFile).empty())
        return;
    LoadCurrent();
    RebuildGrid();
}

// Leaves no session open: m_current becomes 0, so RebuildGrid gives the grid no document.
// m_currentFile is kept.
void CCSSEditViewModel::ForgetSession() {
    m_waitingForPath = false;
    m_loadDeferred = false;
    m_reading = false;
    if (m_loader)
        m_loader->Cancel();
    m_current = 0;
    m_currentListed = false;
    m_loaded = false;
    m_localPath.clear();
    RebuildGrid();
}

// ---- Filter ----

void CCSSEditViewModel::SetFilterText(const std::string& text) {
    // Each change restarts the delay, so the filter runs kFilterDelay after the last change.
    m_filter = text;
    m_filterTimer.Restart();
}

// Returns true only when Esc cleared a filter, and tells the host to show the emptied filter text.
bool CCSSEditViewModel::OnEscape() {
    // While a row is edited, Esc is its editor's.
    if (m_filter.empty() || m_grid.Edit().EditRow())
        return false;
    SetFilterText("");
    m_host.FilterTextChanged();
    return true;
}

// ---- Commands ----

bool CCSSEditViewModel::NewStyleAllowed(const CCSSGridModel::Row* row) const {
    // Top-level rows, and rows under a parent that is not a rule, allow a new rule; rows under a
    // comment do not. Under a rule, only a rule with a single at-rule selector allows one: "@media
    // print" does, while "div" does not and neither does a rule with two selectors.
    const CCSSGridModel::Row* parent = row->GetParent();
    if (!parent)
        return true;
    if (IsCommentRow(parent))
        return false;
    if (parent->Kind() != GridRowKind::Rule)
        return true;
    const css_rule_tag* rule = AsCssRule(parent->GetCssNode());
    return rule && rule->selectors.size() == 1 && !rule->selectors[0].empty() && rule->selectors[0][0] == '@';
}

// Builds each command's enabled and checked state from the selected row, whether a row is being
// edited, and whether a file is open. An unknown command is neither enabled nor checked.
CCSSEditViewModel::CommandState CCSSEditViewModel::GetCommandState(int command) const {
    const CCSSGridModel::Row* row = m_grid.Edit().Selected();
    const bool editing = m_grid.Edit().EditRow() != nullptr;
    const bool open = IsFileOpen();
    const bool rowEnabled = row && CCSSGridModel::IsRowEnabled(row);
    CommandState state;
    switch (command) {
        case kSave:
            state.enabled = m_grid.IsModified();
            break;
        case kUndo:
            state.enabled = !editing && m_grid.CanUndo();
            break;
        case kRedo:
            state.enabled = !editing && m_grid.CanRedo();
            break;
        case kCut:
        case kCopy:
            state.enabled = row && !editing && row->GetCssNode();
            break;
        case kPaste:
            // With no row selected, Paste is enabled as soon as a file is open.
            state.enabled = row ? rowEnabled && !editing && m_host.ClipboardHasText() : open;
            break;
        case kDisable:
            // Comment rows leave Disable off and unchecked.
            if (row && IsCommentRow(row))
                break;
            state.enabled = open && row && !editing;
            // Checked when the row has no CSS node or its node is disabled.
            state.checked = row && (!row->GetCssNode() || !row->GetCssNode()->enabled);
            break;
        case kNewStyle:
            state.enabled = open && rowEnabled && NewStyleAllowed(row);
            break;
        case kNewProperty:
        case kNewComment:
            state.enabled = open && rowEnabled && !editing;
            break;
        case kDelete:
            state.enabled = row && !row->IsPlaceholder() && !editing;
            break;
        case kTarget:
            // While a row is edited, Target is shown neither enabled nor checked.
            if (editing)
                break;
            state.enabled = open;
            state.checked = m_targeting;
            break;
        default:
            break;
    }
    return state;
}

// The selection is not null here, because Execute checks kDisable's state first. For a property
// under a disabled rule, the loop climbs to the rule, and it is the rule that is switched on
// again.
void CCSSEditViewModel::ToggleDisable() {
    CCSSGridModel::Row* row = m_grid.Edit().Selected();
    // Under a disabled rule the outermost disabled ancestor is the one switched.
    while (row->GetParent() && !CCSSGridModel::IsRowEnabled(row->GetParent()))
        row = row->GetParent();
    if (css_node_tag* node = row->GetCssNode())
        m_grid.SetRowEnabled(row, !node->enabled);
}

// A command runs only when GetCommandState enables it, so the commands that need a selected row
// have one. Returns false when the command did not run or the grid call failed.
bool CCSSEditViewModel::Execute(int command) {
    if (!GetCommandState(command).enabled)
        return false;
    CCSSGridModel::Row* row = m_grid.Edit().Selected();
    switch (command) {
        case kSave:
            return Save();
        case kUndo:
            return m_grid.Undo();
        case kRedo:
            return m_grid.Redo();
        case kCut:
            // Cut copies the row and deletes it only when the copy succeeded.
            RunStandardEdit(StandardEdit::Cut);
            return true;
        case kCopy:
            return m_grid.CopyRow(row);
        case kPaste:
            return row && CCSSGridModel::IsRowEnabled(row) && m_grid.PasteCss();
        case kDisable:
            ToggleDisable();
            return true;
        case kNewStyle:
            // The new rule goes at the selected row's index under the same parent.
            m_grid.NewRule(row->GetParent(), m_grid.Tree().IndexOf(row));
            return true;
        case kNewProperty:
            m_grid.NewPropertyAtSelection();
            return true;
        case kNewComment:
            m_grid.NewCommentAtSelection();
            return true;
        case kDelete:
            m_grid.DeleteRow(row);
            return true;
        case kTarget:
            // The toggle is stored and sent to the open session at once.
            m_targeting = !m_targeting;
            m_sessions.EnableTargeting(m_current, m_targeting);
            return true;
        default:
            return false;
    }
}

// Not gated by GetCommandState: each case checks the row itself and does nothing without one.
void CCSSEditViewModel::RunStandardEdit(StandardEdit command) {
    CCSSGridModel::Row* row = m_grid.Edit().Selected();
    switch (command) {
        case StandardEdit::Copy:
            if (row)
                m_grid.CopyRow(row);
            break;
        case StandardEdit::Cut:
            if (row && m_grid.CopyRow(row))
                m_grid.DeleteRow(row);
            break;
        case StandardEdit::Paste:
            if (row && CCSSGridModel::IsRowEnabled(row))
                m_grid.PasteCss();
            break;
        case StandardEdit::Undo:
            m_grid.Undo();
            break;
        case StandardEdit::Redo:
            m_grid.Redo();
            break;
    }
}

// Writes m_document to its file within the call. On success, the file's write time becomes
// m_savedTime, so OnFileModified ignores this write, and the modified mark is cleared. Failures
// are logged, shown to the user, and return false.
bool CCSSEditViewModel::WriteDocument() {
    // The file is checked again: the disk may have changed since it was loaded.
    if (!m_loaded || !base::IsPathUnderFolder(m_localPath, m_folder) || m_document.filePath != m_localPath) {
        base::LogFailure(kLogSource, "refused to save " + m_localPath,
                         "it is not under the session's folder");
        ShowError("Unable to save " + m_currentFile);
        return false;
    }
    std::string reason;
    if (!m_document.SaveFile(&reason)) {
        base::LogFailure(kLogSource, "cannot save " + m_localPath, reason);
        ShowError("Unable to save " + m_currentFile + ": " + reason);
        return false;
    }
    base::FileTime time = 0;
    if (base::GetFileWriteTime(m_localPath, time))
        m_savedTime = time;
    m_grid.ClearModified();
    return true;
}

// Returns false when there is nothing to save. With a loader, true means the save started, and
// EndSave reports how it ended.
bool CCSSEditViewModel::Save() {
    if (!TakeEditAndCheckModified())
        return false;
    return m_loader ? StartSave() : WriteDocument();
}

// Snapshots the document into a CssDocumentWriter that formats it a slice at a time, and the
// loader writes the pieces. m_savePath and m_saveFile keep the target for EndSave's report.
bool CCSSEditViewModel::StartSave() {
    // Refused (and reported) as WriteDocument refuses.
    if (!m_loaded || !base::IsPathUnderFolder(m_localPath, m_folder) || m_document.filePath != m_localPath ||
        !m_document.root)
        return WriteDocument();
    m_saveStep = SaveStep::kFormatting;
    m_saveWriter = std::make_unique<CssDocumentWriter>(m_document.root, m_document.flags);
    m_savePath = m_localPath;
    m_saveFile = m_currentFile;
    // Cleared here; OnDocumentChanging sets it when the grid changes the document during the save.
    m_changedSinceSave = false;
    FormatSaveSlice(kSaveItemsPerSlice);
    if (m_saveStep == SaveStep::kFormatting)
        ScheduleSlice();
    return true;
}

// Formats up to budget items. Continue returns true once all are formatted; the pieces then go to
// the loader to write, and the step becomes kWriting. A budget of SIZE_MAX formats the rest in one
// call.
void CCSSEditViewModel::FormatSaveSlice(size_t budget) {
    if (m_saveStep != SaveStep::kFormatting || !m_saveWriter->Continue(budget))
        return;
    std::vector<std::string> pieces = m_saveWriter->TakePieces();
    m_saveWriter.reset();
    m_saveStep = SaveStep::kWriting;
    m_loader->StartSave(m_savePath, std::move(pieces), m_document.fileForm);
}

// Runs before each grid change to the document.
void CCSSEditViewModel::OnDocumentChanging() {
    if (!IsSaving())
        return;
    // What is written is the document as it was when Save was pressed.
    FormatSaveSlice(SIZE_MAX);
    m_changedSinceSave = true;
}

// Takes the loader's result without waiting. While a dialog is awaited, the end of the save waits
// too.
void CCSSEditViewModel::PollSave() {
    if (m_saveStep != SaveStep::kWriting || IsWaitingForDialog())
        return;
    if (std::unique_ptr<CSheetLoader::Saved> saved = m_loader->TakeSaved())
        EndSave(std::move(saved));
}

// Finishes formatting, then blocks until the loader has written, so the caller sees the outcome of
// the save.
void CCSSEditViewModel::CompleteSave() {
    if (!IsSaving())
        return;
    FormatSaveSlice(SIZE_MAX);
    EndSave(m_loader->WaitSaved());
}

// A missing result counts as not written. On success, the write time is recorded so this program's
// own write is not taken for an outside change. Any deferred notices then get a slice to run.
void CCSSEditViewModel::EndSave(std::unique_ptr<CSheetLoader::Saved> saved) {
    m_saveStep = SaveStep::kNone;
    if (!saved || !saved->written) {
        const std::string reason = saved ? saved->reason : std::string("it was not written");
        base::LogFailure(kLogSource, "cannot save " + m_savePath, reason);
        ShowError("Unable to save " + m_saveFile + ": " + reason);
    } else {
        base::FileTime time = 0;
        if (base::GetFileWriteTime(m_savePath, time))
            m_savedTime = time;
        // Edits made while it was written are not in the file: the grid stays modified.
        if (!m_changedSinceSave)
            m_grid.ClearModified();
    }
    m_changedSinceSave = false;
    if (!m_deferred.empty())
        ScheduleSlice();
}

// Does nothing without unsaved edits. Otherwise the write time is recorded and the modified mark
// cleared.
void CCSSEditViewModel::OnHotkeySaved() {
    if (!FileOpenAndModified())
        return;
    // The main window's write is this program's own: its time is no outside change.
    base::FileTime time = 0;
    if (base::GetFileWriteTime(m_localPath, time))
        m_savedTime = time;
    m_grid.ClearModified();
}

void CCSSEditViewModel::ShowError(const std::string& text) {
    // What arrives while the box shows waits for it: one box at a time.
    const bool outer = !std::exchange(m_prompting, true);
    m_prompts.ShowError(text);
    if (outer) {
        m_prompting = false;
        if (!m_deferred.empty())
            ScheduleSlice();
    }
}

// m_prompting holds notices back while the question shows.
IEditViewPrompts::Answer CCSSEditViewModel::Ask() {
    m_prompting = true;
    const IEditViewPrompts::Answer answer = m_prompts.AskSaveChanges();
    m_prompting = false;
    return answer;
}

// Returns true when the page may be left: when there are no edits, after a successful write, or
// after No. Cancel or a failed write keeps the page.
bool CCSSEditViewModel::PromptSave() {
    if (!TakeEditAndCheckModified())
        return true;
    bool leave = false;
    switch (Ask()) {
        case IEditViewPrompts::Answer::Cancel:
            break;
        case IEditViewPrompts::Answer::Yes:
            leave = WriteDocument();
            break;
        case IEditViewPrompts::Answer::No:
            // The edits go: the pages drop their previews and the document is the file again.
            m_sessions.PreviewCssRemove(m_current, m_currentFile);
            LoadCurrent();
            RebuildGrid();
            leave = true;
            break;
    }
    // Notices held during the question run now.
    RunDeferred();
    return leave;
}

// A load put off by a join runs now; otherwise RefreshGrid decides whether to rebuild. Always
// returns true.
bool CCSSEditViewModel::OnPageEntering() {
    if (m_loadDeferred) {
        LoadCurrent();
        RebuildGrid();
        return true;
    }
    RefreshGrid();
    return true;
}

// ---- Notifications ----

void CCSSEditViewModel::OnModalDialogShown() {
    // Counts the modal dialogs that are open, including nested ones.
    ++m_modalDialogs;
}

void CCSSEditViewModel::OnModalDialogClosed() {
    // The count never drops below zero. Notices held while dialogs showed are then replayed.
    if (m_modalDialogs > 0)
        --m_modalDialogs;
    RunDeferred();
}

// Polls the save first, so a finished save ends before the call. While notices are held, the call
// is queued; otherwise it runs, followed by any queue behind it.
void CCSSEditViewModel::RunOrDefer(std::function<void()> call) {
    PollSave();
    if (IsHoldingNotices()) {
        m_deferred.push_back(std::move(call));
        return;
    }
    call();
    RunDeferred();
}

// Each call is taken off the queue before it runs, and the hold is checked again before the next
// call. A call that prompts or queues more therefore stops the loop and leaves the rest in order.
void CCSSEditViewModel::RunDeferred() {
    PollSave();
    while (!IsHoldingNotices() && !m_deferred.empty()) {
        std::function<void()> call = std::move(m_deferred.front());
        m_deferred.pop_front();
        call();
    }
}

// Sessions are keyed by server name in a sorted combo.
void CCSSEditViewModel::OnClientJoined(SessionId sessionId) {
    RunOrDefer([this, sessionId] {
        if (!sessionId || !m_sessions.IsListed(sessionId))
            return;
        // Files the user opened on this computer are read at once; a page's join reads nothing
        // of its sheets until this page is shown.
        const OpenWhen when = m_sessions.IsLocalSession(sessionId) ? OpenWhen::kNow : OpenWhen::kWhenShown;
        const std::string name = m_sessions.GetServerName(sessionId);
        const auto same = std::find_if(m_sessionItems.begin(), m_sessionItems.end(),
                                       [&](const SessionItem& item) { return item.name == name; });
        // A new name is inserted in sorted order, and a selection at or after it moves up by one.
        // Example: with items a and c and c selected at 1, b goes in at 1 and the selection
        // becomes 2, still c. With nothing selected, the first item is chosen and opened.
        if (same == m_sessionItems.end()) {
            const auto at = std::upper_bound(
                m_sessionItems.begin(), m_sessionItems.end(), name,
                [](const std::string& text, const SessionItem& item) { return text < item.name; });
            const int index = static_cast<int>(at - m_sessionItems.begin());
            m_sessionItems.insert(at, SessionItem{sessionId, name});
            if (m_sessionSel >= index)
                ++m_sessionSel;
            m_host.CombosChanged();
            if (m_sessionSel < 0) {
                m_sessionSel = 0;
                SwitchSession(when);
            }
        } else if (same->id != sessionId) {
            // A new session of the same site takes the item's place.
            same->id = sessionId;
            m_host.CombosChanged();
            // A replaced item is reopened only when it is the one selected.
            if (same - m_sessionItems.begin() == m_sessionSel)
                OpenSelection(false, when);
        }
        // A rejoin of the open session turns targeting back on.
        if (sessionId == m_current && m_targeting)
            m_sessions.EnableTargeting(sessionId, true);
    });
}

// Acts only when the removed session is the open one, when none is open, or when the open one is
// unlisted.
void CCSSEditViewModel::OnSessionRemoved(SessionId sessionId) {
    RunOrDefer([this, sessionId] {
        if (sessionId != m_current && m_current != 0 && m_sessions.IsListed(m_current))
            return;
        // Unsaved edits stay open on their file until the user saves or drops them.
        if (TakeEditAndCheckModified())
            return;
        ForgetSession();
    });
}

// Only a failure for the loaded file marks the grid unsent.
void CCSSEditViewModel::OnUploadFailed(SessionId, const std::string& localPath, const std::string&) {
    RunOrDefer([this, localPath] {
        if (!m_loaded || localPath != m_localPath)
            return;
        m_grid.MarkUnsent();
    });
}

// A change during the read starts the read again. A change to another file, or one whose write
// time matches m_savedTime, is ignored. An unreadable file keeps the document. Unsaved edits lead
// to a question; otherwise the file is read again.
void CCSSEditViewModel::OnFileModified(SessionId, const std::string& localPath, const std::string&) {
    RunOrDefer([this, localPath] {
        if (m_reading && localPath == m_readPath) {
            // The file changed while it was being read: it is read again.
            LoadCurrent();
            RebuildGrid();
            return;
        }
        if (!m_loaded || localPath != m_localPath)
            return;
        // A few tries only: this runs on the user-interface thread, and a file that is gone
        // stays gone.
        base::FileTime time = 0;
        if (!base::GetFileWriteTime(localPath, time, kFileTimeAttempts) || time == m_savedTime)
            return;
        // What cannot be read again (a folder now stands there) leaves the document as it is.
        std::string reason;
        if (!CSheetLoader::CheckReadable(localPath, reason)) {
            // The new time is recorded so the same change is not reported again.
            m_savedTime = time;
            base::LogFailure(kLogSource, "cannot read " + localPath + " again", reason);
            ShowError(m_currentFile + "\n\nThe file was changed outside Glimmora and cannot be read: " +
                      reason + ".\nThe document stays open as it was.");
            return;
        }
        if (TakeEditAndCheckModified()) {
            m_prompting = true;
            const bool reload = m_prompts.AskReloadChanged(m_currentFile);
            m_prompting = false;
            if (!reload) {
                // This change was seen and refused; the next Save writes the user's document,
                // and the pages, which loaded the file anew, show the document again.
                m_savedTime = time;
                PreviewDocument();
                RunDeferred();
                return;
            }
            // Reload was chosen, so the pages drop their previews of the edits before the file is
            // read again.
            m_sessions.PreviewCssRemove(m_current, m_currentFile);
        }
        LoadCurrent();
        RebuildGrid();
        RunDeferred();
    });
}

// Sends the document to the pages, all at once without a loader, or else kPreviewRulesPerSlice
// rules per slice.
void CCSSEditViewModel::PreviewDocument() {
    if (!m_loader) {
        m_grid.Sheet().PreviewTree(m_document.root);
        return;
    }
    // Started again from the first rule when one is already under way.
    m_previewSlices.Start(m_document.root);
    PreviewDocumentSlice(kPreviewRulesPerSlice);
    if (m_previewSlices.IsRunning())
        ScheduleSlice();
}

// Next fills tops with the next top-level nodes, up to budget, and returns false once none remain.
void CCSSEditViewModel::PreviewDocumentSlice(size_t budget) {
    std::vector<const css_node_tag*> tops;
    if (m_previewSlices.Next(m_document.root, budget, tops))
        m_grid.Sheet().PreviewTrees(tops);
}

// queue is read by reference when the call runs, so it must outlive a deferred call. Each handler
// goes through RunOrDefer again.
void CCSSEditViewModel::RunPageEvents(PageEventQueue& queue) {
    // Taken only when they can run, so that nothing piles up behind a prompt.
    RunOrDefer([this, &queue] {
        for (const sessionnotice::Notice& notice : queue.Take()) {
            const SessionId sessionId = sessionnotice::SessionOf(*notice);
            switch (notice->GetType()) {
                case sessionnotice::kClientJoined:
                    OnClientJoined(sessionId);
                    break;
                case sessionnotice::kApplyFilter:
                    OnApplyFilter(sessionId, sessionnotice::SelectorsOf(*notice));
                    break;
                case sessionnotice::kCreateRule:
                    OnCreateRule(sessionId, sessionnotice::SelectorsOf(*notice));
                    break;
                default:  // a page that left changes nothing here
                    break;
            }
        }
    });
}

// Only a filter from the open session's pages is taken. One longer than kMaxFilterLength is logged
// and dropped.
void CCSSEditViewModel::OnApplyFilter(SessionId sessionId, const std::string& text) {
    RunOrDefer([this, sessionId, text] {
        if (!sessionId || sessionId != m_current)
            return;
        if (text.size() > kMaxFilterLength) {
            base::LogFailure(kLogSource, "a filter from a page was dropped", "it is too long");
            return;
        }
        SetFilterText(text);
        m_host.FilterTextChanged();
    });
}

void CCSSEditViewModel::OnCreateRule(SessionId sessionId, const std::string& text) {
    RunOrDefer([this, sessionId, text] {
        // Only the shown session's pages pick elements for this document.
        if (!sessionId || sessionId != m_current || !IsFileOpen() || text.empty())
            return;
        // An empty result means the text is not one plain selector list, and nothing is inserted.
        CssDetachedRule rule = CssSelectorCheck::Read(m_document, text);
        if (!rule) {
            base::LogFailure(kLogSource, "a rule from a page was dropped",
                             "it is not one plain selector list");
            return;
        }
        // What goes in is the rule as it was checked.
        InsertRule(std::move(rule));
    });
}

// Raises the main window and inserts the rule at the selected row's index under that row's parent.
// With no selection, it goes at the last row's index at top level, or 0 for an empty grid; for
// example, five rows and no selection give index 4.
void CCSSEditViewModel::InsertRule(CssDetachedRule rule) {
    m_host.RaiseMainWindow();
    std::vector<GridNodeSnapshot> rules;
    rules.emplace_back(rule.release());
    CCSSGridModel::Row* row = m_grid.Edit().Selected();
    if (row) {
        m_grid.InsertRules(m_grid.Tree().IndexOf(row), std::move(rules), row->GetParent());
    } else {
        const int last = static_cast<int>(m_grid.Tree().Rows().size()) - 1;
        m_grid.InsertRules(std::max(last, 0), std::move(rules), nullptr);
    }
    // The new rule is selected; only its rows are shown again, unless a filter hid rows.
    m_grid.RevealInserted(m_grid.Edit().Selected() != row ? m_grid.Edit().Selected() : nullptr);
}
