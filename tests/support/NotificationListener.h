// A desktop notification service of the test's own on a private session bus (SessionBus, for the
// programs the test starts: this process's environment is left alone) and, in the test process, a small
// org.freedesktop.Notifications that keeps every notification it is sent and clicks one when the
// test says (its default action, as a user's click on it). Stopped with the object.
//
//   testutil::NotificationListener notices;
//   ASSERT_TRUE(notices.Start()) << notices.Error();
//   user.AddEnvironment("DBUS_SESSION_BUS_ADDRESS=" + notices.Address());
//   ASSERT_TRUE(notices.WaitFor([](const auto& n) { return n.summary.find("site") != npos; }));
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/SessionBus.h"
#include "tests/support/Waits.h"

namespace testutil {

class NotificationListener {
public:
    struct Notification {
        uint32_t id = 0;
        std::string app;
        std::string summary;
        std::string body;
        std::vector<std::string> actions;  // key, label, key, label ...
        bool closed = false;               // closed by its sender
    };

    NotificationListener();
    ~NotificationListener();
    NotificationListener(const NotificationListener&) = delete;
    NotificationListener& operator=(const NotificationListener&) = delete;

    // Starts the bus and the service on it; false with Error() set.
    bool Start();
    const std::string& Error() const { return m_error; }
    const std::string& Address() const { return m_bus.Address(); }

    // Waits (bounded) for a notification that matches; a copy of it.
    bool WaitFor(const std::function<bool(const Notification&)>& matches, Notification* found = nullptr,
                 int boundMs = kGenerousWaitMs);
    std::vector<Notification> Received() const;
    // The user clicks the notification: its default action is invoked.
    bool Click(uint32_t id);

    // What the service runs on its own thread; public for its D-Bus callbacks.
    struct Service;

private:
    SessionBus m_bus{SessionBus::Scope::Children};
    std::string m_error;
    std::unique_ptr<Service> m_service;
};

}  // namespace testutil
