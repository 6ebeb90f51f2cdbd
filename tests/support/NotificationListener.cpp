/*
 * Serves org.freedesktop.Notifications on a private bus from a thread of its own while the test
 * thread waits on what arrives. Start launches the bus, makes a Service and blocks until its
 * thread has connected, registered the object and asked for the name, or failed. The service
 * thread records each notification under the shared mutex and signals the condition variable,
 * which WaitFor waits on; Received copies the list and Click emits a signal over the same
 * connection. Destruction quits the service loop and joins its thread before the bus is stopped.
 */
#include "tests/support/NotificationListener.h"

#include <gio/gio.h>

#include <chrono>

#include "tests/support/Waits.h"

namespace testutil {

namespace {

const char* const kIntrospection =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
    "<arg type='u' direction='out'/></method>"
    "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
    "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>"
    "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
    "<signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>"
    "<signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>"
    "</interface></node>";
const char* const kPath = "/org/freedesktop/Notifications";
const char* const kInterface = "org.freedesktop.Notifications";

}  // namespace

// Everything the service thread shares with the test thread; received, nextId, ready and error are
// read and written only under mutex.
struct NotificationListener::Service {
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    GDBusConnection* bus = nullptr;
    std::thread thread;
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool ready = false;
    std::string error;
    std::vector<Notification> received;
    uint32_t nextId = 1;

    // The loop is quit and the thread joined before the loop and context are released, since Run
    // still uses them until it returns.
    ~Service() {
        g_main_loop_quit(loop);
        if (thread.joinable())
            thread.join();
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }

    void Run(const std::string& address) {
        // Making the private context the thread default ties the connection and its method calls
        // to this thread's loop rather than to the global one.
        g_main_context_push_thread_default(context);
        GError* failure = nullptr;
        // The address is a bus daemon's, so the connection authenticates as a client and registers
        // on the bus before it returns.
        bus = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &failure);
        GDBusNodeInfo* node = bus ? g_dbus_node_info_new_for_xml(kIntrospection, &failure) : nullptr;
        static const GDBusInterfaceVTable vtable = {&Service::OnCall, nullptr, nullptr, {}};
        // register_object returns 0 on failure and then sets failure; a failure at any earlier
        // step leaves node or bus null, skipping the rest.
        if (node && g_dbus_connection_register_object(bus, kPath, node->interfaces[0], &vtable, this, nullptr,
                                                      &failure) != 0) {
            GVariant* owned = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", kInterface, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000,
                nullptr, &failure);
            if (owned)
                g_variant_unref(owned);
        }
        if (node)
            g_dbus_node_info_unref(node);
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (failure) {
                error = failure->message;
                g_error_free(failure);
            }
            ready = true;
        }
        changed.notify_all();
        // On failure no loop runs and the thread goes straight to cleanup.
        if (error.empty())
            g_main_loop_run(loop);
        if (bus) {
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        g_main_context_pop_thread_default(context);
    }

    static void OnCall(GDBusConnection* connection, const gchar*, const gchar*, const gchar*,
                       const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                       gpointer data) {
        auto& service = *static_cast<Service*>(data);
        if (g_strcmp0(method, "Notify") == 0) {
            const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
            guint32 replaces = 0;
            GVariantIter* actions = nullptr;
            GVariant* hints = nullptr;
            gint32 timeout = 0;
            // The &s strings point into parameters and are copied into the Notification; the as
            // iterator and the @a{sv} hints are owned here and released below.
            g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body,
                          &actions, &hints, &timeout);
            Notification notification;
            notification.app = app;
            notification.summary = summary;
            notification.body = body;
            const gchar* action = nullptr;
            while (g_variant_iter_next(actions, "&s", &action))
                notification.actions.push_back(action);
            g_variant_iter_free(actions);
            g_variant_unref(hints);
            {
                std::lock_guard<std::mutex> lock(service.mutex);
                // A nonzero replaces id is reused without removing the earlier entry; otherwise
                // ids count up from 1. Two new notifications get 1 and 2, and a later one
                // replacing 1 adds a third entry with id 1.
                notification.id = replaces != 0 ? replaces : service.nextId++;
                service.received.push_back(notification);
            }
            service.changed.notify_all();
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", notification.id));
        } else if (g_strcmp0(method, "CloseNotification") == 0) {
            guint32 id = 0;
            g_variant_get(parameters, "(u)", &id);
            {
                std::lock_guard<std::mutex> lock(service.mutex);
                // Every entry with that id is marked, replaced ones included; an unknown id marks
                // nothing but the signal is still sent.
                for (Notification& notification : service.received)
                    if (notification.id == id)
                        notification.closed = true;
            }
            service.changed.notify_all();
            g_dbus_connection_emit_signal(connection, nullptr, kPath, kInterface, "NotificationClosed",
                                          g_variant_new("(uu)", id, 3u), nullptr);
            g_dbus_method_invocation_return_value(invocation, nullptr);
        } else if (g_strcmp0(method, "GetCapabilities") == 0) {
            // The nullptr ends the string array that ^as reads.
            const gchar* capabilities[] = {"actions", "body", nullptr};
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(^as)", const_cast<gchar**>(capabilities)));
        } else {
            // Any other method, GetServerInformation included, gets these four strings.
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(ssss)", "listener", "tests", "1", "1.2"));
        }
    }
};

NotificationListener::NotificationListener() = default;

NotificationListener::~NotificationListener() {
    // The service is ended first, so its connection closes while the bus daemon still runs.
    m_service.reset();
    m_bus.Stop();
}

bool NotificationListener::Start() {
    if (!m_bus.Start()) {
        m_error = "dbus-daemon gave no address";
        return false;
    }
    m_service = std::make_unique<Service>();
    Service& service = *m_service;
    // The thread gets a reference to the Service, which lives until the destructor joins the
    // thread, and its own copy of the address.
    service.thread = std::thread([&service, address = m_bus.Address()] { service.Run(address); });
    std::unique_lock<std::mutex> lock(service.mutex);
    // A timeout leaves the thread running and only sets the error.
    if (!service.changed.wait_for(lock, std::chrono::milliseconds(kGenerousWaitMs),
                                  [&] { return service.ready; }))
        m_error = "the notification service did not start";
    else if (!service.error.empty())
        m_error = "the notification service did not start: " + service.error;
    return m_error.empty();
}

bool NotificationListener::WaitFor(const std::function<bool(const Notification&)>& matches,
                                   Notification* found, int boundMs) {
    if (!m_service)
        return false;
    std::unique_lock<std::mutex> lock(m_service->mutex);
    // matches runs with the mutex held, so it must not call Received or anything else that takes
    // it; the first match in arrival order is copied.
    return m_service->changed.wait_for(lock, std::chrono::milliseconds(boundMs), [&] {
        for (const Notification& notification : m_service->received)
            if (matches(notification)) {
                if (found)
                    *found = notification;
                return true;
            }
        return false;
    });
}

std::vector<NotificationListener::Notification> NotificationListener::Received() const {
    if (!m_service)
        return {};
    std::lock_guard<std::mutex> lock(m_service->mutex);
    // A copy, so the caller reads it without the lock while the service thread goes on appending.
    return m_service->received;
}

bool NotificationListener::Click(uint32_t id) {
    // Sent from the test thread on the service's connection as a broadcast for id with action key
    // "default", whether or not id was ever given out; the result is whether the signal went out.
    return m_service && m_service->bus &&
           g_dbus_connection_emit_signal(m_service->bus, nullptr, kPath, kInterface, "ActionInvoked",
                                         g_variant_new("(us)", id, "default"), nullptr);
}

}  // namespace testutil
