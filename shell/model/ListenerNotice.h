// What the main window tells about the program's listening servers: a server whose port could
// not be listened on is named with its port and the system's reason, in the window's notice
// and in its status pane; the tray shows the server inactive while a server pages need is not
// listening.
#pragma once

#include <string>
#include <vector>

namespace listenernotice {

struct Listener {
    std::string what;  // "pages", "the page script" ...
    int port = 0;
    bool listening = false;
    std::string reason;  // why the last listen failed ("" when it did not fail)
    int error = 0;       // errno of that failure
    bool needed = true;  // pages cannot join without it
};

// The listeners whose last start failed and that the user is told of. A server pages do not
// need (the Flash policy port) is not told of when it merely lacks the privilege to bind.
std::vector<Listener> Failed(const std::vector<Listener>& listeners);
// "Glimmora cannot listen on port %d for %s: %s", one line for each failure; "" when none.
std::string NoticeText(const std::vector<Listener>& listeners);
// Status pane and tray text for the servers pages need: "Not listening on port %d" (ports
// joined by ", "), "" when none failed.
std::string StatusText(const std::vector<Listener>& listeners);
// Every listener pages need listens.
bool PagesCanJoin(const std::vector<Listener>& listeners);

}  // namespace listenernotice
