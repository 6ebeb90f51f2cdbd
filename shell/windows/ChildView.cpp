/*
 * Builds the main window's client panel: a wxNotebook holding the Files page and an Editor page
 * (the program's own, or one from a maker), with the menu bar panel laid over the right end of the
 * tab row. TabHostModel gets this panel as its view and the Editor page as its IEditorPage. Edit
 * requests from the Files tree and the saved notice reach the panel through its event bindings,
 * and it answers by selecting tabs or passing the notice on to the Files page. Layout is redone on
 * every size and system colour change, but only once the client area can hold the tab row.
 */
#include "shell/windows/ChildView.h"

#include <wx/artprov.h>
#include <wx/dcbuffer.h>
#include <wx/wupdlock.h>

#include "controls/ThemeResources.h"
#include "core/base/FailureLog.h"
#include "shell/windows/CSSFileView.h"
#include "shell/windows/ChildViewMenuBar.h"
#include "shell/windows/ShellEvents.h"
#include "views/ui/CCSSEditView.h"

extern "C" {
// The notebook's native handle is passed in as the GTK widget, so these two calls assume the wxGTK
// port.
void gtk_widget_get_preferred_width(void* widget, int* minimum, int* natural);
void gtk_widget_get_preferred_height(void* widget, int* minimum, int* natural);
}

namespace {

// The smallest size GTK lays the tab control out in; before its pages are laid out, that of its
// tab row.
wxSize LeastTabsSize(wxNotebook& tabs) {
    // The natural-size outputs are passed as null, so only the minimum width and height are read;
    // both start at 0.
    int width = 0, height = 0;
    gtk_widget_get_preferred_width(tabs.GetHandle(), &width, nullptr);
    gtk_widget_get_preferred_height(tabs.GetHandle(), &height, nullptr);
    return wxSize(width, height);
}

// The program's Editor page as the tab host calls it.
class EditorPage : public views::CCSSEditView, public IEditorPage {
public:
    using CCSSEditView::CCSSEditView;
    // Each override forwards to the CCSSEditView member of the same name, so TabHostModel reaches
    // the editor only through IEditorPage.
    void SelectSessionFile(SessionId sessionId, const std::string& path) override {
        CCSSEditView::SelectSessionFile(sessionId, path);
    }
    void RefreshGrid() override { CCSSEditView::RefreshGrid(); }
    void OnHotkeySaved() override { CCSSEditView::OnHotkeySaved(); }
};

}  // namespace

CChildView::CChildView(wxWindow* parent, wxWindowID id, CGlimmoraServer& server,
                       const controls::ThemeResources& theme, const views::EditViewServices& editServices,
                       EditorPageMaker makeEditor)
    : wxPanel(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxCLIP_CHILDREN),
      m_theme(theme) {
    // The toolkit erases nothing itself; OnPaint clears the whole background through
    // wxAutoBufferedPaintDC, which this style goes with.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    m_tabs = new wxNotebook(this, kIdTabs, wxDefaultPosition, wxDefaultSize, wxNB_TOP | wxCLIP_CHILDREN);
    wxVector<wxBitmapBundle> images;
    // Image index 0 is the Files tab's folder and 1 the Editor tab's edit icon; AddPage below
    // refers to them by these indices.
    images.push_back(wxArtProvider::GetBitmapBundle(wxART_FOLDER, wxART_OTHER, wxSize(16, 16)));
    images.push_back(wxArtProvider::GetBitmapBundle(wxART_EDIT, wxART_OTHER, wxSize(16, 16)));
    m_tabs->SetImages(images);

    m_files = new CCSSFileView(m_tabs, kIdFilesPage, this, server, theme);
    // A maker takes precedence over the program's page; its page must also be an IEditorPage, or
    // the dynamic_cast below gives null.
    if (makeEditor)
        m_editor = makeEditor(m_tabs, kIdEditorPage);
    else
        m_editor = new EditorPage(m_tabs, kIdEditorPage, editServices);
    // The dynamic_cast gives null for a page that is not an IEditorPage; the check below logs that
    // case without stopping construction.
    m_model = std::make_unique<TabHostModel>(static_cast<ITabHostView&>(*this),
                                             dynamic_cast<IEditorPage*>(m_editor));
    if (!m_model->EditorTakesFiles())
        base::LogFailure("Tab host", "the Editor page takes no files", "it has no IEditorPage operations");
    // Files is added selected with image 0, Editor unselected with image 1.
    m_tabs->AddPage(m_files, "Files", true, 0);
    m_tabs->AddPage(m_editor, "Editor", false, 1);
    controls::GuardTabChanges(*m_tabs);
    // Measured once both pages are added; LayoutTabs compares the client size against it to pass
    // over sizes too small for the tab row.
    m_leastTabs = LeastTabsSize(*m_tabs);

    // Created after the tabs, so that it lies over their row.
    m_menuBar = new CChildViewMenuBar(this, wxID_ANY);
    // Raise keeps the bar above the notebook among the siblings, since the two overlap.
    m_menuBar->Raise();

    // The update locker holds back repaints while the notebook and the bar are moved, so the two
    // moves appear together.
    Bind(wxEVT_SIZE, [this](wxSizeEvent&) {
        wxWindowUpdateLocker lock(this);
        LayoutTabs();
    });
    Bind(wxEVT_SYS_COLOUR_CHANGED, [this](wxSysColourChangedEvent& event) {
        // Skip passes the colour change on to the other handlers after the layout is redone.
        LayoutTabs();
        event.Skip();
    });
    Bind(wxEVT_PAINT, &CChildView::OnPaint, this);
    Bind(EVT_EDIT_CSS_FILE, &CChildView::OnEditCssFile, this);
    Bind(EVT_ON_HOTKEY_SAVED, &CChildView::OnHotkeySaved, this);
    // The first layout; the size handler does the rest.
    LayoutTabs();
}

CChildView::~CChildView() = default;

void CChildView::LayoutTabs() {
    // Guards size events that arrive before the constructor has created both children.
    if (!m_tabs || !m_menuBar)
        return;
    // Example: with a tab row of 300 by 30, a client of 292 by 40 is passed over, since 292 + 7 =
    // 299 is below 300.
    const wxSize client = GetClientSize();
    // While the window manager decorates the frame the client passes through tiny sizes: a tab
    // control given less than its tab row fails GTK's own checks, so it keeps its size until then.
    if (client.x + 7 < m_leastTabs.x || client.y + 2 < m_leastTabs.y)
        return;
    // The tab control's own border falls outside the client area.
    m_tabs->SetSize(-5, 0, client.x + 7, client.y + 2);
    const wxSize bar = m_menuBar->GetSize();
    const wxRect tabs = m_tabs->GetRect();
    // The bar's right edge sits 4 pixels inside the notebook's, 2 pixels from the top. Example: a
    // client 500 wide gives the notebook x = -5 and width 507, so GetRight() is 501 and a bar 120
    // wide goes to x = 501 + 1 - 4 - 120 = 378.
    m_menuBar->SetSize(tabs.GetRight() + 1 - 4 - bar.x, 2, bar.x, bar.y);
}

void CChildView::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    // Falls back to white until the theme's resources are created.
    dc.SetBackground(m_theme.IsCreated() ? m_theme.backgroundBrush : *wxWHITE_BRUSH);
    dc.Clear();
}

void CChildView::OpenSessionFile(SessionId sessionId, const std::string& relativePath) {
    m_model->OpenSessionFile(sessionId, relativePath);
}

void CChildView::SelectTab(Tab tab) {
    // The Tab value is used directly as the notebook page index, so kFilesTab and kEditorTab must
    // match the AddPage order in the constructor.
    m_tabs->SetSelection(tab);
}

void CChildView::TellFilesPageSaved() {
    // ProcessWindowEventLocally does not pass the event on to parents, so it never comes back to
    // this panel's own EVT_ON_HOTKEY_SAVED handler.
    wxCommandEvent files(EVT_ON_HOTKEY_SAVED, GetId());
    m_files->ProcessWindowEventLocally(files);
}

void CChildView::OnEditCssFile(EditCssFileEvent& event) {
    // Reached when the tree's edit event travels up from the Files page to this panel.
    OpenSessionFile(event.GetSessionId(), event.GetPath());
}

void CChildView::OnHotkeySaved(wxCommandEvent&) {
    // Queued here by the main frame after a save; the model decides what follows, and may call
    // back TellFilesPageSaved.
    m_model->OnSaved();
}

bool CChildView::OfferCommand(wxCommandEvent& command) {
    // Only the Editor page's own handlers see the command, not its parents, so an unhandled
    // command returns false and the caller handles it once.
    return m_editor && m_editor->ProcessWindowEventLocally(command);
}
