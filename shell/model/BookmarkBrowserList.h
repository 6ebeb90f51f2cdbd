// What the bookmarklet's browser choice lists and opens, without windows: the desktop's web
// browsers sorted by name, and the resource server's bookmarklet address.
#pragma once

#include <string>
#include <vector>

#include "platform/WebBrowsers.h"

class CBookmarkBrowserList {
public:
    // "http://localhost:<port>/bookmarklet".
    static std::string BookmarkletAddress(int resourcePort);
    // The browsers in list order: by name, ignoring case.
    static std::vector<platform::WebBrowser> Sorted(std::vector<platform::WebBrowser> browsers);
    // Opens the bookmarklet page in browser; a failure is logged.
    static bool Open(const platform::WebBrowser& browser, int resourcePort);
};
