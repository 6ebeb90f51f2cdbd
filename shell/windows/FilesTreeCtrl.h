// The Files page's tree: the session server's sessions, their folders and style sheets in the
// gradient tree, narrowed by the filter, from which a sheet is opened (on the Editor page, or
// with Ctrl in the desktop's application), a session closed or its connection deleted. The
// records and the filter are FilesTreeModel's, what the items' commands do is FilesPageModel's;
// this window shows them.
#pragma once

#include <wx/cursor.h>

#include <string>
#include <vector>

#include "controls/VividTree.h"
#include "shell/model/FilesPageModel.h"
#include "shell/model/FilesTreeModel.h"

class CFilesTreeCtrl : public controls::VividTree, private IFilesTreeView, private IFileItemPrompts {
public:
    // Commands of the items' menus (the toolkit takes menu ids below 0x7FFF only).
    enum Command {
        kIdEdit = wxID_HIGHEST + 1,
        kIdOpenExternal,
        kIdCloseConnections,
        kIdDeleteConnection,
    };

    // page is not owned and outlives the window.
    CFilesTreeCtrl(wxWindow* parent, wxWindowID id, FilesPageModel& page);
    ~CFilesTreeCtrl() override;

    FilesTreeModel& Model() { return m_model; }

    // A page joined a session: its record and files (copies the page took), then the filter.
    void AddSession(SessionId sessionId, const std::string& name, int clientId,
                    const std::vector<std::string>& files);
    void RemoveSessionItem(SessionId sessionId);
    // The pattern from the filter line's text; the tree is narrowed to it.
    void SetFilterText(const std::string& text);
    void ApplyFilter();

    // A file record: to the Editor page (through the parent), or with external in the desktop's
    // application; a box when the file has no local copy.
    void OpenFileItem(FileTreeItem& record, bool external);
    // What a command of an item's menu (its menu id) does.
    void RunItemCommand(FileTreeItem& record, int command);

    // The record of an item, and the item of a record.
    FileTreeItem* RecordOf(const wxTreeItemId& item) const;
    static wxTreeItemId ItemOf(const FileTreeItem& record) { return wxTreeItemId(record.treeItem); }
    // The first shown record of the kind with the name, depth first; null when none.
    FileTreeItem* FindShown(FileTreeItem::Kind kind, const std::string& name);

protected:
    int OnCompareItems(const wxTreeItemId& first, const wxTreeItemId& second) override;

private:
    // IFilesTreeView
    void InsertItem(FileTreeItem& record) override;
    void DeleteItem(FileTreeItem& record) override;
    void SortChildren(FileTreeItem& record) override;
    void ExpandItem(FileTreeItem& record) override;

    // IFileItemPrompts
    void EditOnEditorPage(SessionId sessionId, const std::string& path) override;
    bool ConfirmDeletion(const std::string& question) override;
    void ShowOpenFailed(const std::string& message) override;
    void ShowFileMissing(const std::string& message) override;

    FileTreeItem* RecordAt(const wxPoint& point);
    FileTreeItem* FindRecord(uint64_t sequence);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftDoubleClick(wxMouseEvent& event);
    void OnRightDown(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnDeleteItem(wxTreeEvent& event);

    FilesPageModel& m_page;
    FilesTreeModel m_model;
    wxCursor m_handCursor;
    wxCursor m_fileCursor;
};
