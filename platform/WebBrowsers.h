// The web browsers the desktop knows: the applications GIO lists for "x-scheme-handler/http"
// (from the desktop database), and opening an address in one of them. GIO expands the entry's
// command; the address is handed over as one argument, never through a shell.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct WebBrowser {
    std::string id;    // the desktop entry's id ("name.desktop")
    std::string name;  // its display name
    std::string icon;  // an icon file's absolute path or an icon theme name; empty when none
};

// The browsers in the desktop's order; hidden entries are left out.
std::vector<WebBrowser> ListWebBrowsers();

// Starts the browser with id on address (an http or https address). False, with reason, when
// the entry is gone or the browser could not be started.
bool OpenInBrowser(const std::string& id, const std::string& address, std::string& reason);

}  // namespace platform
