/*
 * Turns a list of listener states into the texts the main window shows. Failed picks the failures
 * worth telling, NoticeText and StatusText format them, and PagesCanJoin decides the tray's state
 * from the raw list.
 */
#include "shell/model/ListenerNotice.h"

#include <cerrno>

namespace listenernotice {

std::vector<Listener> Failed(const std::vector<Listener>& listeners) {
    std::vector<Listener> failed;
    for (const Listener& listener : listeners) {
        // A listener that is listening, or that has no reason recorded, is not reported.
        if (listener.listening || listener.reason.empty())
            continue;
        // An unneeded listener refused with EACCES or EPERM is dropped; with any other error it is
        // still reported.
        if (!listener.needed && (listener.error == EACCES || listener.error == EPERM))
            continue;
        failed.push_back(listener);
    }
    return failed;
}

std::string NoticeText(const std::vector<Listener>& listeners) {
    std::string text;
    for (const Listener& listener : Failed(listeners)) {
        if (!text.empty())
            text += "\n";
        text += "Glimmora cannot listen on port " + std::to_string(listener.port) + " for " + listener.what +
                ": " + listener.reason;
    }
    return text;
}

std::string StatusText(const std::vector<Listener>& listeners) {
    std::string ports;
    for (const Listener& listener : Failed(listeners))
        if (listener.needed)
            ports += (ports.empty() ? "" : ", ") + std::to_string(listener.port);
    return ports.empty() ? std::string() : "Not listening on port " + ports;
}

bool PagesCanJoin(const std::vector<Listener>& listeners) {
    // Reads listening directly rather than using Failed, so a needed listener that is down with no
    // reason still blocks joining.
    for (const Listener& listener : listeners)
        if (listener.needed && !listener.listening)
            return false;
    return true;
}

}  // namespace listenernotice
