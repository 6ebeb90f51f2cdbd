// Real desktop services for window tests, on the test's own X server: a notification area
// (trayer), a window manager (openbox), and a session bus of the test's own with a notification service
// (dunst) or a StatusNotifierWatcher on it. Each is stopped with its object.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/SessionBus.h"

namespace testutil {

// Runs args and gives what it wrote; "" when it failed.
std::string ProgramOutput(const std::vector<std::string>& args);

class TrayArea {
public:
    // Starts trayer; true once it owns the screen's notification area.
    bool Start();
    void Stop();

private:
    std::unique_ptr<ChildProcess> m_trayer;
};

// A window manager (openbox, with its focus-stealing prevention) on the test's X server.
class WindowManager {
public:
    // Starts openbox; true once it manages the screen.
    bool Start();
    void Stop();

private:
    std::unique_ptr<ChildProcess> m_openbox;
};

class NotificationService {
public:
    // Starts a session bus and dunst on it; true once dunst serves notifications.
    bool Start();
    // Runs dunstctl with args against the service.
    std::string Control(const std::vector<std::string>& args) const;

private:
    SessionBus m_bus;
    std::unique_ptr<ChildProcess> m_dunst;
};

using Variant = std::unique_ptr<GVariant, decltype(&g_variant_unref)>;

// A StatusNotifierWatcher with its notification area, as a desktop runs them, in this process on a
// connection of its own: it takes the items that register and asks them for their icon, tooltip
// and menu, and clicks them, as the notification area does. Its calls run the test's events
// until the answer is in.
class TrayWatcher {
public:
    ~TrayWatcher();
    // Takes the watcher's name on the bus at address; true once it has it. host: a notification
    // area that shows the items runs with it.
    bool Start(const std::string& address, bool host = true);
    // The notification area starts or ends, as the watcher tells its items.
    void SetHost(bool host);
    // Leaves the bus: the watcher goes as when the desktop's panel ends.
    void Stop();

    // The services of the items that registered, in order.
    const std::vector<std::string>& Items() const { return m_items; }
    // How many times an item said its menu changed.
    int LayoutUpdates() const { return m_layoutUpdates; }

    // Calls method of interface on the object path of service; null (and a test failure) when the
    // call failed.
    Variant Call(const std::string& service, const std::string& path, const std::string& interface,
                 const std::string& method, GVariant* parameters);
    // The property's value (the variant's content).
    Variant Property(const std::string& service, const std::string& path, const std::string& interface,
                     const std::string& name);
    // The item's icon clicked.
    void Activate(const std::string& service);
    // The item's menu as its layout gives it: each label (or "-" for a separator), with " (off)"
    // when disabled.
    std::vector<std::string> MenuOf(const std::string& service);
    // A click on the menu's item with the given id (1 + its position).
    void Click(const std::string& service, int item);
    // The tooltip's title and text.
    std::pair<std::string, std::string> ToolTipOf(const std::string& service);
    // Whether the name has an owner on the bus.
    bool HasOwner(const std::string& name);

private:
    static void OnCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data);
    static GVariant* OnProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                GError** error, gpointer data);

    GDBusConnection* m_connection = nullptr;
    GDBusNodeInfo* m_info = nullptr;
    guint m_object = 0;
    guint m_layoutSignal = 0;
    std::vector<std::string> m_items;
    int m_layoutUpdates = 0;
    bool m_host = true;
};

}  // namespace testutil
