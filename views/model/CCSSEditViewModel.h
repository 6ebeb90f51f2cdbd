// The Editor page without its window: the session and file lists with their selections, the
// chosen session (by id) and file, loading and saving the shared document, the filter and its
// delay, the tool bar's command states and actions, the save prompt's decisions and what the
// session server's notifications do once they reach the user-interface thread.
//
// The window mirrors the lists and the filter text from here and forwards the user's choices,
// keys and commands; side effects go out through the interfaces it is given.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/PathHelpers.h"
#include "css/CssSelectorCheck.h"
#include "server/PageEventQueue.h"
#include "server/sessions/SessionTypes.h"
#include "views/model/CCSSGridModel.h"
#include "views/model/DocumentSlices.h"
#include "views/model/EditSessions.h"
#include "views/model/EditViewHost.h"
#include "views/model/EditViewPrompts.h"
#include "views/model/OneShotTimer.h"
#include "views/model/SheetLoader.h"

class CCSSParser;
class CssDocumentWriter;
struct CssColorList;

class CCSSEditViewModel {
public:
    // The colour table in use now (a reload of the colour file swaps it); may give null.
    using ColorSource = std::function<std::shared_ptr<const CssColorList>()>;

    // The tool bar's commands (also its button ids).
    enum Command : int {
        kSave = 32806,
        kUndo = 32811,
        kRedo = 32812,
        kCut = 32815,
        kCopy = 32813,
        kPaste = 32814,
        kDisable = 32836,
        kNewStyle = 32791,
        kNewProperty = 32792,
        kNewComment = 32805,
        kDelete = 32793,
        kTarget = 32835,
    };
    // A tool bar entry in order; id 0 is a separator. text: status text "\n" tooltip.
    struct ToolBarEntry {
        int id;
        const char* text;
        bool check;
    };
    static const std::vector<ToolBarEntry>& ToolBarEntries();

    struct CommandState {
        bool enabled = false;
        bool checked = false;
        bool operator==(const CommandState& o) const { return enabled == o.enabled && checked == o.checked; }
    };
    // The standard edit commands of the accelerators, run without the state test.
    enum class StandardEdit { Copy, Cut, Paste, Undo, Redo };

    struct SessionItem {
        SessionId id;
        std::string name;
    };

    static constexpr std::chrono::milliseconds kFilterDelay{250};
    // Work done in slices waits this long for each, so that the waiting events run in between.
    static constexpr std::chrono::milliseconds kSliceDelay{1};
    // A file chosen before its session's worker placed it is tried again this often, this many times.
    static constexpr std::chrono::milliseconds kLoadRetryDelay{200};
    static constexpr int kLoadRetries = 300;
    // Longest filter text a page may send.
    static constexpr size_t kMaxFilterLength = 1024;
    // Rows built or filtered in one slice of the background work.
    static constexpr size_t kRowsPerSlice = 4096;
    // Top-level items written, and rules previewed, in one slice of a save and of a preview of
    // the whole document.
    static constexpr size_t kSaveItemsPerSlice = 4096;
    static constexpr size_t kPreviewRulesPerSlice = 1024;

    // At once: sheets are read, and rows built and filtered, on the calling thread before the call
    // returns. In the background: sheets are read on a worker and rows built and filtered in
    // slices (RunSlice), the window answering meanwhile.
    enum class Loading { kAtOnce, kInBackground };

    // None of the references is owned; each must outlive the model.
    CCSSEditViewModel(IEditSessions& sessions, CCSSGridModel& grid, CCSSParser& document, ColorSource colors,
                      IEditViewPrompts& prompts, IEditViewHost& host, const IClock& clock,
                      Loading loading = Loading::kAtOnce);
    // A save still being written in slices goes to the worker, which writes it before it stops.
    ~CCSSEditViewModel();
    CCSSEditViewModel(const CCSSEditViewModel&) = delete;
    CCSSEditViewModel& operator=(const CCSSEditViewModel&) = delete;

    // ---- The lists ----
    const std::vector<SessionItem>& GetSessionItems() const { return m_sessionItems; }
    int GetSessionSelection() const { return m_sessionSel; }
    const std::vector<std::string>& GetFileItems() const { return m_fileItems; }
    int GetFileSelection() const { return m_fileSel; }
    // The user picked an item (-1: none).
    void ChooseSession(int index);
    void ChooseFile(int index);
    void OnSelChangeSession();
    void OnSelChangeFile();

    // Selects the session and its file (as the server names it) and loads it.
    void SelectSessionFile(SessionId sessionId, const std::string& file);
    // Shows the document in the grid again; a modified grid keeps its rows and mark.
    void RefreshGrid();

    // ---- The open file ----
    SessionId GetCurrentSession() const { return m_current; }
    const std::string& GetCurrentFile() const { return m_currentFile; }
    // The checked local path of the loaded file ("" when none is loaded).
    const std::string& GetLocalPath() const { return m_localPath; }
    // The selection came with a page's join while the page was hidden: its file is read once
    // the page is entered.
    bool IsLoadDeferred() const { return m_loadDeferred; }
    // Loaded, with every row built.
    bool IsFileOpen() const { return m_current != 0 && !m_currentFile.empty() && m_loaded && !IsLoading(); }
    // The chosen file is being read, or its rows built: the grid is empty and takes no edits.
    bool IsLoading() const { return m_reading || m_grid.Tree().IsBuilding(); }
    // The background read of the chosen file has ended: its sheet goes into the grid.
    void OnSheetRead();
    // Runs one slice of the rows being built or filtered; false once none is left.
    bool RunSlice();
    // Rings when the next slice is due: it runs RunSlice.
    COneShotTimer& GetSliceTimer() { return m_sliceTimer; }
    base::FileTime GetSavedFileTime() const { return m_savedTime; }
    // The chosen file has no local copy yet (its session's worker has not placed it): RetryLoad
    // runs now and then until it has one.
    bool IsWaitingForLocalPath() const { return m_waitingForPath; }
    void RetryLoad();
    // Rings every kLoadRetryDelay, up to kLoadRetries times, while the file waits: it runs RetryLoad.
    COneShotTimer& GetLoadRetryTimer() { return m_loadRetryTimer; }
    bool IsTargeting() const { return m_targeting; }

    // ---- Filter ----
    const std::string& GetFilterText() const { return m_filter; }
    // The filter edit's text changed: applied after the delay.
    void SetFilterText(const std::string& text);
    // A modal dialog of the grid's editor opens or closes: notices that change the grid wait
    // while one is open, as they wait for the page's own prompts.
    void OnModalDialogShown();
    void OnModalDialogClosed();
    bool IsWaitingForDialog() const { return m_prompting || m_modalDialogs > 0; }
    // Notices waiting for a dialog to close.
    size_t WaitingNotices() const { return m_deferred.size(); }
    // Esc: a non-empty filter is emptied unless a row is edited (true: the key is taken).
    bool OnEscape();
    COneShotTimer& GetFilterTimer() { return m_filterTimer; }

    // ---- Commands ----
    CommandState GetCommandState(int command) const;
    // Runs a command when its state allows it; false when it did not run.
    bool Execute(int command);
    void RunStandardEdit(StandardEdit command);
    // Save and Ctrl+S: with a file open and the grid modified; false when nothing was written.
    // In the background the document as it stands is written in slices, then to its file on the
    // loader's worker (true: the save started); edits made meanwhile keep the grid modified.
    bool Save();
    // A save started in the background is being written.
    bool IsSaving() const { return m_saveStep != SaveStep::kNone; }
    // The main window wrote the document.
    void OnHotkeySaved();
    // Leaving the page: false keeps the user on it.
    bool PromptSave();
    bool OnPageLeaving() { return PromptSave(); }
    bool OnPageEntering();

    // ---- Session server notifications, on the user-interface thread ----
    void OnClientJoined(SessionId sessionId);
    void OnSessionRemoved(SessionId sessionId);
    void OnFileModified(SessionId sessionId, const std::string& localPath, const std::string& file);
    // The saved sheet did not reach its server: it stays modified, so that Save sends it again.
    void OnUploadFailed(SessionId sessionId, const std::string& localPath, const std::string& file);
    void OnApplyFilter(SessionId sessionId, const std::string& text);
    void OnCreateRule(SessionId sessionId, const std::string& text);
    // Runs the page events that wait in the window's queue; while a prompt shows, once it has
    // gone (they wait there meanwhile, bounded). The queue must outlive the model.
    void RunPageEvents(PageEventQueue& queue);

private:
    bool FileOpenAndModified() const { return IsFileOpen() && m_grid.IsModified(); }
    // Shows an error; notices that arrive meanwhile wait until it has gone.
    void ShowError(const std::string& text);
    // Ends an in-place edit still being typed, its text going into the document, then tells
    // whether a file is open with edits: what writes or drops the document looks at this.
    bool TakeEditAndCheckModified();
    // Before the open document is replaced: asks when it holds edits; false to keep it.
    bool ConfirmDiscard();
    // Puts the lists back on the open file after a refused switch.
    void RestoreSelection();
    void FillFiles(SessionId sessionId, const std::string& wanted);
    // When a selection's file is read: at once, or (for a page's join) once the page is shown.
    enum class OpenWhen { kNow, kWhenShown };
    void SwitchSession(OpenWhen when);
    // Switches to the selected session and file; confirmed: the user already agreed to drop edits.
    void OpenSelection(bool confirmed, OpenWhen when = OpenWhen::kNow);
    // Loads the current file from its checked local path; false (reported) when it cannot.
    bool LoadCurrent();
    // Drops the document and the load in progress; the next load is counted.
    void ForgetLoad();
    // Empties the grid and the document (freed on the worker in the background).
    void DropDocument();
    // The read sheet becomes the document; false (reported) when it could not be read.
    bool Adopt(std::unique_ptr<CSheetLoader::Sheet> sheet, const std::string& folder);
    void RebuildGrid();
    void FilterGrid();
    // A slice of the rows being built or filtered; false once none is left.
    bool RunGridSlice();
    // The next slice runs soon, after the waiting events.
    void ScheduleSlice();
    // Tells the window, and tries the chosen file again now and then while it waits for its copy.
    void GridRebuilt();
    void OnLoadRetryDue();
    bool WriteDocument();
    // The background save: its start, a slice of its text, the document about to change, and
    // its end once written (when no prompt shows).
    bool StartSave();
    void FormatSaveSlice(size_t budget);
    void OnDocumentChanging();
    void PollSave();
    // Completes a save in progress here and now (what drops or asks about the document).
    void CompleteSave();
    void EndSave(std::unique_ptr<CSheetLoader::Saved> saved);
    // The pages are shown the whole document again, in slices in the background.
    void PreviewDocument();
    void PreviewDocumentSlice(size_t budget);
    // Notices wait while a prompt shows, and while a save is written (its file's change is ours).
    bool IsHoldingNotices() const { return IsWaitingForDialog() || IsSaving(); }
    void ForgetSession();
    // Runs call now, or after the prompt that is showing.
    void RunOrDefer(std::function<void()> call);
    void RunDeferred();
    IEditViewPrompts::Answer Ask();
    int IndexOfSession(SessionId id) const;
    bool NewStyleAllowed(const CCSSGridModel::Row* row) const;
    void ToggleDisable();
    void InsertRule(CssDetachedRule rule);

    IEditSessions& m_sessions;
    CCSSGridModel& m_grid;
    CCSSParser& m_document;
    ColorSource m_colors;
    // The rows the loader built for the document, until the grid takes them.
    std::unique_ptr<GridRowTree::Built> m_loadedRows;
    IEditViewPrompts& m_prompts;
    IEditViewHost& m_host;

    std::vector<SessionItem> m_sessionItems;  // sorted by name
    int m_sessionSel = -1;
    std::vector<std::string> m_fileItems;  // sorted
    int m_fileSel = -1;

    SessionId m_current = 0;
    bool m_currentListed = false;  // the server listed the current session when it was opened
    std::string m_currentFile;
    std::string m_localPath;
    std::string m_folder;
    bool m_loaded = false;
    bool m_waitingForPath = false;
    bool m_loadDeferred = false;
    base::FileTime m_savedTime = 0;
    bool m_targeting = false;

    std::string m_filter;
    COneShotTimer m_filterTimer;
    COneShotTimer m_sliceTimer;
    COneShotTimer m_loadRetryTimer;
    int m_loadRetries = 0;

    bool m_prompting = false;
    int m_modalDialogs = 0;
    std::deque<std::function<void()>> m_deferred;
    // Loads of the document so far, and the load the grid's rows were built from.
    uint64_t m_loads = 0;
    uint64_t m_builtLoad = 0;
    // The background read in progress: its ticket, file and the session's folder.
    bool m_reading = false;
    uint64_t m_readTicket = 0;
    std::string m_readPath;
    std::string m_readFolder;
    // The background save: its step, its writer and where it goes, and whether the grid
    // changed the document since Save.
    enum class SaveStep { kNone, kFormatting, kWriting };
    SaveStep m_saveStep = SaveStep::kNone;
    std::unique_ptr<CssDocumentWriter> m_saveWriter;
    std::string m_savePath;
    std::string m_saveFile;
    bool m_changedSinceSave = false;
    // The whole-document preview in slices.
    DocumentSlices m_previewSlices;
    // Null when loading at once; last, so that its worker stops first.
    std::unique_ptr<CSheetLoader> m_loader;
};
