/*
 * Lists the desktop's http handlers as WebBrowser entries and starts one of them on an address,
 * both through GIO's application records. ListWebBrowsers copies each listed entry's id, display
 * name and icon text into plain strings. OpenInBrowser looks the entry up again by that id, so it
 * expects an id taken from the list. GObjectPtr releases the looked-up entry on every return path.
 */
#include "platform/WebBrowsers.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <memory>

namespace platform {

namespace {

struct GObjectDeleter {
    void operator()(gpointer object) const {
        if (object)
            g_object_unref(object);
    }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;

// The icon's file path, or its first theme name.
std::string IconText(GIcon* icon) {
    if (!icon)
        return {};
    // A file icon gives its local path, which comes back empty when the file has none; a themed
    // icon gives only its first name.
    if (G_IS_FILE_ICON(icon)) {
        char* path = g_file_get_path(g_file_icon_get_file(G_FILE_ICON(icon)));
        std::string text = path ? path : "";
        g_free(path);
        return text;
    }
    if (G_IS_THEMED_ICON(icon)) {
        const gchar* const* names = g_themed_icon_get_names(G_THEMED_ICON(icon));
        return names && names[0] ? names[0] : "";
    }
    return {};
}

}  // namespace

std::vector<WebBrowser> ListWebBrowsers() {
    std::vector<WebBrowser> browsers;
    // The list and each entry in it hold references; g_list_free_full below drops them once the
    // strings are copied.
    GList* all = g_app_info_get_all_for_type("x-scheme-handler/http");
    for (GList* item = all; item; item = item->next) {
        auto* application = static_cast<GAppInfo*>(item->data);
        const char* id = g_app_info_get_id(application);
        const char* name = g_app_info_get_name(application);
        // Entries without an id or a name, or marked not to be shown, are skipped.
        if (id && name && g_app_info_should_show(application))
            browsers.push_back({id, name, IconText(g_app_info_get_icon(application))});
    }
    g_list_free_full(all, g_object_unref);
    return browsers;
}

bool OpenInBrowser(const std::string& id, const std::string& address, std::string& reason) {
    reason.clear();
    // Null when no desktop entry with this id is installed; otherwise the deleter unrefs it on
    // each later return.
    GObjectPtr<GDesktopAppInfo> application(g_desktop_app_info_new(id.c_str()));
    if (!application) {
        reason = "no desktop entry " + id;
        return false;
    }
    char* uri = const_cast<char*>(address.c_str());
    // A one-element list on the stack, alive only for the launch call; the cast is needed because
    // a list's data pointer is not const.
    GList uris{uri, nullptr, nullptr};
    GError* error = nullptr;
    if (!g_app_info_launch_uris(G_APP_INFO(application.get()), &uris, nullptr, &error)) {
        reason = id + ": " + (error && error->message ? error->message : "it could not be started");
        if (error)
            g_error_free(error);
        return false;
    }
    return true;
}

}  // namespace platform
