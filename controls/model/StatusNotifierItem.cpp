/*
 * Puts a tray icon and its one-level menu on the D-Bus session bus through GIO, using the
 * StatusNotifierItem and dbusmenu interfaces. Start opens a watching connection that follows the
 * watcher's name and its host signals. Once a watcher runs and SetWanted(true) has been called,
 * Register opens a second connection, exports the item and menu objects on it and registers them
 * with the watcher; dropping that connection removes the icon. Every callback shares one State,
 * which holds the pixmaps, tooltip, menu snapshot and revision. The caller's handlers supply menu
 * entries and receive activation, menu choices and state changes.
 */
#include "controls/model/StatusNotifierItem.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>

#include "core/base/FailureLog.h"

namespace controls {

namespace {

// These are the fixed names and object paths the watcher, the item and the menu use on the bus.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kMenuPath = "/MenuBar";

// The object registrations look up both interface descriptions from this XML by name, so a method
// or property the handlers answer must also be listed here.
constexpr const char* kIntrospection = R"xml(<node>
<interface name="org.kde.StatusNotifierItem">
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewTitle"/><signal name="NewIcon"/><signal name="NewAttentionIcon"/><signal name="NewOverlayIcon"/>
  <signal name="NewToolTip"/><signal name="NewStatus"><arg name="status" type="s"/></signal>
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconThemePath" type="s" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionMovieName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
</interface>
<interface name="com.canonical.dbusmenu">
  <method name="GetLayout">
    <arg name="parentId" type="i" direction="in"/><arg name="recursionDepth" type="i" direction="in"/>
    <arg name="propertyNames" type="as" direction="in"/>
    <arg name="revision" type="u" direction="out"/><arg name="layout" type="(ia{sv}av)" direction="out"/>
  </method>
  <method name="GetGroupProperties">
    <arg name="ids" type="ai" direction="in"/><arg name="propertyNames" type="as" direction="in"/>
    <arg name="properties" type="a(ia{sv})" direction="out"/>
  </method>
  <method name="GetProperty">
    <arg name="id" type="i" direction="in"/><arg name="name" type="s" direction="in"/>
    <arg name="value" type="v" direction="out"/>
  </method>
  <method name="Event">
    <arg name="id" type="i" direction="in"/><arg name="eventId" type="s" direction="in"/>
    <arg name="data" type="v" direction="in"/><arg name="timestamp" type="u" direction="in"/>
  </method>
  <method name="EventGroup">
    <arg name="events" type="a(isvu)" direction="in"/><arg name="idErrors" type="ai" direction="out"/>
  </method>
  <method name="AboutToShow">
    <arg name="id" type="i" direction="in"/><arg name="needUpdate" type="b" direction="out"/>
  </method>
  <method name="AboutToShowGroup">
    <arg name="ids" type="ai" direction="in"/><arg name="updatesNeeded" type="ai" direction="out"/>
    <arg name="idErrors" type="ai" direction="out"/>
  </method>
  <signal name="ItemsPropertiesUpdated">
    <arg name="updatedProps" type="a(ia{sv})"/><arg name="removedProps" type="a(ias)"/>
  </signal>
  <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
  <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
</interface>
</node>)xml";

// The session bus's address; "" when there is none. The bus is never started on demand.
std::string SessionBusAddress() {
    // A non-empty DBUS_SESSION_BUS_ADDRESS always wins over the runtime-directory socket.
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return address;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        // For example, XDG_RUNTIME_DIR "/x" gives "unix:path=/x/bus", but only when that path
        // exists and is a socket.
        const std::string socket = std::string(runtime) + "/bus";
        struct stat info {};
        if (::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
            return "unix:path=" + socket;
    }
    return {};
}

// Every async callback checks this before it touches its State. Cancellation comes from ~State or
// DropItem, and after those the State may no longer be usable.
bool Cancelled(const GError* error) {
    return error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

// Only the tooltip body passes through this, because it is sent as markup. The title is sent as it
// is.
std::string Escaped(const std::string& text) {
    gchar* escaped = g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size()));
    std::string result = escaped;
    g_free(escaped);
    return result;
}

}  // namespace

// Holds everything the GIO callbacks share. Its address is passed as their user data, so it must
// stay alive until those callbacks are cancelled or unsubscribed, which the destructor does.
struct StatusNotifierItem::State {
    std::string id;
    Handlers handlers;
    std::string address;
    GDBusNodeInfo* introspection = nullptr;
    GCancellable* cancel = nullptr;

    // The connection that watches for the watcher and its host.
    GDBusConnection* bus = nullptr;
    // The id of the name watch on the watcher, 0 until the bus connects.
    guint watch = 0;
    // Subscription ids for the watcher's host-registered and host-unregistered signals, in that
    // order.
    guint hostSignals[2] = {0, 0};
    std::string watcherOwner;  // "" while no watcher runs
    bool hostRegistered = false;
    bool hostKnown = false;  // the watcher answered whether a host runs

    // The item's own connection: it lives while the item is registered (or being registered), and
    // closing it takes the item off every notification area.
    bool wanted = false;
    GDBusConnection* item = nullptr;
    // Non-null from Register until a connect failure or DropItem. Together with item it marks a
    // registration in progress, and DropItem cancels it to abort pending connect and register
    // calls.
    GCancellable* itemCancel = nullptr;
    // Registration ids of the exported item and menu objects on the item connection, 0 when they
    // are not registered.
    guint itemObject = 0;
    guint menuObject = 0;
    // True only after the watcher has accepted RegisterStatusNotifierItem. It gates Emit and
    // MenuChanged.
    bool registered = false;

    std::vector<TrayPixmap> pixmaps;
    std::string tipTitle;
    std::string tipText;
    // The menu as last handed to the desktop. Menu ids 1..size index into it, so it is replaced
    // only where a new layout is also given out.
    std::vector<TrayMenuEntry> exportedMenu;
    // Starts at 1 and rises by one with each changed menu; LayoutUpdated and GetLayout carry it.
    guint32 revision = 1;

    // The item goes first so its own connection and calls are cancelled. Cancelling pending calls
    // makes their callbacks return early, unwatching stops name callbacks, and unsubscribing stops
    // the host signals before the bus is closed.
    ~State() {
        DropItem();
        if (cancel) {
            g_cancellable_cancel(cancel);
            g_object_unref(cancel);
        }
        if (watch)
            g_bus_unwatch_name(watch);
        if (bus) {
            for (guint signal : hostSignals)
                if (signal)
                    g_dbus_connection_signal_unsubscribe(bus, signal);
            g_dbus_connection_close(bus, nullptr, nullptr, nullptr);
            g_object_unref(bus);
        }
        if (introspection)
            g_dbus_node_info_unref(introspection);
    }

    void Changed() {
        if (handlers.stateChanged)
            handlers.stateChanged();
    }

    // This can be called when nothing is connected; it then only clears registered. Objects are
    // unregistered before their connection is closed and released. Afterwards Register can start
    // again.
    void DropItem() {
        registered = false;
        if (itemCancel) {
            g_cancellable_cancel(itemCancel);
            g_object_unref(itemCancel);
            itemCancel = nullptr;
        }
        if (item) {
            if (itemObject)
                g_dbus_connection_unregister_object(item, itemObject);
            if (menuObject)
                g_dbus_connection_unregister_object(item, menuObject);
            itemObject = menuObject = 0;
            g_dbus_connection_close(item, nullptr, nullptr, nullptr);
            g_object_unref(item);
            item = nullptr;
        }
    }

    void Register() {
        // It skips the call when a connection exists or is being made, when no watcher runs, or
        // when the item is not wanted. OnWatcherAppeared and SetWanted both call it, so either
        // order of the two events leads to one attempt.
        if (item || itemCancel || watcherOwner.empty() || !wanted)
            return;
        itemCancel = g_cancellable_new();
        // A separate connection is used so that closing it alone takes the item off the bus
        // without disturbing the watch.
        g_dbus_connection_new_for_address(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, itemCancel, &State::OnItemConnected, this);
    }

    void Emit(const char* path, const char* interface, const char* signal, GVariant* parameters) {
        // Signals before registration are dropped. Sinking and releasing the parameters frees a
        // floating variant that emit_signal would otherwise have consumed.
        if (!item || !registered) {
            if (parameters)
                g_variant_unref(g_variant_ref_sink(parameters));
            return;
        }
        // A null destination broadcasts the signal to every listener.
        g_dbus_connection_emit_signal(item, nullptr, path, interface, signal, parameters, nullptr);
    }

    std::vector<TrayMenuEntry> Menu() const {
        return handlers.menu ? handlers.menu() : std::vector<TrayMenuEntry>();
    }

    // Tells the desktop when the menu differs from the one it was given.
    bool RefreshMenu() {
        // This reads a fresh menu from the handlers and compares it with the snapshot. When
        // nothing changed it emits nothing and returns false, which AboutToShow passes on as "no
        // update needed".
        std::vector<TrayMenuEntry> menu = Menu();
        if (menu == exportedMenu)
            return false;
        exportedMenu = std::move(menu);
        // For example, revision 1 becomes 2, and LayoutUpdated names parent 0 so the whole tree is
        // re-read.
        ++revision;
        Emit(kMenuPath, kMenuInterface, "LayoutUpdated", g_variant_new("(ui)", revision, 0));
        return true;
    }

    // Each pixmap becomes (width, height, ARGB bytes), in the order SetIcon gave them. An empty
    // list gives an empty array.
    GVariant* Pixmaps() const {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
        for (const TrayPixmap& pixmap : pixmaps)
            g_variant_builder_add_value(
                &builder, g_variant_new("(ii@ay)", pixmap.width, pixmap.height,
                                        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixmap.argb.data(),
                                                                  pixmap.argb.size(), 1)));
        return g_variant_builder_end(&builder);
    }

    // The menu item's properties; ids are 1 + the entry's index, 0 is the root.
    static GVariant* ItemProperties(const TrayMenuEntry& entry) {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
        // A separator carries only its type and visibility, so GetProperty for its label or
        // enabled state fails.
        if (entry.separator) {
            g_variant_builder_add(&builder, "{sv}", "type", g_variant_new_string("separator"));
        } else {
            g_variant_builder_add(&builder, "{sv}", "label",
                                  g_variant_new_string(MenuLabel(entry.label).c_str()));
            g_variant_builder_add(&builder, "{sv}", "enabled", g_variant_new_boolean(entry.enabled));
        }
        g_variant_builder_add(&builder, "{sv}", "visible", g_variant_new_boolean(TRUE));
        return g_variant_builder_end(&builder);
    }

    // Marks the root (id 0) as having a submenu, which is where the entries appear.
    static GVariant* RootProperties() {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&builder, "{sv}", "children-display", g_variant_new_string("submenu"));
        return g_variant_builder_end(&builder);
    }

    // Precondition: parent is 0 or passes KnownItem. For the root, the children are the snapshot
    // entries with ids 1..n, each with no children; three entries give ids 1, 2, 3. A non-root id
    // returns just that item with an empty child list, so the menu is one level deep.
    GVariant* Layout(int parent) const {
        GVariantBuilder children;
        g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
        if (parent == 0) {
            for (size_t i = 0; i < exportedMenu.size(); ++i) {
                GVariantBuilder none;
                g_variant_builder_init(&none, G_VARIANT_TYPE("av"));
                g_variant_builder_add(
                    &children, "v",
                    g_variant_new("(i@a{sv}@av)", static_cast<int>(i + 1), ItemProperties(exportedMenu[i]),
                                  g_variant_builder_end(&none)));
            }
            return g_variant_new("(u(i@a{sv}@av))", revision, 0, RootProperties(),
                                 g_variant_builder_end(&children));
        }
        const TrayMenuEntry& entry = exportedMenu[static_cast<size_t>(parent - 1)];
        return g_variant_new("(u(i@a{sv}@av))", revision, parent, ItemProperties(entry),
                             g_variant_builder_end(&children));
    }

    // Accepts 0 (the root) through the snapshot's size; with three entries, ids 0 to 3 pass.
    bool KnownItem(int id) const { return id >= 0 && static_cast<size_t>(id) <= exportedMenu.size(); }

    // A click on an item: the command of the menu as it is now, when still enabled.
    void Clicked(int id) {
        // Ids below 1 or past the current menu's end are ignored. Separators, disabled entries and
        // a missing choose handler also do nothing.
        const std::vector<TrayMenuEntry> menu = Menu();
        if (id < 1 || static_cast<size_t>(id) > menu.size())
            return;
        const TrayMenuEntry& entry = menu[static_cast<size_t>(id - 1)];
        if (!entry.separator && entry.enabled && handlers.choose)
            handlers.choose(entry.command);
    }

    // If the connection fails, it logs and leaves bus null; nothing else starts, and the item
    // never appears.
    static void OnBusConnected(GObject*, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        GDBusConnection* connection = g_dbus_connection_new_for_address_finish(result, &error);
        if (Cancelled(error)) {
            g_error_free(error);
            return;
        }
        auto* state = static_cast<State*>(data);
        if (!connection) {
            base::LogFailure("tray", "connect to the session bus", error ? error->message : "unknown error");
            g_clear_error(&error);
            return;
        }
        state->bus = connection;
        // Both watcher host signals go to OnHostSignal, which tells them apart by the signal name.
        state->hostSignals[0] = g_dbus_connection_signal_subscribe(
            connection, nullptr, kWatcherName, "StatusNotifierHostRegistered", kWatcherPath, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, &State::OnHostSignal, state, nullptr);
        state->hostSignals[1] = g_dbus_connection_signal_subscribe(
            connection, nullptr, kWatcherName, "StatusNotifierHostUnregistered", kWatcherPath, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, &State::OnHostSignal, state, nullptr);
        // The name watch reports the watcher's current owner or absence, and then each later
        // change, through the two callbacks.
        state->watch = g_bus_watch_name_on_connection(connection, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                      &State::OnWatcherAppeared, &State::OnWatcherVanished,
                                                      state, nullptr);
    }

    // A new watcher may have different hosts, so host knowledge is reset before it is asked again
    // and before an item registration is attempted.
    static void OnWatcherAppeared(GDBusConnection* connection, const gchar*, const gchar* owner,
                                  gpointer data) {
        auto* state = static_cast<State*>(data);
        state->watcherOwner = owner;
        state->hostRegistered = false;
        state->hostKnown = false;
        state->ReadHostRegistered(connection);
        state->Register();
        state->Changed();
    }

    static void OnWatcherVanished(GDBusConnection*, const gchar*, gpointer data) {
        auto* state = static_cast<State*>(data);
        // This is taken before clearing, so Changed fires only when a watcher or an item (or one
        // in progress) actually went away.
        const bool was = !state->watcherOwner.empty() || state->item || state->itemCancel;
        state->watcherOwner.clear();
        state->hostRegistered = false;
        state->DropItem();
        if (was)
            state->Changed();
    }

    // The query runs on the watching connection under the State-wide cancellable, so the
    // destructor aborts it.
    void ReadHostRegistered(GDBusConnection* connection) {
        g_dbus_connection_call(connection, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties",
                               "Get", g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"),
                               G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, cancel, &State::OnHostRead,
                               this);
    }

    static void OnHostRead(GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (Cancelled(error)) {
            g_error_free(error);
            return;
        }
        auto* state = static_cast<State*>(data);
        // A watcher that does not tell is taken to have a host.
        bool host = true;
        if (reply) {
            GVariant* value = nullptr;
            g_variant_get(reply, "(v)", &value);
            if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
                host = g_variant_get_boolean(value);
            g_variant_unref(value);
            g_variant_unref(reply);
        }
        g_clear_error(&error);
        // The answer is ignored if the watcher vanished in the meantime, or if it only repeats a
        // host state that is already known.
        if (state->watcherOwner.empty() || (state->hostKnown && host == state->hostRegistered))
            return;
        state->hostKnown = true;
        state->hostRegistered = host;
        state->Changed();
    }

    static void OnHostSignal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                             const gchar* signal, GVariant*, gpointer data) {
        auto* state = static_cast<State*>(data);
        // Only signals from the current watcher's owner count, and that owner must be the same
        // unique name the name watch reported.
        if (state->watcherOwner.empty() || state->watcherOwner != sender)
            return;
        // Any signal other than HostRegistered, that is HostUnregistered, means no host.
        const bool host = g_strcmp0(signal, "StatusNotifierHostRegistered") == 0;
        if (state->hostKnown && host == state->hostRegistered)
            return;
        state->hostKnown = true;
        state->hostRegistered = host;
        state->Changed();
    }

    static void OnItemConnected(GObject*, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        GDBusConnection* connection = g_dbus_connection_new_for_address_finish(result, &error);
        if (Cancelled(error)) {
            g_error_free(error);
            return;
        }
        auto* state = static_cast<State*>(data);
        // Clearing itemCancel lets a later Register try again. Changed lets observers see that
        // IsSettling has ended.
        if (!connection) {
            base::LogFailure("tray", "connect the notification icon to the session bus",
                             error ? error->message : "unknown error");
            g_clear_error(&error);
            g_clear_object(&state->itemCancel);
            state->Changed();
            return;
        }
        state->item = connection;
        static const GDBusInterfaceVTable itemTable = {
            &State::OnItemCall, &State::OnItemProperty, nullptr, {}};
        static const GDBusInterfaceVTable menuTable = {
            &State::OnMenuCall, &State::OnMenuProperty, nullptr, {}};
        state->itemObject = g_dbus_connection_register_object(
            connection, kItemPath, g_dbus_node_info_lookup_interface(state->introspection, kItemInterface),
            &itemTable, state, nullptr, &error);
        // The menu object is registered only if the item object was. If either one fails, the
        // whole item connection is dropped.
        if (state->itemObject)
            state->menuObject = g_dbus_connection_register_object(
                connection, kMenuPath,
                g_dbus_node_info_lookup_interface(state->introspection, kMenuInterface), &menuTable, state,
                nullptr, &error);
        if (!state->itemObject || !state->menuObject) {
            base::LogFailure("tray", "offer the notification icon on the session bus",
                             error ? error->message : "unknown error");
            g_clear_error(&error);
            state->DropItem();
            state->Changed();
            return;
        }
        // The snapshot is taken here so that menu ids are valid before the watcher or host can ask
        // for the layout.
        state->exportedMenu = state->Menu();
        // The connection's unique name tells the watcher where to find the item object. The call
        // uses itemCancel, so DropItem aborts it.
        g_dbus_connection_call(connection, kWatcherName, kWatcherPath, kWatcherName,
                               "RegisterStatusNotifierItem",
                               g_variant_new("(s)", g_dbus_connection_get_unique_name(connection)), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, -1, state->itemCancel, &State::OnRegistered, state);
    }

    static void OnRegistered(GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (Cancelled(error)) {
            g_error_free(error);
            return;
        }
        auto* state = static_cast<State*>(data);
        // A refused registration drops the connection, so Register can try again on the next
        // watcher appearance or SetWanted(true).
        if (!reply) {
            base::LogFailure("tray", "register the notification icon with the notification area",
                             error ? error->message : "unknown error");
            g_clear_error(&error);
            state->DropItem();
            state->Changed();
            return;
        }
        g_variant_unref(reply);
        state->registered = true;
        state->Changed();
    }

    static void OnItemCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                           GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
        auto* state = static_cast<State*>(data);
        // The reply goes out before any handler runs, so slow or re-entrant handler code does not
        // delay it.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        // The desktop shows the exported menu itself; the other buttons and the wheel do nothing.
        if (g_strcmp0(method, "Activate") == 0 && state->handlers.activate)
            state->handlers.activate();
    }

    static GVariant* OnItemProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                    const gchar* property, GError** error, gpointer data) {
        auto* state = static_cast<State*>(data);
        const std::string name = property;
        if (name == "Category")
            return g_variant_new_string("ApplicationStatus");
        if (name == "Id")
            return g_variant_new_string(state->id.c_str());
        // The title falls back to the id when no tooltip title is set.
        if (name == "Title")
            return g_variant_new_string(state->tipTitle.empty() ? state->id.c_str()
                                                                : state->tipTitle.c_str());
        if (name == "Status")
            return g_variant_new_string("Active");
        if (name == "WindowId")
            return g_variant_new_int32(0);
        // The icon is given only as pixmaps; every icon name and theme path below is empty.
        if (name == "IconPixmap")
            return state->Pixmaps();
        if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap")
            return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
        if (name == "IconThemePath" || name == "IconName" || name == "OverlayIconName" ||
            name == "AttentionIconName" || name == "AttentionMovieName")
            return g_variant_new_string("");
        // The tooltip is (icon name, icon pixmaps, title, markup body), with no tooltip icon.
        if (name == "ToolTip")
            return g_variant_new("(s@a(iiay)ss)", "",
                                 g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                                 state->tipTitle.c_str(), Escaped(state->tipText).c_str());
        if (name == "ItemIsMenu")
            return g_variant_new_boolean(FALSE);
        if (name == "Menu")
            return g_variant_new_object_path(kMenuPath);
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
        return nullptr;
    }

    static void OnMenuCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* state = static_cast<State*>(data);
        const std::string name = method;
        // The depth and requested property names are ignored: every call returns the full
        // one-level tree with all properties.
        if (name == "GetLayout") {
            gint32 parent = 0, depth = 0;
            GVariant* properties = nullptr;
            g_variant_get(parameters, "(ii@as)", &parent, &depth, &properties);
            g_variant_unref(properties);
            // The snapshot is refreshed before the id is checked, so the ids given out match the
            // layout returned. Unlike RefreshMenu, this neither bumps the revision nor emits a
            // signal.
            state->exportedMenu = state->Menu();
            if (!state->KnownItem(parent)) {
                g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                      "no menu item %d", parent);
                return;
            }
            g_dbus_method_invocation_return_value(invocation, state->Layout(parent));
        } else if (name == "GetGroupProperties") {
            GVariant* ids = nullptr;
            GVariant* properties = nullptr;
            g_variant_get(parameters, "(@ai@as)", &ids, &properties);
            g_variant_unref(properties);
            GVariantBuilder builder;
            g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ia{sv})"));
            gsize count = 0;
            const gint32* wanted =
                static_cast<const gint32*>(g_variant_get_fixed_array(ids, &count, sizeof(gint32)));
            // Ids outside the snapshot are left out of the reply without an error. This uses the
            // last snapshot, with no refresh.
            for (gsize i = 0; i < count; ++i) {
                if (wanted[i] == 0)
                    g_variant_builder_add(&builder, "(i@a{sv})", 0, RootProperties());
                else if (state->KnownItem(wanted[i]))
                    g_variant_builder_add(
                        &builder, "(i@a{sv})", wanted[i],
                        ItemProperties(state->exportedMenu[static_cast<size_t>(wanted[i] - 1)]));
            }
            g_variant_unref(ids);
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&builder)));
        } else if (name == "GetProperty") {
            gint32 id = 0;
            const gchar* property = nullptr;
            g_variant_get(parameters, "(i&s)", &id, &property);
            GVariant* value = nullptr;
            // The property is looked up in the item's full property set. An unknown id or an
            // absent property, such as "label" on a separator, gets an invalid-arguments error.
            if (id == 0 || state->KnownItem(id)) {
                GVariant* all = id == 0 ? RootProperties()
                                        : ItemProperties(state->exportedMenu[static_cast<size_t>(id - 1)]);
                g_variant_ref_sink(all);
                value = g_variant_lookup_value(all, property, nullptr);
                g_variant_unref(all);
            }
            if (!value) {
                g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                      "no property %s of menu item %d", property, id);
                return;
            }
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(@v)", g_variant_new_variant(value)));
            g_variant_unref(value);
        } else if (name == "Event") {
            gint32 id = 0;
            const gchar* event = nullptr;
            GVariant* eventData = nullptr;
            guint32 timestamp = 0;
            g_variant_get(parameters, "(i&s@vu)", &id, &event, &eventData, &timestamp);
            // The event name is compared before eventData is released, since event borrows from
            // parameters, not from eventData.
            const bool clicked = g_strcmp0(event, "clicked") == 0;
            g_variant_unref(eventData);
            // The reply goes out first, then the click runs, so the handler's work does not delay
            // the desktop. Only "clicked" events act.
            g_dbus_method_invocation_return_value(invocation, nullptr);
            if (clicked)
                state->Clicked(id);
        } else if (name == "EventGroup") {
            GVariantIter* events = nullptr;
            g_variant_get(parameters, "(a(isvu))", &events);
            std::vector<int> clicked;
            gint32 id = 0;
            const gchar* event = nullptr;
            GVariant* eventData = nullptr;
            guint32 timestamp = 0;
            // Clicks are only collected inside the loop and handled after the reply, in the order
            // they arrived. The reply always reports no id errors.
            while (g_variant_iter_next(events, "(i&svu)", &id, &event, &eventData, &timestamp)) {
                if (g_strcmp0(event, "clicked") == 0)
                    clicked.push_back(id);
                g_variant_unref(eventData);
            }
            g_variant_iter_free(events);
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
            for (int item : clicked)
                state->Clicked(item);
        } else if (name == "AboutToShow") {
            // needUpdate is true exactly when the menu changed, and in that case LayoutUpdated has
            // already been emitted.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", state->RefreshMenu()));
        } else if (name == "AboutToShowGroup") {
            // Any change is announced through LayoutUpdated, and the reply lists no updates or
            // errors.
            state->RefreshMenu();
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                          g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
        } else {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                                  "no method %s", method);
        }
    }

    static GVariant* OnMenuProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                    const gchar* property, GError** error, gpointer) {
        const std::string name = property;
        // These fixed values do not depend on the State, which is why the user data is unused.
        if (name == "Version")
            return g_variant_new_uint32(3);
        if (name == "TextDirection")
            return g_variant_new_string("ltr");
        if (name == "Status")
            return g_variant_new_string("normal");
        if (name == "IconThemePath")
            return g_variant_new_strv(nullptr, 0);
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
        return nullptr;
    }
};

// Only the id and handlers are stored; nothing touches the bus until Start.
StatusNotifierItem::StatusNotifierItem(std::string id, Handlers handlers)
    : m_state(std::make_unique<State>()) {
    m_state->id = std::move(id);
    m_state->handlers = std::move(handlers);
}

StatusNotifierItem::~StatusNotifierItem() = default;

bool StatusNotifierItem::Start() {
    // A second call returns the first call's outcome without retrying. The address is non-empty
    // only if that call got as far as connecting.
    if (m_state->cancel)
        return !m_state->address.empty();
    m_state->cancel = g_cancellable_new();
    m_state->address = SessionBusAddress();
    if (m_state->address.empty())
        return false;
    GError* error = nullptr;
    m_state->introspection = g_dbus_node_info_new_for_xml(kIntrospection, &error);
    if (!m_state->introspection) {
        base::LogFailure("tray", "describe the notification icon's bus interfaces", error->message);
        g_error_free(error);
        m_state->address.clear();
        return false;
    }
    // This is asynchronous, so true means the attempt began, not that the bus is connected.
    // Failures are logged in OnBusConnected.
    g_dbus_connection_new_for_address(
        m_state->address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, m_state->cancel, &State::OnBusConnected, m_state.get());
    return true;
}

void StatusNotifierItem::SetWanted(bool wanted) {
    if (wanted == m_state->wanted)
        return;
    m_state->wanted = wanted;
    // Turning the item on never sets registered right away, because registration is asynchronous;
    // OnRegistered reports that later. Turning it off reports a change only if it was registered.
    const bool was = m_state->registered;
    if (wanted)
        m_state->Register();
    else
        m_state->DropItem();
    if (was != m_state->registered)
        m_state->Changed();
}

void StatusNotifierItem::SetIcon(std::vector<TrayPixmap> pixmaps) {
    m_state->pixmaps = std::move(pixmaps);
    // NewIcon is sent even when the pixmaps are unchanged. Before registration nothing is sent,
    // and the stored pixmaps are served once the host asks.
    m_state->Emit(kItemPath, kItemInterface, "NewIcon", nullptr);
}

void StatusNotifierItem::SetToolTip(const std::string& title, const std::string& text) {
    if (title == m_state->tipTitle && text == m_state->tipText)
        return;
    m_state->tipTitle = title;
    m_state->tipText = text;
    // Both signals are needed because Title falls back to the id when no tooltip title is set.
    m_state->Emit(kItemPath, kItemInterface, "NewToolTip", nullptr);
    m_state->Emit(kItemPath, kItemInterface, "NewTitle", nullptr);
}

void StatusNotifierItem::MenuChanged() {
    // Before registration nothing is sent; OnItemConnected snapshots the menu at that point
    // instead.
    if (m_state->registered)
        m_state->RefreshMenu();
}

bool StatusNotifierItem::WatcherPresent() const {
    return !m_state->watcherOwner.empty();
}

bool StatusNotifierItem::IsSettling() const {
    if (m_state->watcherOwner.empty() || !m_state->wanted)
        return false;
    // Settling means the host answer is still missing, or a connection or registration is in
    // flight (itemCancel is set but the watcher has not yet accepted).
    return !m_state->hostKnown || (m_state->itemCancel && !m_state->registered);
}

bool StatusNotifierItem::IsShown() const {
    // Shown requires all three: accepted by the watcher, a host reported present, and the watcher
    // still running.
    return m_state->registered && m_state->hostRegistered && !m_state->watcherOwner.empty();
}

// Converts '&' mnemonics to dbusmenu underscores: "&&" becomes "&", a single '&' becomes '_', and
// a literal '_' is doubled. For example, "Save && E&xit_now" becomes "Save & E_xit__now", and a
// trailing lone '&' becomes '_'.
std::string StatusNotifierItem::MenuLabel(const std::string& label) {
    std::string result;
    for (size_t i = 0; i < label.size(); ++i) {
        const char c = label[i];
        if (c == '&') {
            if (i + 1 < label.size() && label[i + 1] == '&') {
                result += '&';
                ++i;
            } else {
                result += '_';
            }
        } else if (c == '_') {
            result += "__";
        } else {
            result += c;
        }
    }
    return result;
}

}  // namespace controls
