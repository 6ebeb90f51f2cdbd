/*
 * Implements the Files tree window: each wxTreeCtrl item carries a RecordData pointing at its
 * FileTreeItem record in FilesTreeModel, and each record holds back its item's id in treeItem,
 * null while it is not shown. The model drives the window through InsertItem, DeleteItem,
 * SortChildren and ExpandItem. Mouse handlers turn clicks into toggles, opens and menu commands
 * for FilesPageModel, which calls back the prompt methods for boxes and the edit event.
 * OnDeleteItem clears a record's treeItem whenever the toolkit deletes its item, so records and
 * items stay in step.
 */
#include "shell/windows/FilesTreeCtrl.h"

#include <wx/dcmemory.h>
#include <wx/menu.h>

#include "controls/ExtendedMessageBox.h"
#include "shell/windows/ShellEvents.h"

namespace {

// Hits on the item itself (icon, label, state icon, or the row to its right); hits on the indent
// or the expand button are left out.
constexpr int kHitArea = wxTREE_HITTEST_ONITEMICON | wxTREE_HITTEST_ONITEMLABEL |
                         wxTREE_HITTEST_ONITEMSTATEICON | wxTREE_HITTEST_ONITEMRIGHT;

class RecordData : public wxTreeItemData {
public:
    // The pointer is not owned by the item data.
    explicit RecordData(FileTreeItem* record) : record(record) {}
    FileTreeItem* record;
};

// A small sheet of paper with a folded corner, its tip at the top left.
wxCursor MakeFileCursor() {
    // The blue background becomes the mask colour below, so everything outside the drawn sheet is
    // transparent.
    wxBitmap bitmap(16, 16, 24);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxBLUE_BRUSH);
        dc.Clear();
        dc.SetPen(*wxBLACK_PEN);
        dc.SetBrush(*wxWHITE_BRUSH);
        // Five corners; the cut from (9,1) to (13,5) is the folded corner, and the two lines draw
        // its fold.
        const wxPoint page[] = {{1, 1}, {9, 1}, {13, 5}, {13, 15}, {1, 15}};
        dc.DrawPolygon(5, page);
        dc.DrawLine(9, 1, 9, 5);
        dc.DrawLine(9, 5, 13, 5);
    }
    wxImage image = bitmap.ConvertToImage();
    image.SetMaskColour(0, 0, 255);
    // The hotspot is (1,1), the sheet's top-left tip.
    image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, 1);
    image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, 1);
    return wxCursor(image);
}

controls::MESSAGE_BOX_PARAMS TwoToneParams() {
    controls::MESSAGE_BOX_PARAMS params;
    // Assigned, not or-ed, so the two-tone option is the only option set.
    params.options = controls::MESSAGE_BOX_PARAMS::kOptionTwoTone;
    return params;
}

// RunItemCommand maps a menu id back to its command through this list; a command missing here is
// never run.
constexpr FileItemCommand kCommands[] = {FileItemCommand::kEdit, FileItemCommand::kOpenExternal,
                                         FileItemCommand::kCloseConnections,
                                         FileItemCommand::kDeleteConnection};

// The menu ids follow the commands' order.
int MenuIdOf(FileItemCommand command) {
    return CFilesTreeCtrl::kIdEdit + static_cast<int>(command);
}
// These pin the enum's values to the id offsets, so reordering either one fails to compile.
static_assert(CFilesTreeCtrl::kIdDeleteConnection - CFilesTreeCtrl::kIdEdit ==
              static_cast<int>(FileItemCommand::kDeleteConnection));
static_assert(CFilesTreeCtrl::kIdCloseConnections - CFilesTreeCtrl::kIdEdit ==
              static_cast<int>(FileItemCommand::kCloseConnections));

}  // namespace

CFilesTreeCtrl::CFilesTreeCtrl(wxWindow* parent, wxWindowID id, FilesPageModel& page)
    : VividTree(parent, id, wxDefaultPosition, wxDefaultSize,
                wxTR_HAS_BUTTONS | wxTR_FULL_ROW_HIGHLIGHT | wxTR_HIDE_ROOT | wxTR_NO_LINES),
      m_page(page),
      m_handCursor(wxCURSOR_HAND),
      m_fileCursor(MakeFileCursor()) {
    // Keeps the selection drawn when the tree loses focus, as it does while the item menu is up.
    SetShowSelectionAlways(true);
    // The hidden root's id is stored on the model's root record, so ItemOf works for records whose
    // parent is the root record.
    m_model.Root().treeItem = AddRoot("").GetID();
    Bind(wxEVT_LEFT_DOWN, &CFilesTreeCtrl::OnLeftDown, this);
    Bind(wxEVT_LEFT_DCLICK, &CFilesTreeCtrl::OnLeftDoubleClick, this);
    Bind(wxEVT_RIGHT_DOWN, &CFilesTreeCtrl::OnRightDown, this);
    Bind(wxEVT_MOTION, &CFilesTreeCtrl::OnMotion, this);
    Bind(wxEVT_TREE_DELETE_ITEM, &CFilesTreeCtrl::OnDeleteItem, this);
}

// Each deletion reaches OnDeleteItem, which writes treeItem on its record; m_model is a member,
// destroyed only after this body.
CFilesTreeCtrl::~CFilesTreeCtrl() {
    // The items go while their records still exist.
    DeleteAllItems();
}

FileTreeItem* CFilesTreeCtrl::RecordOf(const wxTreeItemId& item) const {
    if (!item.IsOk())
        return nullptr;
    // Every item data this class attaches is a RecordData, which the static_cast relies on; the
    // root carries none and gives null.
    auto* data = static_cast<RecordData*>(GetItemData(item));
    return data ? data->record : nullptr;
}

FileTreeItem* CFilesTreeCtrl::FindShown(FileTreeItem::Kind kind, const std::string& name) {
    // Depth-first with an explicit stack; children are pushed in reverse so they are visited in
    // stored order, and unshown records are passed over while their children are still searched.
    std::vector<FileTreeItem*> pending{&m_model.Root()};
    while (!pending.empty()) {
        FileTreeItem* record = pending.back();
        pending.pop_back();
        if (record->treeItem && record->kind == kind && record->name == name)
            return record;
        for (auto it = record->children.rbegin(); it != record->children.rend(); ++it)
            pending.push_back(it->get());
    }
    return nullptr;
}

void CFilesTreeCtrl::AddSession(SessionId sessionId, const std::string& name, int clientId,
                                const std::vector<std::string>& files) {
    m_model.OnClientJoined(sessionId, name, clientId, files, *this);
}

void CFilesTreeCtrl::RemoveSessionItem(SessionId sessionId) {
    m_model.RemoveSessionItem(sessionId, *this);
}

void CFilesTreeCtrl::SetFilterText(const std::string& text) {
    // The model keeps the pattern; ApplyFilter then hands this window to the model as its view and
    // repaints.
    m_model.SetFilterText(text);
    ApplyFilter();
}

void CFilesTreeCtrl::ApplyFilter() {
    m_model.ApplyFilter(*this);
    Refresh();
}

void CFilesTreeCtrl::InsertItem(FileTreeItem& record) {
    // A record without a parent record goes under the hidden root; when the parent record is not
    // shown its id is not ok and nothing is inserted, so the record stays unshown.
    const wxTreeItemId parent = record.parent ? ItemOf(*record.parent) : GetRootItem();
    if (!parent.IsOk())
        return;
    // Sorted among the siblings shown already.
    size_t before = 0;
    wxTreeItemIdValue cookie;
    // The new item goes before the first shown sibling it sorts ahead of. Example: if Before puts
    // it ahead of the third shown sibling only, the scan stops with before = 2 and it becomes the
    // third child.
    for (wxTreeItemId child = GetFirstChild(parent, cookie); child.IsOk();
         child = GetNextChild(parent, cookie)) {
        const FileTreeItem* sibling = RecordOf(child);
        if (sibling && FilesTreeModel::Before(record, *sibling))
            break;
        ++before;
    }
    // The tree takes ownership of the RecordData and deletes it with the item.
    const wxTreeItemId item = wxTreeCtrl::InsertItem(parent, before, wxString::FromUTF8(record.name), -1, -1,
                                                     new RecordData(&record));
    record.treeItem = item.GetID();
    if (record.kind == FileTreeItem::kSession)
        SetItemBold(item);
}

void CFilesTreeCtrl::DeleteItem(FileTreeItem& record) {
    // Delete raises wxEVT_TREE_DELETE_ITEM for the item and its children, so OnDeleteItem clears
    // their records' treeItem.
    if (record.treeItem)
        Delete(ItemOf(record));
}

void CFilesTreeCtrl::SortChildren(FileTreeItem& record) {
    // The toolkit's sort calls OnCompareItems, which uses the same FilesTreeModel::Before order as
    // InsertItem.
    if (record.treeItem)
        wxTreeCtrl::SortChildren(ItemOf(record));
}

void CFilesTreeCtrl::ExpandItem(FileTreeItem& record) {
    // An item without children is not expanded.
    if (record.treeItem && ItemHasChildren(ItemOf(record)))
        Expand(ItemOf(record));
}

int CFilesTreeCtrl::OnCompareItems(const wxTreeItemId& first, const wxTreeItemId& second) {
    const FileTreeItem* a = RecordOf(first);
    const FileTreeItem* b = RecordOf(second);
    // Items without a record compare equal.
    if (!a || !b)
        return 0;
    // Maps the strict order Before to -1, 1 or 0, equal when neither is before the other.
    return FilesTreeModel::Before(*a, *b) ? -1 : (FilesTreeModel::Before(*b, *a) ? 1 : 0);
}

void CFilesTreeCtrl::OnDeleteItem(wxTreeEvent& event) {
    // Keeps a record from holding the id of a deleted item; Skip lets other handlers see the
    // deletion.
    if (FileTreeItem* record = RecordOf(event.GetItem()))
        record->treeItem = nullptr;
    event.Skip();
}

FileTreeItem* CFilesTreeCtrl::RecordAt(const wxPoint& point) {
    int flags = 0;
    const wxTreeItemId item = HitTest(point, flags);
    // Null when the point misses every item or falls outside kHitArea, such as on the expand
    // button or the indent.
    return item.IsOk() && (flags & kHitArea) ? RecordOf(item) : nullptr;
}

void CFilesTreeCtrl::OnLeftDown(wxMouseEvent& event) {
    int flags = 0;
    const wxTreeItemId item = HitTest(event.GetPosition(), flags);
    // Only clicks on the label or to its right; the expand button keeps the toolkit's own
    // handling. The toggle is deferred with CallAfter and acts on whatever the click has selected,
    // and only on sessions and folders.
    if (item.IsOk() && (flags & (wxTREE_HITTEST_ONITEMLABEL | wxTREE_HITTEST_ONITEMRIGHT))) {
        // After the click has selected the item: a session or folder opens or closes.
        CallAfter([this] {
            const wxTreeItemId selected = GetSelection();
            const FileTreeItem* record = RecordOf(selected);
            if (record && record->kind != FileTreeItem::kFile)
                Toggle(selected);
        });
    }
    event.Skip();
}

void CFilesTreeCtrl::OnLeftDoubleClick(wxMouseEvent& event) {
    FileTreeItem* record = RecordAt(event.GetPosition());
    // A miss is skipped on, so the toolkit keeps its own double-click handling there.
    if (!record) {
        event.Skip();
        return;
    }
    SelectItem(ItemOf(*record));
    // Sessions and folders do nothing more here; with Ctrl held the file opens in the desktop's
    // application.
    if (record->kind == FileTreeItem::kFile)
        OpenFileItem(*record, event.ControlDown());
}

void CFilesTreeCtrl::OnRightDown(wxMouseEvent& event) {
    FileTreeItem* record = RecordAt(event.GetPosition());
    // A kind with an empty menu gets no menu and no selection change; the event is not skipped, so
    // the toolkit does nothing with this click either.
    if (!record || FilesPageModel::ItemMenu(record->kind).empty())
        return;
    SelectItem(ItemOf(*record));
    wxMenu menu;
    for (const FileItemMenuEntry& entry : FilesPageModel::ItemMenu(record->kind)) {
        if (entry.separator)
            menu.AppendSeparator();
        else
            menu.Append(MenuIdOf(entry.command), wxString::FromUTF8(entry.label));
    }
    // The sequence, not the pointer, is kept across the modal menu, since the record may be
    // destroyed while the menu runs.
    const uint64_t sequence = record->sequence;
    // wxID_NONE when the menu is dismissed without a choice.
    const int command = GetPopupMenuSelectionFromUser(menu, event.GetPosition());
    // The menu's loop may have let the tree change: the record is looked up again.
    if (command != wxID_NONE)
        if (FileTreeItem* again = FindRecord(sequence))
            RunItemCommand(*again, command);
}

// Unlike FindShown it matches records whether shown or not, the root included, and its order is
// not the children's stored order.
FileTreeItem* CFilesTreeCtrl::FindRecord(uint64_t sequence) {
    std::vector<FileTreeItem*> pending{&m_model.Root()};
    while (!pending.empty()) {
        FileTreeItem* record = pending.back();
        pending.pop_back();
        if (record->sequence == sequence)
            return record;
        for (auto& child : record->children)
            pending.push_back(child.get());
    }
    return nullptr;
}

void CFilesTreeCtrl::RunItemCommand(FileTreeItem& record, int command) {
    // An id matching none of kCommands is ignored.
    for (FileItemCommand each : kCommands)
        if (MenuIdOf(each) == command)
            m_page.RunItemCommand(record, each, *this);
}

void CFilesTreeCtrl::OnMotion(wxMouseEvent& event) {
    const FileTreeItem* record = RecordAt(event.GetPosition());
    // wxNullCursor brings back the default cursor away from the items.
    if (!record)
        SetCursor(wxNullCursor);
    else
        SetCursor(record->kind == FileTreeItem::kFile ? m_fileCursor : m_handCursor);
    event.Skip();
}

void CFilesTreeCtrl::OpenFileItem(FileTreeItem& record, bool external) {
    // FilesPageModel decides what happens, with this window as its prompts.
    m_page.OpenFile(record, external, *this);
}

void CFilesTreeCtrl::EditOnEditorPage(SessionId sessionId, const std::string& path) {
    // Handed to the parent page, which is where the edit request leaves the tree; with no parent
    // it is dropped.
    EditCssFileEvent edit(EVT_EDIT_CSS_FILE, sessionId, path);
    edit.SetEventObject(this);
    if (wxWindow* page = GetParent())
        page->ProcessWindowEvent(edit);
}

bool CFilesTreeCtrl::ConfirmDeletion(const std::string& question) {
    controls::MESSAGE_BOX_PARAMS params = TwoToneParams();
    const int answer = controls::ExtendedMessageBox(
        &params, nullptr, question, "Glimmora",
        controls::kMbYesNo | controls::kMbIconWarning | controls::kMbDefButton2 | controls::kMbSetForeground);
    // Only the low 16 bits of the answer are compared with kIdYes.
    return (answer & 0xFFFF) == controls::kIdYes;
}

void CFilesTreeCtrl::ShowOpenFailed(const std::string& message) {
    controls::ExtendedMessageBox(nullptr, nullptr, message, "Glimmora",
                                 controls::kMbNoResource | controls::kMbIconError | controls::kMbOk);
}

void CFilesTreeCtrl::ShowFileMissing(const std::string& message) {
    controls::MESSAGE_BOX_PARAMS params = TwoToneParams();
    params.useCustomCaptions = true;
    // Only the OK button is relabelled; the answer is not read, so the box just waits to be
    // closed.
    params.captions[controls::kCapOk] = "Try Again";
    controls::ExtendedMessageBox(&params, nullptr, message, "Glimmora",
                                 controls::kMbNoSound | controls::kMbNoResource | controls::kMbSetForeground |
                                     controls::kMbIconWarning | controls::kMbOk);
}
