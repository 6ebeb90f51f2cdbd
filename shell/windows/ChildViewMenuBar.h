// The program's visible menu, at the right end of the tab row: a row of flat buttons, each
// popping up its menu below it. The menus are handed in by the main window; their command
// events travel up from the bar to the top-level frame.
#pragma once

#include <wx/menu.h>
#include <wx/panel.h>

#include <memory>
#include <vector>

class wxButton;

class CChildViewMenuBar : public wxPanel {
public:
    struct Entry {
        wxString title;  // with its '&' mnemonic
        std::unique_ptr<wxMenu> menu;
    };

    CChildViewMenuBar(wxWindow* parent, wxWindowID id);
    ~CChildViewMenuBar() override;

    // Replaces the menus; the bar takes them and sizes itself to its buttons.
    void SetMenus(std::vector<Entry> menus);
    size_t GetMenuCount() const { return m_menus.size(); }
    wxMenu* GetMenu(size_t index) const { return m_menus[index].menu.get(); }
    wxButton* GetButton(size_t index) const { return m_buttons[index]; }
    // Pops up the menu of the button and returns once it is closed.
    void ShowMenu(size_t index);

private:
    std::vector<Entry> m_menus;
    std::vector<wxButton*> m_buttons;
};
