/*
 * Keeps one notification on the session bus's notification service. The object, its two signal
 * subscriptions and every pending Notify reply share one State, so answers arriving after the
 * object is gone still find valid memory. Show connects on first use and subscribes once. It then
 * sends Notify with the current id, so the service replaces the earlier notification. A reply
 * records the new id only when it answers the latest Show and a notification is still wanted;
 * otherwise the now unwanted notification is closed. Close drops the click callback and the id,
 * and the destructor also unsubscribes and releases the bus.
 */
#include "platform/DesktopNotice.h"

#include <gio/gio.h>

namespace platform {

namespace {

const char* const kService = "org.freedesktop.Notifications";
const char* const kPath = "/org/freedesktop/Notifications";
const char* const kInterface = "org.freedesktop.Notifications";
// The spec's action key for a click on the notification itself; "Show" is the label sent with it.
const char* const kDefaultAction = "default";
// The service's urgency hint: critical notifications stay until they are closed.
const guchar kCritical = 2;

std::string TakeError(GError* error) {
    // The message is copied before the error is freed; a null error gives the fallback text.
    std::string text = error && error->message ? error->message : "unknown error";
    if (error)
        g_error_free(error);
    return text;
}

}  // namespace

struct DesktopNotice::State {
    std::string appName;
    Failed failed;
    GDBusConnection* bus = nullptr;
    guint actionSignal = 0;
    guint closedSignal = 0;
    // The service's id of the notification shown (0: none), the number of the last Show and
    // whether a notification is wanted on screen.
    guint32 id = 0;
    // Raised by each Show, so a late answer to an earlier Show can be told apart.
    unsigned serial = 0;
    bool wanted = false;
    Clicked clicked;

    void CloseOnService(guint32 closed) const {
        // Sent without a reply callback, so a failure to close goes unnoticed.
        g_dbus_connection_call(bus, kService, kPath, kInterface, "CloseNotification",
                               g_variant_new("(u)", closed), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                               nullptr, nullptr);
    }
};

namespace {

using State = DesktopNotice::State;

// Signals of the service: a click on the shown notification, or its end.
void OnSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
              GVariant* parameters, gpointer data) {
    // data is a heap shared_ptr owned by the subscription and freed by FreeState on unsubscribe,
    // so State stays alive as long as signals can arrive.
    auto& state = **static_cast<std::shared_ptr<State>*>(data);
    guint32 id = 0;
    if (g_strcmp0(signal, "ActionInvoked") == 0) {
        const gchar* action = nullptr;
        g_variant_get(parameters, "(u&s)", &id, &action);
        // Only a click on the default action of the notification currently shown counts; id 0
        // means none is shown.
        if (id != 0 && id == state.id && g_strcmp0(action, kDefaultAction) == 0 && state.clicked) {
            // The callback may show or close notifications itself.
            const DesktopNotice::Clicked clicked = state.clicked;
            clicked();
        }
    } else if (g_strcmp0(signal, "NotificationClosed") == 0) {
        guint32 reason = 0;
        g_variant_get(parameters, "(uu)", &id, &reason);
        // The service ended it, so the next Show asks for a new notification rather than replacing
        // a vanished id.
        if (id != 0 && id == state.id)
            state.id = 0;
    }
}

void FreeState(gpointer data) {
    delete static_cast<std::shared_ptr<State>*>(data);
}

struct Reply {
    std::shared_ptr<State> state;
    unsigned serial;
};

void OnNotifyReply(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes ownership of the Reply allocated in Show, so it is freed on every path.
    std::unique_ptr<Reply> reply(static_cast<Reply*>(data));
    State& state = *reply->state;
    GError* error = nullptr;
    GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!answer) {
        if (state.failed)
            state.failed(TakeError(error));
        return;
    }
    guint32 id = 0;
    g_variant_get(answer, "(u)", &id);
    g_variant_unref(answer);
    // Example: two Shows sent with id 0 (serials 1 and 2); the answer to serial 1 brings id 7
    // while state.serial is 2 and state.id is 0, so 7 is closed. An id equal to state.id is kept,
    // because that notification is the one shown.
    if (reply->serial == state.serial && state.wanted)
        state.id = id;
    else if (id != state.id)
        // Closed, or replaced by a later Show, before the service answered.
        state.CloseOnService(id);
}

}  // namespace

// Nothing connects yet; the bus is fetched by the first Show.
DesktopNotice::DesktopNotice(std::string appName, Failed failed) : m_state(std::make_shared<State>()) {
    m_state->appName = std::move(appName);
    m_state->failed = std::move(failed);
}

DesktopNotice::~DesktopNotice() {
    // Close runs while the bus is still held. Unsubscribing lets FreeState drop the subscriptions'
    // State references; pending replies keep their own.
    Close();
    if (m_state->bus) {
        g_dbus_connection_signal_unsubscribe(m_state->bus, m_state->actionSignal);
        g_dbus_connection_signal_unsubscribe(m_state->bus, m_state->closedSignal);
        g_object_unref(m_state->bus);
    }
}

bool DesktopNotice::Show(const std::string& summary, const std::string& body, Clicked clicked) {
    State& state = *m_state;
    if (!state.bus) {
        GError* error = nullptr;
        // Blocks until connected. On failure nothing is stored, so the next Show tries again.
        state.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!state.bus) {
            if (state.failed)
                state.failed("no session bus: " + TakeError(error));
            return false;
        }
        for (const char* signal : {"ActionInvoked", "NotificationClosed"}) {
            const guint subscription = g_dbus_connection_signal_subscribe(
                state.bus, kService, kInterface, signal, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, OnSignal,
                new std::shared_ptr<State>(m_state), FreeState);
            (g_strcmp0(signal, "ActionInvoked") == 0 ? state.actionSignal : state.closedSignal) =
                subscription;
        }
    }
    state.clicked = std::move(clicked);
    state.wanted = true;
    // Raised before the call, so the Reply carries this Show's serial.
    state.serial++;

    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&actions, "s", kDefaultAction);
    g_variant_builder_add(&actions, "s", "Show");
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(kCritical));
    g_dbus_connection_call(state.bus, kService, kPath, kInterface, "Notify",
                           g_variant_new("(susssasa{sv}i)", state.appName.c_str(), state.id, "",
                                         summary.c_str(), body.c_str(), &actions, &hints, 0),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, OnNotifyReply,
                           new Reply{m_state, state.serial});
    // True means only that the request was sent; a refusal arrives later through failed.
    return true;
}

void DesktopNotice::Close() {
    State& state = *m_state;
    state.clicked = nullptr;
    state.wanted = false;
    // Only a known id can be closed. For a Show still awaiting its answer, wanted being false
    // makes OnNotifyReply close it.
    if (state.bus && state.id != 0)
        state.CloseOnService(state.id);
    state.id = 0;
}

}  // namespace platform
