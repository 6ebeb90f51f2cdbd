// Opening a file with the application the desktop associates with its type (GIO's defaults,
// from the desktop database and mimeapps.list). The application is started from its desktop
// entry as an argument vector, never through a shell.
#pragma once

#include <string>

namespace platform {

enum class OpenResult {
    kOpened,         // the application was started with the file
    kNoApplication,  // no application is set for the file's type
    kFailed,         // the file's type is unknown, or the application could not be started
};

// Opens path (an existing local file). reason receives why it did not open, for the log.
OpenResult OpenWithDefaultApplication(const std::string& path, std::string& reason);

}  // namespace platform
