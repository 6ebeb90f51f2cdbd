// The program's icon in the desktop's notification area: its popup menu, the default command run
// by a click, the tooltip and balloons (desktop notifications, shown in a window of the program's
// own where no notification service runs). The icon is a StatusNotifierItem where a
// StatusNotifierWatcher runs on the session bus, an XEmbed icon otherwise. Where no notification
// area exists yet, the icon is added as soon as one appears; the rest of the program works without
// one.
#pragma once

#include <wx/bmpbndl.h>
#include <wx/event.h>
#include <wx/menu.h>
#include <wx/timer.h>
#include <wx/window.h>

#include <memory>
#include <optional>
#include <vector>

#include "controls/model/StatusNotifierItem.h"
#include "controls/model/SystemTrayModel.h"

class wxNotificationMessageBase;

namespace controls {

class CSystemTray : private ITrayHost {
public:
    CSystemTray();
    virtual ~CSystemTray();
    CSystemTray(const CSystemTray&) = delete;
    CSystemTray& operator=(const CSystemTray&) = delete;

    void Initialise();
    // Adds the icon with an empty tip; false when no notification area took it (it is then added
    // when one appears).
    bool Create(const wxBitmapBundle& icon);
    bool RemoveIcon();
    // Any thread: from a worker the balloon is shown by the user-interface thread, and the result
    // tells that it was passed on. Workers that ask must have ended before the object goes.
    bool ShowBalloon(const wxString& text, const wxString* title = nullptr);
    bool SetMenuDefaultItem(int command);
    bool SetIcon(const wxBitmapBundle& icon);
    bool SetTooltipText(const wxString& tip);

    // The window that gets the menu's commands; null means the application's top window.
    void SetNotificationTarget(wxWindow* target) { m_target = target; }

    bool IsVisible() const { return !m_model.Hidden() && !m_model.Removed(); }
    // Some notification area shows the icon now (the window can be hidden in it).
    bool IsShownByHost() const;
    // The menu's items or their states may have changed: a desktop that holds a copy is told.
    void RefreshMenu();
    const SystemTrayModel& Model() const { return m_model; }

    virtual int OnTrayNotification(int iconId, TrayMouse mouse);
    // Adjusts the popup menu before it opens.
    virtual void CustomizeMenu(wxMenu& menu);

protected:
    // The popup menu (the items of the icon's menu); null when there is none.
    virtual std::unique_ptr<wxMenu> LoadMenu();
    // A notification area appeared or went: IsShownByHost may have changed.
    virtual void OnHostChanged() {}

private:
    class IconWindow;

    bool AddIcon() override;
    bool DeleteIcon() override;
    bool ShowBalloon(const std::string& text, const std::string& title, int timeoutMs) override;

    wxWindow* Target() const;
    wxMenu* TakePopupMenu();
    void WatchHost();
    void OnNotifierChanged();
    void TellHostChanged();
    std::vector<TrayMenuEntry> MenuEntries();

    SystemTrayModel m_model;
    std::unique_ptr<IconWindow> m_icon;
    std::unique_ptr<StatusNotifierItem> m_notifier;
    bool m_viaNotifier = false;  // the icon was last put up as a StatusNotifierItem
    wxBitmapBundle m_image;
    wxString m_tip;
    wxWindow* m_target = nullptr;
    std::unique_ptr<wxMenu> m_popup;
    std::unique_ptr<wxNotificationMessageBase> m_balloon;
    wxTimer m_hostWatch;
    bool m_hostSeen = false;
};

}  // namespace controls
