#include "tests/support/SessionBus.h"

#include <gio/gio.h>

#include <cstdlib>
#include <vector>

namespace testutil {

SessionBus::SessionBus(Scope scope) : m_scope(scope) {}

SessionBus::~SessionBus() {
    Stop();
}

bool SessionBus::Start() {
    // A bus without service files: nothing is started on demand behind the test's back.
    const std::string config = m_folder / "bus.conf";
    WriteFile(config,
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>session</type><listen>unix:dir=" +
                  m_folder.Path() +
                  "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow "
                  "send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                  "<allow own=\"*\"/></policy></busconfig>\n");
    ChildOptions options;
    options.pipeOutput = true;
    options.searchPath = true;
    m_daemon = std::make_unique<ChildProcess>(
        std::vector<std::string>{"dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"},
        options);
    if (!m_daemon->ReadLine(m_address) || m_address.empty())
        return false;
    if (m_scope == Scope::Process) {
        if (const char* previous = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            m_previous = previous;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
    }
    return true;
}

void SessionBus::Stop() {
    if (!m_daemon)
        return;
    if (m_scope == Scope::Children) {
        m_daemon.reset();
        return;
    }
    // The bus going away would otherwise end this process (GIO's default for the shared
    // session-bus connection, which the notifications use).
    if (GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        g_dbus_connection_set_exit_on_close(connection, FALSE);
        g_object_unref(connection);
    }
    m_daemon.reset();
    // GIO's threads read the environment meanwhile: a value is replaced, never removed (which
    // moves the others under their feet).
    ::setenv("DBUS_SESSION_BUS_ADDRESS", m_previous ? m_previous->c_str() : "disabled:", 1);
    m_previous.reset();
}

}  // namespace testutil
