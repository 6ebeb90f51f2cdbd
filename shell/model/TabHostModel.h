// The tab host's decisions without the toolkit: a sheet opened on the Files page is loaded into
// the Editor page, which then comes forward; the main window's notice that it saved reaches both
// pages, the Files page first.
#pragma once

#include <cstdint>
#include <string>

#include "server/sessions/SessionTypes.h"

// What the tab host asks of its Editor page.
class IEditorPage {
public:
    virtual void SelectSessionFile(SessionId sessionId, const std::string& relativePath) = 0;
    virtual void RefreshGrid() = 0;
    virtual void OnHotkeySaved() = 0;

protected:
    ~IEditorPage() = default;
};

// The tab host's window as the model drives it.
class ITabHostView {
public:
    enum Tab { kFilesTab = 0, kEditorTab = 1 };
    // Asks for the tab to be active (a page may refuse the change).
    virtual void SelectTab(Tab tab) = 0;
    virtual void TellFilesPageSaved() = 0;

protected:
    ~ITabHostView() = default;
};

class TabHostModel {
public:
    // editor: null when the Editor page takes no files. Neither is owned.
    TabHostModel(ITabHostView& view, IEditorPage* editor) : m_view(view), m_editor(editor) {}

    bool EditorTakesFiles() const { return m_editor != nullptr; }
    // Loads the sheet into the Editor page, then makes the Editor tab active.
    void OpenSessionFile(SessionId sessionId, const std::string& relativePath);
    void OnSaved();

private:
    ITabHostView& m_view;
    IEditorPage* m_editor;
};
