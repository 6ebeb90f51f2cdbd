/*
 * Turns the live wxWidgets windows, the editor's grid, the Files page's tree and the editor's tool
 * bar into text lines for the tests. Each line is fields joined by '|', and Field escapes line
 * ends and '|' inside a field so that a line never breaks early. Every Describe function walks its
 * widgets afresh on each call and keeps no state between calls. The editor-based ones reach the
 * editor through EditorOf and give no lines, or a '-' line, when there is no editor. Places are
 * screen rectangles "x,y,w,h" clipped to what is shown, or "-"; tool places come from GTK, because
 * a tool-bar button has no wxWindow whose rectangle could be read.
 */
#include "tests/shell/ProbeWindows.h"

#include <cxxabi.h>

#include <wx/app.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/notebook.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>
#include <wx/treectrl.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "shell/windows/CSSFileView.h"
#include "shell/windows/ChildView.h"
#include "shell/windows/FilesTreeCtrl.h"
#include "shell/windows/MainFrame.h"
#include "views/model/CCSSEditViewModel.h"
#include "views/model/CCSSGridModel.h"
#include "views/model/GridLayout.h"
#include "views/ui/CCSSEditView.h"
#include "views/ui/CCSSEditViewToolBar.h"
#include "views/ui/CCSSGridCtrl.h"

// GTK's own places of the tool bar's buttons (a wxToolBar tool is no window of its own).
extern "C" {
// GTK's pointer types are written as void* so that no GTK header is needed here; the parameter
// order has to match GTK's own C functions.
void* gtk_toolbar_get_nth_item(void* toolbar, int n);
int gtk_widget_translate_coordinates(void* source, void* destination, int x, int y, int* destX, int* destY);
int gtk_widget_get_allocated_width(void* widget);
int gtk_widget_get_allocated_height(void* widget);
void* gtk_widget_get_window(void* widget);
int gdk_window_get_origin(void* window, int* x, int* y);
}

namespace probe {
namespace {

// A field of a line: no line end and no field mark in it.
std::string Field(const std::string& text) {
    // Each newline becomes the two characters backslash and n, and each '|' becomes
    // backslash-pipe, so "a|b" followed by a line end and "c" comes out as a\|b\nc on one line.
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '|')
            out += "\\|";
        else
            out += c;
    }
    return out;
}
std::string Field(const wxString& text) {
    // The text is converted to UTF-8 first, so non-ASCII characters reach the line as UTF-8 bytes.
    return Field(text.utf8_string());
}

std::string RectText(const wxRect& r) {
    // No spaces between the numbers: a rectangle at 10,20 of size 30x40 gives "10,20,30,40".
    return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
           std::to_string(r.height);
}

std::string ClassOf(const wxWindow& window) {
    // typeid on a reference to a polymorphic object gives its dynamic type, so a window is
    // reported under its most derived class, not as wxWindow.
    const char* mangled = typeid(window).name();
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, which std::free releases when name goes out of
    // scope.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                std::free);
    // When demangling fails (status other than 0), the raw mangled name is reported instead.
    return status == 0 && name ? name.get() : mangled;
}

// The password case is tested first: a password field is also a wxTextCtrl, and the next test
// would report its real value.
wxString TextOf(wxWindow& window) {
    // A password field tells only how much it holds.
    if (auto* text = dynamic_cast<wxTextCtrl*>(&window); text && text->HasFlag(wxTE_PASSWORD))
        return wxString('*', text->GetValue().length());
    if (auto* text = dynamic_cast<wxTextCtrl*>(&window))
        return text->GetValue();
    if (auto* combo = dynamic_cast<wxComboBox*>(&window))
        return combo->GetValue();
    if (auto* choice = dynamic_cast<wxChoice*>(&window))
        return choice->GetStringSelection();
    if (auto* top = dynamic_cast<wxTopLevelWindow*>(&window))
        return top->GetTitle();
    // A notebook reports its selected page's title, or an empty text when GetSelection is -1 (no
    // page).
    if (auto* book = dynamic_cast<wxNotebook*>(&window))
        return book->GetSelection() >= 0 ? book->GetPageText(static_cast<size_t>(book->GetSelection()))
                                         : wxString();
    // Any other window falls back to its label, such as the caption of a button or static text.
    return window.GetLabel();
}

void Describe(wxWindow& window, int depth, std::vector<std::string>& lines) {
    // A hidden window is left out together with its whole subtree, even if a child of it is
    // flagged shown.
    if (!window.IsShown())
        return;
    // The focused field is 1 only for the one window wxWindow::FindFocus returns.
    lines.push_back("win " + std::to_string(depth) + " " + ClassOf(window) + "|" + Field(window.GetName()) +
                    "|" + Field(TextOf(window)) + "|" + RectText(window.GetScreenRect()) + "|" +
                    (window.IsEnabled() ? "1" : "0") + "|" + (wxWindow::FindFocus() == &window ? "1" : "0"));
    // Depth-first order puts each child's lines right after its parent, and the depth number lets
    // a reader rebuild the nesting.
    for (wxWindow* child : window.GetChildren())
        Describe(*child, depth + 1, lines);
}

views::CCSSEditView* EditorOf(CMainFrame& frame) {
    CChildView* client = frame.GetClientWindow();
    // Null when there is no client window, or when its editor page is not a CCSSEditView.
    return client ? dynamic_cast<views::CCSSEditView*>(client->GetEditorPage()) : nullptr;
}

const char* KindName(GridRowKind kind) {
    switch (kind) {
        case GridRowKind::Rule:
            return "rule";
        case GridRowKind::Declaration:
            return "declaration";
        case GridRowKind::Comment:
            return "comment";
        case GridRowKind::SubComment:
            return "subcomment";
        case GridRowKind::AddProperty:
            return "addproperty";
        case GridRowKind::AddRule:
            return "addrule";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

// The part of r (client coordinates of window) that the window shows, on the screen.
std::string ShownRect(wxWindow& window, const GridRect& r) {
    // r is in the grid's client coordinates. For a 200x100 client area and an r at 150,90 of size
    // 100x20, the intersection is 150,90,50,10, which is then moved to the screen.
    const wxRect client(wxPoint(0, 0), window.GetClientSize());
    wxRect rect(r.left, r.top, r.Width(), r.Height());
    // A row scrolled entirely out of the client area leaves an empty rectangle and gives "-".
    rect.Intersect(client);
    if (rect.IsEmpty())
        return "-";
    rect.SetPosition(window.ClientToScreen(rect.GetPosition()));
    return RectText(rect);
}

void DescribeItems(wxTreeCtrl& tree, const wxTreeItemId& item, int depth, std::vector<std::string>& lines) {
    if (!item.IsOk())
        return;
    wxRect rect;
    std::string place = "-";
    // GetBoundingRect with textOnly true measures only the item's text; when it returns false, the
    // place stays "-".
    if (tree.GetBoundingRect(item, rect, true)) {
        rect.Intersect(wxRect(wxPoint(0, 0), tree.GetClientSize()));
        if (!rect.IsEmpty()) {
            rect.SetPosition(tree.ClientToScreen(rect.GetPosition()));
            place = RectText(rect);
        }
    }
    lines.push_back("item " + std::to_string(depth) + " " + (tree.IsBold(item) ? "1" : "0") + "|" +
                    Field(tree.GetItemText(item)) + "|" + place);
    // Children of a collapsed item are not listed, but the root's children always are, whether or
    // not the root reports itself expanded.
    if (!tree.IsExpanded(item) && item != tree.GetRootItem())
        return;
    // The cookie carries the position between GetFirstChild and GetNextChild, so it must not be
    // shared with any other walk.
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = tree.GetFirstChild(item, cookie); child.IsOk();
         child = tree.GetNextChild(item, cookie))
        DescribeItems(tree, child, depth + 1, lines);
}

}  // namespace

// Starts each top-level window at depth 0, in the order of wxTopLevelWindows.
std::vector<std::string> DescribeWindows() {
    std::vector<std::string> lines;
    // A window on its way out is not described: a late map event can mark a hidden one shown.
    for (wxWindow* top : wxTopLevelWindows)
        if (!top->IsBeingDeleted() && !wxPendingDelete.Member(top))
            Describe(*top, 0, lines);
    return lines;
}

std::vector<std::string> DescribeGrid(CMainFrame& frame) {
    std::vector<std::string> lines;
    views::CCSSEditView* editor = EditorOf(frame);
    if (!editor || !editor->GetGrid())
        return lines;
    views::CCSSGridCtrl& grid = *editor->GetGrid();
    const CGridLayout& layout = grid.GetLayout();
    const CCSSGridModel& model = grid.GetModel();
    int index = 0;
    // index counts the layout's lines from 0 in layout order, so it matches the line numbers
    // DescribeGridState reports.
    for (const CGridLayout::Line& line : layout.Lines()) {
        const CGridLayout::Row* row = line.row;
        // The selected flag compares row pointers: it is 1 only for the very row object the edit
        // model holds as selected.
        lines.push_back("row " + std::to_string(index++) + " " + KindName(row->Kind()) + " " +
                        std::to_string(line.depth) + " " + (row->IsEnabled() ? "1" : "0") + " " +
                        (model.Edit().Selected() == row ? "1" : "0") + "|" + Field(row->GetName()) + "|" +
                        Field(row->GetValue()) + "|" + ShownRect(grid, layout.NameRect(row)) + "|" +
                        ShownRect(grid, layout.ValueRect(row)));
    }
    return lines;
}

std::vector<std::string> DescribeTree(CMainFrame& frame) {
    std::vector<std::string> lines;
    CChildView* client = frame.GetClientWindow();
    if (!client || !client->GetFilesPage() || !client->GetFilesPage()->GetTree())
        return lines;
    wxTreeCtrl& tree = *client->GetFilesPage()->GetTree();
    DescribeItems(tree, tree.GetRootItem(), 0, lines);
    return lines;
}

std::string DescribeEditor(CMainFrame& frame) {
    CChildView* client = frame.GetClientWindow();
    views::CCSSEditView* editor = EditorOf(frame);
    if (!client || !editor)
        return "editor -";
    const CCSSEditViewModel& model = editor->GetModel();
    std::string session;
    const int sel = model.GetSessionSelection();
    // A selection of -1, or one past the end of the session items, leaves the session field empty.
    if (sel >= 0 && static_cast<size_t>(sel) < model.GetSessionItems().size())
        session = model.GetSessionItems()[static_cast<size_t>(sel)].name;
    // Modified is 1 only while a file is open and the grid's model reports changes.
    return "editor " + std::to_string(client->GetTabs()->GetSelection()) + "|" + Field(session) + "|" +
           Field(model.GetCurrentFile()) + "|" +
           (model.IsFileOpen() && editor->GetGrid()->GetModel().IsModified() ? "1" : "0") + "|" +
           Field(model.GetFilterText()) + "|" + Field(model.GetLocalPath());
}

std::string DescribeGridState(CMainFrame& frame) {
    views::CCSSEditView* editor = EditorOf(frame);
    if (!editor || !editor->GetGrid())
        return "gridstate -";
    views::CCSSGridCtrl& grid = *editor->GetGrid();
    const CGridLayout& layout = grid.GetLayout();
    const CCSSGridModel& model = grid.GetModel();
    const bool open = editor->GetModel().IsFileOpen();
    // Ready needs all three conditions: a file open, no filtering in progress and a complete
    // layout.
    const bool ready = open && !model.Tree().IsFiltering() && layout.IsComplete();
    // -1 when nothing is selected; otherwise the selected row's line index in the layout.
    const int selected = model.Edit().Selected() ? layout.IndexOf(model.Edit().Selected()) : -1;
    // Line count is -1 while the layout is incomplete; shown lines is 0 while no file is open.
    return "gridstate " + std::string(ready ? "1" : "0") + " " +
           std::to_string(layout.IsComplete() ? layout.LineCount() : -1) + " " +
           std::to_string(layout.ScrollPos()) + " " + std::to_string(selected) + " " +
           std::to_string(open ? layout.VisibleLines().size() : 0);
}

std::vector<std::string> DescribeTools(CMainFrame& frame) {
    std::vector<std::string> lines;
    views::CCSSEditView* editor = EditorOf(frame);
    wxToolBar* bar = editor ? editor->GetToolBar() : nullptr;
    wxWindow* top = bar ? wxGetTopLevelParent(bar) : nullptr;
    // No lines at all when the tool bar is missing or not on screen, since GTK would then give no
    // usable places.
    if (!bar || !top || !bar->IsShownOnScreen())
        return lines;
    int originX = 0, originY = 0;
    // Screen origin of the top-level window's GDK window; each button's offset inside that window
    // is added to it below.
    gdk_window_get_origin(gtk_widget_get_window(top->GetHandle()), &originX, &originY);
    // The same index i picks both the wx tool and the GTK item, so the two lists are taken to be
    // in the same order, separators included.
    for (size_t i = 0; i < bar->GetToolsCount(); ++i) {
        const wxToolBarToolBase* tool = bar->GetToolByPos(static_cast<int>(i));
        if (!tool || tool->IsSeparator())
            continue;
        std::string place = "-";
        void* item = gtk_toolbar_get_nth_item(bar->GTKGetToolbar(), static_cast<int>(i));
        int x = 0, y = 0;
        // When the coordinate translation fails, the place stays "-" and the tool is still listed.
        if (item && gtk_widget_translate_coordinates(item, top->GetHandle(), 0, 0, &x, &y))
            place = RectText(wxRect(originX + x, originY + y, gtk_widget_get_allocated_width(item),
                                    gtk_widget_get_allocated_height(item)));
        lines.push_back("tool " + std::to_string(tool->GetId()) + " " + (tool->IsEnabled() ? "1" : "0") +
                        " " + (tool->IsToggled() ? "1" : "0") + "|" + Field(tool->GetShortHelp()) + "|" +
                        place);
    }
    return lines;
}

}  // namespace probe
