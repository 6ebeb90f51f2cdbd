// What the Editor page's model needs of its window: told when the lists, the filter text or the
// grid changed, asked about the clipboard and whether the page is shown.
#pragma once

class IEditViewHost {
public:
    virtual ~IEditViewHost() = default;
    // The session or file list, or a selection, changed.
    virtual void CombosChanged() = 0;
    // The filter text was set by the model (not typed).
    virtual void FilterTextChanged() = 0;
    // The grid's rows were built anew, or emptied while a sheet loads (IsLoading).
    virtual void GridRebuilt() = 0;
    // On the loader's thread: a sheet read in the background waits; the window calls OnSheetRead
    // on the user-interface thread.
    virtual void PostSheetRead() = 0;
    virtual void RaiseMainWindow() = 0;
    virtual bool ClipboardHasText() = 0;
    // Whether the page is the one its window shows now (a page that is shown reads a joined
    // page's sheet at once; a hidden one only once it is entered).
    virtual bool IsPageShown() = 0;
};
