/*
 * Builds the bookmarklet page address for a resource port, orders the desktop's browsers for
 * display, and opens that address in a chosen browser, logging the reason when opening fails.
 */
#include "shell/model/BookmarkBrowserList.h"

#include <algorithm>
#include <cctype>

#include "core/base/FailureLog.h"

std::string CBookmarkBrowserList::BookmarkletAddress(int resourcePort) {
    return "http://localhost:" + std::to_string(resourcePort) + "/bookmarklet";
}

std::vector<platform::WebBrowser> CBookmarkBrowserList::Sorted(std::vector<platform::WebBrowser> browsers) {
    const auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    };
    // A stable sort on lower-cased names: "firefox" and "Firefox" keep their input order, and
    // "chrome" comes before "Edge".
    std::stable_sort(browsers.begin(), browsers.end(),
                     [&](const platform::WebBrowser& a, const platform::WebBrowser& b) {
                         return lower(a.name) < lower(b.name);
                     });
    return browsers;
}

bool CBookmarkBrowserList::Open(const platform::WebBrowser& browser, int resourcePort) {
    // Passed to OpenInBrowser and handed to the log when the open fails.
    std::string reason;
    if (platform::OpenInBrowser(browser.id, BookmarkletAddress(resourcePort), reason))
        return true;
    base::LogFailure("Bookmarklet", "open the bookmarklet page in " + browser.name, reason);
    return false;
}
