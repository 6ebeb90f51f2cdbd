// The main window's client: the "Files" and "Editor" pages in tabs, with the program's menu at
// the right end of the tab row. A page may refuse a change of tab; a sheet opened on the Files
// page is loaded into the Editor page, which is then brought forward (if the pages let it); the
// main window's notice that it saved reaches both pages.
#pragma once

#include <wx/notebook.h>
#include <wx/panel.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "controls/TabPage.h"
#include "shell/model/TabHostModel.h"
#include "views/ui/EditViewServices.h"

namespace controls {
class ThemeResources;
}
class CGlimmoraServer;
class CCSSFileView;
class CChildViewMenuBar;
class EditCssFileEvent;

class CChildView : public wxPanel, private ITabHostView {
public:
    using Tab = ITabHostView::Tab;
    static constexpr Tab kFilesTab = ITabHostView::kFilesTab;
    static constexpr Tab kEditorTab = ITabHostView::kEditorTab;
    static constexpr int kIdTabs = 1;
    static constexpr int kIdFilesPage = 1;
    static constexpr int kIdEditorPage = 2;

    // Makes the Editor page, a CTabPage that is also an IEditorPage, as a child of book.
    using EditorPageMaker = std::function<controls::CTabPage*(wxWindow* book, wxWindowID id)>;

    // Without a maker the Editor page is the program's (views::CCSSEditView with editServices).
    CChildView(wxWindow* parent, wxWindowID id, CGlimmoraServer& server,
               const controls::ThemeResources& theme, const views::EditViewServices& editServices,
               EditorPageMaker makeEditor = {});
    ~CChildView() override;

    wxNotebook* GetTabs() const { return m_tabs; }
    CCSSFileView* GetFilesPage() const { return m_files; }
    controls::CTabPage* GetEditorPage() const { return m_editor; }
    CChildViewMenuBar* GetMenuBar() const { return m_menuBar; }

    // Loads the sheet into the Editor page, then makes the Editor tab active.
    void OpenSessionFile(SessionId sessionId, const std::string& relativePath);
    // Offers a command to the Editor page first; true when it handled it.
    bool OfferCommand(wxCommandEvent& command);

private:
    void LayoutTabs();
    void OnPaint(wxPaintEvent& event);
    void OnEditCssFile(EditCssFileEvent& event);
    void OnHotkeySaved(wxCommandEvent& event);
    // ITabHostView
    void SelectTab(Tab tab) override;
    void TellFilesPageSaved() override;

    const controls::ThemeResources& m_theme;
    wxNotebook* m_tabs = nullptr;
    wxSize m_leastTabs;  // of the tab row
    CCSSFileView* m_files = nullptr;
    controls::CTabPage* m_editor = nullptr;
    CChildViewMenuBar* m_menuBar = nullptr;
    std::unique_ptr<TabHostModel> m_model;
};
