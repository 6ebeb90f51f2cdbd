/*
 * Opens a file with the desktop's default application for its content type, through GIO. It reads
 * the file's content type, looks up the default application for that type and launches it with the
 * file. kNoApplication means no application is set for the type; every other problem gives
 * kFailed, and reason says why in words. GObjectPtr releases the file, its info and the
 * application on every return.
 */
#include "platform/DesktopOpener.h"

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

// The error's message, and the error freed.
std::string TakeMessage(GError* error, const char* fallback) {
    std::string text = error && error->message ? error->message : fallback;
    if (error)
        g_error_free(error);
    return text;
}

}  // namespace

OpenResult OpenWithDefaultApplication(const std::string& path, std::string& reason) {
    reason.clear();
    GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
    GError* error = nullptr;
    GObjectPtr<GFileInfo> info(g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                                 G_FILE_QUERY_INFO_NONE, nullptr, &error));
    if (!info) {
        reason = TakeMessage(error, "the file's type cannot be read");
        return OpenResult::kFailed;
    }
    const char* type = g_file_info_get_content_type(info.get());
    if (!type || !*type) {
        reason = "the file's type is unknown";
        return OpenResult::kFailed;
    }
    // FALSE: the file is passed as a local file, so the application need not accept URIs.
    GObjectPtr<GAppInfo> application(g_app_info_get_default_for_type(type, FALSE));
    if (!application) {
        reason = std::string("no application is set for ") + type;
        return OpenResult::kNoApplication;
    }
    // A single-element list made on the stack; the launch call takes the file but not the list's
    // ownership.
    GList files{file.get(), nullptr, nullptr};
    if (!g_app_info_launch(application.get(), &files, nullptr, &error)) {
        const char* name = g_app_info_get_name(application.get());
        reason = std::string(name ? name : "the application") + ": " +
                 TakeMessage(error, "it could not be started");
        return OpenResult::kFailed;
    }
    return OpenResult::kOpened;
}

}  // namespace platform
