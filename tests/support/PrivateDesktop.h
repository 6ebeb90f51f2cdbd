// A desktop of a test's own for GIO: applications in its data folder, defaults in its
// mimeapps.list, the system's type database and no other application. GIO reads these folders
// once per process, so code that opens files under it runs in a child (testutil::RunInChild)
// that calls Enter first.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/Process.h"
#include "tests/support/TempFolder.h"

namespace testutil {

class PrivateDesktop {
public:
    PrivateDesktop() {
        m_ready = !m_root.Path().empty() && WriteFile(m_root / "system/.keep", "") &&
                  ::symlink("/usr/share/mime", (m_root / "system/mime").c_str()) == 0;
    }

    bool IsReady() const { return m_ready; }
    const TempFolder& Root() const { return m_root; }

    // Adds an application (a desktop entry named name.desktop) that runs exec with the file for
    // mimeType, sets it as the type's default and rebuilds the desktop database.
    bool AddDefaultApplication(const std::string& name, const std::string& mimeType,
                               const std::string& exec) {
        m_defaults += mimeType + "=" + name + ".desktop\n";
        return WriteFile(m_root / "config/mimeapps.list", "[Default Applications]\n" + m_defaults) &&
               AddApplication(name, "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec +
                                        " %f\nMimeType=" + mimeType + ";\n");
    }

    // Adds the desktop entry name.desktop with the given text and rebuilds the desktop database.
    bool AddApplication(const std::string& name, const std::string& entry) {
        if (!WriteFile(m_root / ("data/applications/" + name + ".desktop"), entry))
            return false;
        const pid_t pid =
            platform::StartProgram({"/usr/bin/update-desktop-database", m_root / "data/applications"}, "");
        int status = 0;
        return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // Points this process's GIO at the desktop (call in the child, before any GIO call).
    void Enter() const {
        ::setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (m_root / "system").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (m_root / "system").c_str(), 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        ::unsetenv("XDG_CURRENT_DESKTOP");
    }

private:
    TempFolder m_root;
    std::string m_defaults;
    bool m_ready = false;
};

}  // namespace testutil
