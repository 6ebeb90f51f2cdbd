// Real desktop services for window tests, on the test's own X server: a notification area
// (trayer), a window manager (openbox), and a session bus of the test's own with a notification service
// (dunst) on it. Each is stopped with its object.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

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
    ~NotificationService();
    // Starts a session bus (DBUS_SESSION_BUS_ADDRESS is set to it in this process) and dunst on
    // it; true once dunst serves notifications.
    bool Start();
    // Runs dunstctl with args against the service.
    std::string Control(const std::vector<std::string>& args) const;

private:
    TempFolder m_folder;
    std::unique_ptr<ChildProcess> m_bus;
    std::unique_ptr<ChildProcess> m_dunst;
};

}  // namespace testutil
