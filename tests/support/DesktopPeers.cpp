/*
 * Starts the desktop programs that window tests need as child processes, then runs the test's wx
 * events until each one is in service: trayer until wx finds a tray, openbox until the root window
 * names its check window, and dunst until dunstctl says it is not paused. TrayWatcher plays the
 * StatusNotifierWatcher inside this process, on a connection of its own. Its Start exports the
 * watcher object, counts dbusmenu LayoutUpdated signals and takes the watcher's name;
 * registrations then fill m_items through OnCall. Call sends without blocking and pumps events
 * until the reply arrives, and the other queries are built on it.
 */
#include "tests/support/DesktopPeers.h"

#include <wx/taskbar.h>

#include <gtest/gtest.h>

#include "tests/support/WxTestSupport.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace testutil {

// The pipe is read to its end before the wait, so a program that writes more than a pipe holds is
// not left blocked on a full pipe. Any exit code but 0, or no exit within the bound, gives an
// empty string, and so does a program that could not run, since it ends with 127.
std::string ProgramOutput(const std::vector<std::string>& args) {
    ChildOptions options;
    options.pipeOutput = true;
    options.searchPath = true;
    ChildProcess child(args, options);
    std::string output = child.ReadAll();
    return child.WaitExit() == 0 ? output : std::string();
}

// trayer's output goes to /dev/null, which by ChildOptions also gives it /dev/null as input.
// Whether trayer started is not checked; a failed start shows only as the wait below giving false.
bool TrayArea::Start() {
    ChildOptions options;
    options.searchPath = true;
    options.outputFile = "/dev/null";
    m_trayer = std::make_unique<ChildProcess>(
        std::vector<std::string>{"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
                                 "--height", "32", "--SetDockType", "true", "--transparent", "false"},
        options);
    return RunEventsUntil([] { return wxTaskBarIcon::IsAvailable(); });
}

void TrayArea::Stop() {
    // Closes its input, waits 2 s, sends SIGTERM and waits 2 s more, then kills; the reset runs
    // the destructor, which reaps whatever is left.
    if (m_trayer)
        m_trayer->Stop(2000);
    m_trayer.reset();
}

// If the display cannot be opened, Start gives false but openbox is left running; Stop still ends
// it. The display connection serves only to read the root window property and is closed before
// returning.
bool WindowManager::Start() {
    ChildOptions options;
    options.searchPath = true;
    options.outputFile = "/dev/null";
    m_openbox = std::make_unique<ChildProcess>(std::vector<std::string>{"openbox", "--sm-disable"}, options);
    // A window manager that runs names its check window on the root window.
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const bool running = RunEventsUntil([&] {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // Asks for one XA_WINDOW item from offset 0. A successful read with exactly one item means
        // openbox has set the property. data is freed whenever Xlib set it, also when the count is
        // not 1.
        const bool named = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                              XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
                           count == 1;
        if (data)
            XFree(data);
        return named;
    });
    XCloseDisplay(display);
    return running;
}

void WindowManager::Stop() {
    if (m_openbox)
        m_openbox->Stop(2000);
    m_openbox.reset();
}

// The bus must start first; its folder takes dunst.log. The readiness check relies on dunstctl
// is-paused: while dunst does not answer, ProgramOutput gives an empty string, which holds no
// "false".
bool NotificationService::Start() {
    if (!m_bus.Start())
        return false;
    ChildOptions dunstOptions;
    dunstOptions.searchPath = true;
    dunstOptions.outputFile = m_bus.Folder() / "dunst.log";
    m_dunst = std::make_unique<ChildProcess>(std::vector<std::string>{"dunst"}, dunstOptions);
    return RunEventsUntil([this] { return Control({"is-paused"}).find("false") != std::string::npos; });
}

// Each call starts a new dunstctl process found through PATH; an empty string on any failure.
std::string NotificationService::Control(const std::vector<std::string>& args) const {
    std::vector<std::string> command{"dunstctl"};
    command.insert(command.end(), args.begin(), args.end());
    return ProgramOutput(command);
}

namespace {

// Introspection data for the watcher. Start exports the first and only interface listed here, so
// OnCall and OnProperty must answer the methods and properties it names.
constexpr const char* kWatcherXml = R"xml(<node>
<interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
  <signal name="StatusNotifierHostUnregistered"/>
</interface>
</node>)xml";

}  // namespace

// Stop returns at once when Start never connected.
TrayWatcher::~TrayWatcher() {
    Stop();
}

bool TrayWatcher::Start(const std::string& address, bool host) {
    m_host = host;
    GError* error = nullptr;
    // A connection of its own to address, authenticated as client and registered with the bus, so
    // the watcher has a unique name apart from any other connection of this process.
    m_connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    // error is set on failure, and its message becomes a test failure.
    if (!m_connection) {
        ADD_FAILURE() << "watcher's connection: " << error->message;
        g_error_free(error);
        return false;
    }
    m_info = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    // Static, so the table outlives this call while the object stays registered; only method calls
    // and property reads are served, since set_property is null.
    static const GDBusInterfaceVTable table = {&TrayWatcher::OnCall, &TrayWatcher::OnProperty, nullptr, {}};
    // this is the user data both handlers cast back to a TrayWatcher, so the watcher must stay at
    // this address while the object is registered.
    m_object = g_dbus_connection_register_object(m_connection, "/StatusNotifierWatcher",
                                                 m_info->interfaces[0], &table, this, nullptr, nullptr);
    // Any sender and path; each LayoutUpdated adds one to m_layoutUpdates.
    m_layoutSignal = g_dbus_connection_signal_subscribe(
        m_connection, nullptr, "com.canonical.dbusmenu", "LayoutUpdated", nullptr, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
           gpointer data) { ++static_cast<TrayWatcher*>(data)->m_layoutUpdates; },
        this, nullptr);
    // The bus daemon answers this one; nothing of this process's own is asked.
    GVariant* reply = g_dbus_connection_call_sync(
        m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    // The request carries flag 4, which is "do not queue", so it fails at once when another
    // connection owns the name instead of waiting in line; any result but 1 then makes Start give
    // false.
    if (!reply) {
        ADD_FAILURE() << "watcher's name: " << error->message;
        g_error_free(error);
        return false;
    }
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    return m_object != 0 && result == 1;  // the primary owner
}

// Unexports and unsubscribes before closing. Closing drops the watcher's name from the bus, as
// items see when a panel ends. The ids are zeroed, so a repeated Stop does nothing. Clearing
// m_items forgets the registered items, while m_layoutUpdates and m_host are kept.
void TrayWatcher::Stop() {
    if (!m_connection)
        return;
    if (m_object)
        g_dbus_connection_unregister_object(m_connection, m_object);
    if (m_layoutSignal)
        g_dbus_connection_signal_unsubscribe(m_connection, m_layoutSignal);
    g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
    g_object_unref(m_connection);
    m_connection = nullptr;
    m_object = m_layoutSignal = 0;
    if (m_info)
        g_dbus_node_info_unref(m_info);
    m_info = nullptr;
    m_items.clear();
}

// Only emits the argument-free signal; the property that OnProperty reports follows m_host. Call
// this only after a successful Start, since it uses m_connection.
void TrayWatcher::SetHost(bool host) {
    m_host = host;
    g_dbus_connection_emit_signal(
        m_connection, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
        host ? "StatusNotifierHostRegistered" : "StatusNotifierHostUnregistered", nullptr, nullptr);
}

// Every method gets an empty reply. Only RegisterStatusNotifierItem has an effect: the item is
// recorded and announced. RegisterStatusNotifierHost is accepted and ignored.
void TrayWatcher::OnCall(GDBusConnection* connection, const gchar* sender, const gchar*, const gchar*,
                         const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                         gpointer data) {
    auto* watcher = static_cast<TrayWatcher*>(data);
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
        const gchar* service = nullptr;
        // "&s" borrows the string from parameters, valid while parameters lives.
        g_variant_get(parameters, "(&s)", &service);
        // An object path stands for an item of the caller's.
        const std::string name = service[0] == '/' ? std::string(sender) : std::string(service);
        // Example: a call with "/StatusNotifierItem" from ":1.42" stores ":1.42". A service that
        // registers twice is listed twice.
        watcher->m_items.push_back(name);
        g_dbus_connection_emit_signal(connection, nullptr, "/StatusNotifierWatcher",
                                      "org.kde.StatusNotifierWatcher", "StatusNotifierItemRegistered",
                                      g_variant_new("(s)", name.c_str()), nullptr);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Any property other than the two checked, that is RegisteredStatusNotifierItems, gets the item
// list as a string array; the c_str pointers stay valid until g_variant_new_strv has copied them.
GVariant* TrayWatcher::OnProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                  const gchar* name, GError**, gpointer data) {
    auto* watcher = static_cast<TrayWatcher*>(data);
    if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0)
        return g_variant_new_boolean(watcher->m_host);
    if (g_strcmp0(name, "ProtocolVersion") == 0)
        return g_variant_new_int32(0);
    std::vector<const gchar*> items;
    for (const std::string& item : watcher->m_items)
        items.push_back(item.c_str());
    return g_variant_new_strv(items.data(), static_cast<gssize>(items.size()));
}

// Answer lives on this stack frame, and the method returns only after the callback has set done,
// so the callback never sees it gone.
Variant TrayWatcher::Call(const std::string& service, const std::string& path, const std::string& interface,
                          const std::string& method, GVariant* parameters) {
    struct Answer {
        bool done = false;
        GVariant* reply = nullptr;
        std::string error;
    } answer;
    // The item is served by this process's own event loop: the call must not block it.
    g_dbus_connection_call(
        m_connection, service.c_str(), path.c_str(), interface.c_str(), method.c_str(), parameters, nullptr,
        G_DBUS_CALL_FLAGS_NONE, 30000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* answer = static_cast<Answer*>(data);
            GError* error = nullptr;
            answer->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            if (error) {
                answer->error = error->message;
                g_error_free(error);
            }
            answer->done = true;
        },
        &answer);
    // The call's own time-out ends the wait at the latest.
    while (!answer.done)
        RunEventsUntil([&] { return answer.done; });
    if (!answer.reply)
        ADD_FAILURE() << method << " on " << service << path << ": " << answer.error;
    // The returned Variant owns the reply, or holds null after a failure, and unrefs it.
    return Variant(answer.reply, &g_variant_unref);
}

// Properties.Get replies with "(v)". The boxed content is taken out, so callers get the value
// itself, for example the Menu object path.
Variant TrayWatcher::Property(const std::string& service, const std::string& path,
                              const std::string& interface, const std::string& name) {
    Variant reply = Call(service, path, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", interface.c_str(), name.c_str()));
    if (!reply)
        return Variant(nullptr, &g_variant_unref);
    GVariant* value = nullptr;
    // "(v)" gives a new reference to the content, owned by the result; reply is freed on return.
    g_variant_get(reply.get(), "(v)", &value);
    return Variant(value, &g_variant_unref);
}

// Clicks at position 0,0. The reply is dropped, and a failure shows only as the test failure that
// Call records.
void TrayWatcher::Activate(const std::string& service) {
    Call(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
         g_variant_new("(ii)", 0, 0));
}

// Reads the Menu path, then calls GetLayout from the root (parent 0) with depth -1 and no property
// filter. In the reply, child 1 is the root item and its child 2 holds the children. Each child is
// a variant whose properties sit at index 1. Example: a disabled "Quit" gives "Quit (off)", and a
// separator gives "-".
std::vector<std::string> TrayWatcher::MenuOf(const std::string& service) {
    std::vector<std::string> items;
    Variant path = Property(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Menu");
    if (!path)
        return items;
    Variant layout = Call(service, g_variant_get_string(path.get(), nullptr), "com.canonical.dbusmenu",
                          "GetLayout", g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    if (!layout)
        return items;
    GVariant* root = g_variant_get_child_value(layout.get(), 1);
    GVariant* children = g_variant_get_child_value(root, 2);
    // Only the root's direct children are listed; submenus are not entered. A missing label counts
    // as "" and a missing enabled as true.
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        GVariant* properties = g_variant_get_child_value(child, 1);
        const gchar* type = nullptr;
        const gchar* label = "";
        gboolean enabled = TRUE;
        g_variant_lookup(properties, "type", "&s", &type);
        g_variant_lookup(properties, "label", "&s", &label);
        g_variant_lookup(properties, "enabled", "b", &enabled);
        items.push_back(g_strcmp0(type, "separator") == 0 ? "-"
                                                          : std::string(label) + (enabled ? "" : " (off)"));
        // Each get_child_value and get_variant returned a new reference, so each is released here.
        g_variant_unref(properties);
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    return items;
}

// Sends the dbusmenu event "clicked" for the item's id, with int 0 as data and timestamp 0;
// nothing is sent when the Menu property cannot be read.
void TrayWatcher::Click(const std::string& service, int item) {
    Variant path = Property(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Menu");
    if (path)
        Call(service, g_variant_get_string(path.get(), nullptr), "com.canonical.dbusmenu", "Event",
             g_variant_new("(isvu)", item, "clicked", g_variant_new_int32(0), 0u));
}

// ToolTip is made of icon name, icon pixmaps, title and text; the first two are skipped with null
// pointers. Title and text are borrowed from tip and copied into the pair before tip is freed;
// without a tooltip both are empty.
std::pair<std::string, std::string> TrayWatcher::ToolTipOf(const std::string& service) {
    Variant tip = Property(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "ToolTip");
    const gchar* title = "";
    const gchar* text = "";
    if (tip)
        g_variant_get(tip.get(), "(&sa(iiay)&s&s)", nullptr, nullptr, &title, &text);
    return {title, text};
}

// Asks the bus daemon through the same non-blocking Call; false also when the call failed.
bool TrayWatcher::HasOwner(const std::string& name) {
    Variant reply = Call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "NameHasOwner", g_variant_new("(s)", name.c_str()));
    gboolean owned = FALSE;
    if (reply)
        g_variant_get(reply.get(), "(b)", &owned);
    return owned;
}

}  // namespace testutil
