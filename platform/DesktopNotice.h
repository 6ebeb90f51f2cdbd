// One desktop notification at a time through the session bus's notification service
// (org.freedesktop.Notifications): a summary and a body that stay until closed, and a click on
// the notification (its default action) reported back. Made, used and destroyed on the thread
// that runs the default main context (the toolkit's), where the service's answers and clicks
// arrive. Without a session bus or a service nothing shows, and failed hears why.
//
//   platform::DesktopNotice notice("Glimmora", [](const std::string& why) { /* log */ });
//   notice.Show("A question", "Click to bring it up", [] { /* bring it up */ });
//   notice.Close();
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform {

class DesktopNotice {
public:
    using Clicked = std::function<void()>;
    using Failed = std::function<void(const std::string& reason)>;

    DesktopNotice(std::string appName, Failed failed);
    ~DesktopNotice();  // closes the notification shown
    DesktopNotice(const DesktopNotice&) = delete;
    DesktopNotice& operator=(const DesktopNotice&) = delete;

    // Shows the notification in place of the one shown before; clicked runs when the user
    // clicks it. False when there is no session bus to send it on; a service that refuses it
    // later is told to failed.
    bool Show(const std::string& summary, const std::string& body, Clicked clicked);
    // Closes the notification shown, if any; its click is no longer reported.
    void Close();

    // What the service's answers and signals share with the object (they may outlive it).
    struct State;

private:
    std::shared_ptr<State> m_state;
};

}  // namespace platform
