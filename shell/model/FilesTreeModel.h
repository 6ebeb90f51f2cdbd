// The Files page's tree without the toolkit: one record per session, folder and style sheet,
// the filter that narrows them by name and the rebuild that tells the window which items to
// show, hide, expand and sort. Sessions are named by their SessionId; everything here is a copy
// the page took from the session server, so nothing in it needs a lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "server/sessions/SessionTypes.h"

// One node of the tree.
struct FileTreeItem {
    enum Kind { kRoot = 0, kSession = 1, kFolder = 2, kFile = 3 };

    Kind kind = kRoot;
    // Session: the site's name ("Computer" for the local session); folder: one folder name;
    // file: the file name. UTF-8, case kept.
    std::string name;
    void* treeItem = nullptr;  // the window's item, null while not shown
    bool visible = true;       // passes the filter
    bool expand = false;       // expanded whenever it is shown
    FileTreeItem* parent = nullptr;
    std::vector<std::unique_ptr<FileTreeItem>> children;  // in insertion order
    SessionId sessionId = 0;                              // session records
    FileTreeItem* session = nullptr;                      // file records: their session record
    std::vector<int> clientIds;                           // session records: the pages that joined
    uint64_t sequence = 0;                                // order of creation, for a stable sort
};

// What the rebuild asks of the window.
class IFilesTreeView {
public:
    // Shows the record under its parent's item, sorted among its siblings; sets treeItem.
    virtual void InsertItem(FileTreeItem& record) = 0;
    // Deletes the record's item (and its children's) and forgets it in every record below.
    virtual void DeleteItem(FileTreeItem& record) = 0;
    virtual void SortChildren(FileTreeItem& record) = 0;
    virtual void ExpandItem(FileTreeItem& record) = 0;

protected:
    ~IFilesTreeView() = default;
};

class FilesTreeModel {
public:
    FilesTreeModel();

    FileTreeItem& Root() { return m_root; }
    const FileTreeItem& Root() const { return m_root; }

    // The session's record, made (and appended) when there is none; the client id is added.
    FileTreeItem* AddSessionItem(SessionId sessionId, const std::string& name, int clientId);
    // The file's record under its folders (made as needed); null without a session record or
    // when the name is taken by a folder.
    FileTreeItem* AddFileItem(const std::string& relativePath, FileTreeItem* session);
    FileTreeItem* FindSession(SessionId sessionId);
    // Takes the session's record out of the tree (its item deleted first); false when none.
    bool RemoveSessionItem(SessionId sessionId, IFilesTreeView& view);
    // A page left: its id leaves the session's client ids.
    void RemoveClient(SessionId sessionId, int clientId);

    // The filter pattern: the text lower-cased and trimmed of white space; "" shows everything.
    void SetFilterText(const std::string& text);
    const std::string& Pattern() const { return m_pattern; }
    bool PassesFilter(const std::string& name) const;
    // Marks what passes the filter, then shows and hides items to match.
    void ApplyFilter(IFilesTreeView& view);

    // A session page's report: the session's record and its files, then the filter.
    void OnClientJoined(SessionId sessionId, const std::string& name, int clientId,
                        const std::vector<std::string>& files, IFilesTreeView& view);

    // The file's path in its session: its folders and name joined by '/', with a leading '/'
    // unless the second character is ':'.
    static std::string PathOf(const FileTreeItem& file);
    // Sibling order: names compared ignoring ASCII case (no locale), then the order of creation.
    static bool Before(const FileTreeItem& a, const FileTreeItem& b);

private:
    FileTreeItem& Append(FileTreeItem& parent, FileTreeItem::Kind kind, const std::string& name);
    bool FilterItem(FileTreeItem& record);
    void RebuildItem(FileTreeItem& record, IFilesTreeView& view);

    FileTreeItem m_root;
    std::string m_pattern;
    uint64_t m_sequence = 0;
};
