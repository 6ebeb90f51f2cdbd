// The program's notification-area icon as a StatusNotifierItem on the session bus, for the desktops
// whose notification area shows only those (their StatusNotifierWatcher, "org.kde.StatusNotifierWatcher",
// runs on the session bus). The icon's image, tooltip and menu (exported as a "com.canonical.dbusmenu"
// menu) are served to the desktop; its clicks come back through the handlers. No toolkit: the bus is
// served by the thread's GLib main context, which the toolkit's event loop runs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace controls {

// One image of the icon: ARGB32 pixels in network byte order, row by row, as the protocol has them.
struct TrayPixmap {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> argb;
};

// One item of the icon's menu; the label has '&' before its mnemonic, as the toolkit's menus do.
struct TrayMenuEntry {
    int command = 0;
    std::string label;
    bool enabled = true;
    bool separator = false;

    bool operator==(const TrayMenuEntry& other) const {
        return command == other.command && label == other.label && enabled == other.enabled &&
               separator == other.separator;
    }
};

class StatusNotifierItem {
public:
    struct Handlers {
        std::function<void()> activate;                    // the icon was clicked
        std::function<std::vector<TrayMenuEntry>()> menu;  // the menu as it is now
        std::function<void(int command)> choose;           // an item of the menu was chosen
        std::function<void()> stateChanged;                // WatcherPresent or IsShown changed
    };

    // id: the item's application id ("glimmora").
    StatusNotifierItem(std::string id, Handlers handlers);
    ~StatusNotifierItem();
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    // Connects to the session bus and watches for a watcher; false when there is no session bus
    // (the item then never shows). Once is enough.
    bool Start();
    // Whether the icon is wanted in the notification area: registered with the watcher while one
    // runs, taken off the bus otherwise.
    void SetWanted(bool wanted);
    void SetIcon(std::vector<TrayPixmap> pixmaps);
    // title: the tooltip's first line; text: the rest (plain text).
    void SetToolTip(const std::string& title, const std::string& text);
    // The menu may have changed: the desktop is told when it did.
    void MenuChanged();

    // A watcher runs on the session bus.
    bool WatcherPresent() const;
    // The item is registered with a watcher that has a notification area (a host) showing items.
    bool IsShown() const;
    // A wanted item is being registered with a watcher that came, or the watcher has yet to tell
    // whether a host runs: IsShown is about to change.
    bool IsSettling() const;

    // A label with '&' before its mnemonic as the menu protocol writes it ('_' before it).
    static std::string MenuLabel(const std::string& label);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace controls
