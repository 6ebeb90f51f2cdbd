// The known folders of the program, each honouring its environment variable so that tests can
// point them at temporary folders. Every result ends with '/' and is "" when it cannot be found.
#pragma once

#include <string>

namespace platform {

// $APPDATA, else $XDG_CONFIG_HOME (when absolute), else ~/.config.
std::string GetAppDataFolder();
// $ALLUSERSPROFILE, else a machine-wide folder only root may write.
std::string GetAllUsersFolder();
// $TEMP, else $TMPDIR, else a per-user folder ($XDG_RUNTIME_DIR when absolute, else ~/.cache).
std::string GetTempFolder();
// The user's home folder ($HOME, else the password database).
std::string GetHomeFolder();

}  // namespace platform
