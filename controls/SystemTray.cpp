/*
 * Shows the program's icon in the notification area by one of two routes that share one
 * SystemTrayModel: a StatusNotifierItem when a watcher is present, or a wxTaskBarIcon (the nested
 * IconWindow) when none is. The model is given this tray as its host when it is built. It decides
 * what clicks do and when the icon is wanted, and the private AddIcon, DeleteIcon and balloon
 * overrides carry out those decisions. Clicks from either route reach OnTrayNotification, which
 * either keeps a menu from LoadMenu for the popup or queues a wxEVT_MENU command to the target
 * window. A polling timer and the notifier's state callback catch a notification area coming or
 * going, and report it through OnHostChanged.
 */
#include "controls/SystemTray.h"

#include <wx/app.h>
#include <wx/notifmsg.h>
// After wx/notifmsg.h, which it builds on.
#include <wx/generic/notifmsg.h>
#include <wx/image.h>
#include <wx/taskbar.h>
#include <wx/thread.h>

#include "core/base/FailureLog.h"

namespace controls {

namespace {

// How often WatchHost polls wxTaskBarIcon::IsAvailable; the timer only starts in Create.
constexpr int kHostWatchMs = 500;

// The command ids of the menu's items; nothing without a menu.
std::optional<std::vector<int>> CommandsOf(const wxMenu* menu) {
    // A null menu gives nullopt, so "no menu" stays distinct from a menu that has only separators,
    // which gives an empty list.
    if (!menu)
        return std::nullopt;
    std::vector<int> commands;
    for (const wxMenuItem* item : menu->GetMenuItems())
        if (!item->IsSeparator())
            commands.push_back(item->GetId());
    return commands;
}

// The icon's images for a StatusNotifierItem, at the sizes notification areas draw.
std::vector<TrayPixmap> PixmapsOf(const wxBitmapBundle& icon) {
    std::vector<TrayPixmap> pixmaps;
    if (!icon.IsOk())
        return pixmaps;
    // Each size is asked of the bundle separately, and a size that yields no valid image is
    // skipped, so the result can hold fewer than five images or none.
    for (int size : {16, 22, 24, 32, 48}) {
        const wxImage image = icon.GetBitmap(wxSize(size, size)).ConvertToImage();
        if (!image.IsOk())
            continue;
        TrayPixmap pixmap;
        pixmap.width = image.GetWidth();
        pixmap.height = image.GetHeight();
        // Four bytes per pixel: a 22 by 22 image reserves 1936 bytes.
        pixmap.argb.reserve(static_cast<size_t>(pixmap.width * pixmap.height) * 4);
        for (int y = 0; y < pixmap.height; ++y)
            for (int x = 0; x < pixmap.width; ++x) {
                // An alpha channel wins if there is one; otherwise masked pixels become fully
                // transparent; all other pixels stay opaque.
                unsigned char alpha = 255;
                if (image.HasAlpha())
                    alpha = image.GetAlpha(x, y);
                else if (image.HasMask() && image.IsTransparent(x, y))
                    alpha = 0;
                // Pixels are stored row by row from the top, each as alpha, red, green, blue.
                pixmap.argb.insert(pixmap.argb.end(),
                                   {alpha, image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)});
            }
        pixmaps.push_back(std::move(pixmap));
    }
    return pixmaps;
}

}  // namespace

// The toolkit's icon; it hands its clicks and menu requests to the tray.
class CSystemTray::IconWindow : public wxTaskBarIcon {
public:
    explicit IconWindow(CSystemTray& tray) : m_tray(tray) {
        // A click on the icon is the toolkit's "activate" here; it stands for the double-click.
        Bind(wxEVT_TASKBAR_LEFT_DOWN, [this](wxTaskBarIconEvent&) {
            m_tray.OnTrayNotification(SystemTrayModel::kIconId, TrayMouse::LeftButtonDoubleClick);
        });
        // A command chosen in the XEmbed popup is queued again to the target window with the same
        // id, so it is handled on a later turn of the loop and not inside the menu's own handling.
        Bind(wxEVT_MENU, [this](wxCommandEvent& event) {
            if (wxWindow* target = m_tray.Target())
                wxQueueEvent(target->GetEventHandler(), new wxCommandEvent(wxEVT_MENU, event.GetId()));
        });
    }

protected:
    // OnTrayNotification stores a menu in m_popup only when the model chooses ShowMenu;
    // TakePopupMenu then hands that menu to the toolkit, which deletes it, or hands back null when
    // no menu was stored.
    wxMenu* CreatePopupMenu() override {
        m_tray.OnTrayNotification(SystemTrayModel::kIconId, TrayMouse::RightButtonUp);
        return m_tray.TakePopupMenu();
    }

private:
    CSystemTray& m_tray;
};

// Members are built in declaration order, so the model gets this host before m_icon and m_notifier
// exist; the notifier is made in the body below.
CSystemTray::CSystemTray() : m_model(*this), m_icon(std::make_unique<IconWindow>(*this)) {
    StatusNotifierItem::Handlers handlers;
    handlers.activate = [this] {
        OnTrayNotification(SystemTrayModel::kIconId, TrayMouse::LeftButtonDoubleClick);
    };
    // The notifier asks for entries whenever it needs them, and MenuEntries builds them from a
    // fresh LoadMenu each time.
    handlers.menu = [this] { return MenuEntries(); };
    handlers.choose = [this](int command) {
        if (wxWindow* target = Target())
            wxQueueEvent(target->GetEventHandler(), new wxCommandEvent(wxEVT_MENU, command));
    };
    handlers.stateChanged = [this] { OnNotifierChanged(); };
    m_notifier = std::make_unique<StatusNotifierItem>("glimmora", std::move(handlers));
    // The handler is only bound here; Create starts the timer.
    m_hostWatch.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { WatchHost(); });
}

CSystemTray::~CSystemTray() {
    // Stopped first so that WatchHost cannot run against a half-destroyed tray.
    m_hostWatch.Stop();
    // A balloon still shown would outlive its owner (and its window keep its state).
    if (m_balloon)
        m_balloon->Close();
    // The model's removal goes first. The XEmbed icon is then removed directly as well, even when
    // the model reported nothing to remove.
    RemoveIcon();
    m_icon->RemoveIcon();
}

void CSystemTray::Initialise() {
    m_model.Initialise();
}

bool CSystemTray::Create(const wxBitmapBundle& icon) {
    m_image = icon;
    m_tip.clear();
    // The host's state at Create is the baseline, so WatchHost reports only later changes.
    m_hostSeen = wxTaskBarIcon::IsAvailable();
    m_hostWatch.Start(kHostWatchMs);
    m_notifier->Start();
    return m_model.Create();
}

bool CSystemTray::RemoveIcon() {
    const bool removed = m_model.RemoveIcon();
    // An icon still waiting for a notification area must not appear in one later.
    if (removed) {
        m_notifier->SetWanted(false);
        // Only an installed XEmbed icon is removed; the notifier has already been told it is
        // unwanted.
        if (m_icon->IsIconInstalled())
            m_icon->RemoveIcon();
    }
    return removed;
}

bool CSystemTray::ShowBalloon(const wxString& text, const wxString* title) {
    // On a worker the text and title are copied into the lambda, because the caller's title
    // pointer need not live until the main thread runs it. True here only means the balloon was
    // passed on.
    if (!wxThread::IsMain()) {
        const std::optional<wxString> titleCopy = title ? std::optional<wxString>(*title) : std::nullopt;
        m_icon->CallAfter([this, text, titleCopy] { ShowBalloon(text, titleCopy ? &*titleCopy : nullptr); });
        return true;
    }
    // The model takes UTF-8. No title gives a null pointer, while an empty title gives a pointer
    // to an empty string.
    const std::string titleText = title ? title->utf8_string() : std::string();
    return m_model.ShowBalloon(text.utf8_string(), title ? &titleText : nullptr);
}

bool CSystemTray::SetMenuDefaultItem(int command) {
    // The menu's commands are handed to the model to check the command against; the loaded menu is
    // freed on return.
    return m_model.SetMenuDefaultItem(command, CommandsOf(LoadMenu().get()));
}

bool CSystemTray::SetIcon(const wxBitmapBundle& icon) {
    m_image = icon;
    return m_model.Refresh();
}

bool CSystemTray::SetTooltipText(const wxString& tip) {
    // CutTip shortens the UTF-8 text. Refresh then lets the model put the new tip up.
    m_tip = wxString::FromUTF8(SystemTrayModel::CutTip(tip.utf8_string()));
    return m_model.Refresh();
}

int CSystemTray::OnTrayNotification(int iconId, TrayMouse mouse) {
    wxWindow* target = Target();
    // Without a target window nothing happens, the menu is not even loaded, and the result is 0.
    if (!target)
        return 0;
    std::unique_ptr<wxMenu> menu = LoadMenu();
    const TrayAction action = m_model.OnTrayNotification(iconId, mouse, CommandsOf(menu.get()));
    // The previous m_popup, if never taken, is freed when it is replaced here. Only the XEmbed
    // right-click path takes the kept menu.
    if (action.kind == TrayAction::ShowMenu) {
        CustomizeMenu(*menu);
        m_popup = std::move(menu);
    } else if (action.kind == TrayAction::PostCommand) {
        // A shown target is raised before it gets the command; a hidden one is left hidden.
        if (target->IsShown())
            target->Raise();
        wxQueueEvent(target->GetEventHandler(), new wxCommandEvent(wxEVT_MENU, action.command));
    }
    return action.result;
}

// By default the menu is left as loaded.
void CSystemTray::CustomizeMenu(wxMenu&) {}

// By default there is no menu, so CommandsOf gives nullopt and MenuEntries gives none.
std::unique_ptr<wxMenu> CSystemTray::LoadMenu() {
    return nullptr;
}

bool CSystemTray::IsShownByHost() const {
    // A hidden or removed icon counts as not shown, whatever the host still displays.
    if (!IsVisible())
        return false;
    if (m_viaNotifier)
        return m_notifier->IsShown();
    return m_icon->IsIconInstalled() && wxTaskBarIcon::IsAvailable();
}

void CSystemTray::RefreshMenu() {
    m_notifier->MenuChanged();
}

bool CSystemTray::AddIcon() {
    // The tip is split at its first newline: "Name\nstate" gives the title "Name" and the body
    // "state". With no newline the whole tip is the title and the body is empty.
    const std::string tip = m_tip.utf8_string();
    const auto lineEnd = tip.find('\n');
    m_notifier->SetToolTip(tip.substr(0, lineEnd),
                           lineEnd == std::string::npos ? "" : tip.substr(lineEnd + 1));
    // The images are converted again on every add, so an icon changed through SetIcon is taken up.
    m_notifier->SetIcon(PixmapsOf(m_image));
    m_notifier->SetWanted(true);
    // Where a watcher runs, its notification area shows the item; an XEmbed icon beside it
    // would show twice where the desktop has both.
    m_viaNotifier = m_notifier->WatcherPresent();
    // This route is remembered; OnNotifierChanged compares the watcher's presence with it to tell
    // when the icon must move.
    if (m_viaNotifier) {
        if (m_icon->IsIconInstalled())
            m_icon->RemoveIcon();
        return true;
    }
    if (!m_icon->SetIcon(m_image, m_tip)) {
        base::LogFailure("tray", "add the notification-area icon", "the toolkit refused the icon");
        return false;
    }
    // Even when the toolkit accepted the icon, the result is false while no tray exists to show
    // it.
    return wxTaskBarIcon::IsAvailable();
}

bool CSystemTray::DeleteIcon() {
    // The icon is dropped from both routes. Removing an XEmbed icon that is not installed counts
    // as success.
    m_notifier->SetWanted(false);
    return m_icon->IsIconInstalled() ? m_icon->RemoveIcon() : true;
}

bool CSystemTray::ShowBalloon(const std::string& text, const std::string& title, int timeoutMs) {
    const wxString wxTitle = wxString::FromUTF8(title);
    const wxString wxText = wxString::FromUTF8(text);
    // Whole seconds, rounded down: 4500 ms gives 4 and anything under 1000 ms gives 0.
    const int seconds = timeoutMs / 1000;
    auto desktop = std::make_unique<wxNotificationMessage>(wxTitle, wxText);
    if (desktop->Show(seconds)) {
        // The balloon is kept so that the destructor can close it; storing a new one destroys the
        // previous object.
        m_balloon = std::move(desktop);
        return true;
    }
    // No notification service: the toolkit's own notification window.
    auto generic = std::make_unique<wxGenericNotificationMessage>(wxTitle, wxText);
    const bool shown = generic->Show(seconds);
    if (!shown)
        base::LogFailure("tray", "show a balloon", "neither the desktop nor the generic notification showed");
    // The generic window is kept even when it failed to show, and the failure is the result.
    m_balloon = std::move(generic);
    return shown;
}

wxWindow* CSystemTray::Target() const {
    // An explicit target wins; otherwise the application's top window is used, or null when there
    // is no application object.
    if (m_target)
        return m_target;
    return wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
}

wxMenu* CSystemTray::TakePopupMenu() {
    // Ownership passes to the caller and m_popup is left null.
    return m_popup.release();
}

void CSystemTray::WatchHost() {
    const bool available = wxTaskBarIcon::IsAvailable();
    // Only a change of availability acts; polls that find the same state do nothing.
    if (available == m_hostSeen)
        return;
    m_hostSeen = available;
    // When a tray appears, the model hears it as a shell restart so that it can put a wanted icon
    // up again. When the tray goes, only the subclass is told.
    if (available)
        m_model.OnShellRestarted();
    TellHostChanged();
}

void CSystemTray::OnNotifierChanged() {
    // A watcher that came or went moves a wanted icon to the other kind of notification area.
    if (m_notifier->WatcherPresent() != m_viaNotifier && !m_model.Hidden())
        m_model.OnShellRestarted();
    TellHostChanged();
}

void CSystemTray::TellHostChanged() {
    // While a watcher takes the item over, the subclass hears once it has (or has refused it).
    if (!m_notifier->IsSettling())
        OnHostChanged();
}

std::vector<TrayMenuEntry> CSystemTray::MenuEntries() {
    std::vector<TrayMenuEntry> entries;
    // Each call loads and customises a fresh menu, so the notifier's copy matches what the XEmbed
    // popup would show.
    std::unique_ptr<wxMenu> menu = LoadMenu();
    if (!menu)
        return entries;
    CustomizeMenu(*menu);
    for (const wxMenuItem* item : menu->GetMenuItems()) {
        TrayMenuEntry entry;
        // Separators are kept, each with its id but with no label and no enabled state.
        entry.command = item->GetId();
        entry.separator = item->IsSeparator();
        if (!entry.separator) {
            // The label without the accelerator the toolkit keeps after a tab.
            entry.label = item->GetItemLabel().BeforeFirst('\t').utf8_string();
            entry.enabled = item->IsEnabled();
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace controls
