// A D-Bus session bus of the test's own (dbus-daemon), which starts no service on demand. Stopped
// with its object.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

namespace testutil {

class SessionBus {
public:
    // Process: while the bus runs, DBUS_SESSION_BUS_ADDRESS points at it in this process; Stop
    // puts the former value back, or "disabled:" (no bus) where there was none. Children: this
    // process's environment is left alone, and the test hands Address() to what it starts.
    enum class Scope { Process, Children };

    explicit SessionBus(Scope scope = Scope::Process);
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    // Starts dbus-daemon; true once it gave its address.
    bool Start();
    void Stop();
    const std::string& Address() const { return m_address; }
    const TempFolder& Folder() const { return m_folder; }

private:
    Scope m_scope;
    TempFolder m_folder;
    std::unique_ptr<ChildProcess> m_daemon;
    std::string m_address;
    std::optional<std::string> m_previous;
};

}  // namespace testutil
