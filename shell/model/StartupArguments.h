// What the program's command line asks for at start-up: "/update_cleanup" (finish an applied
// update), "/uninstall" (close the running instance and end), "-config" with a settings file, and
// the CSS files to open. Parser errors end the parsing quietly; what was read before counts.
#pragma once

#include <string>
#include <vector>

#include "shell/model/StartupNotice.h"

struct StartupArguments {
    bool cleanup = false;
    bool uninstall = false;
    std::string configPath;          // an existing file named by "-config"; "" for the default
    std::vector<std::string> files;  // the file arguments that passed the filter, as full paths
    // File arguments that name nothing that can be opened, as full paths, with the reason.
    std::vector<StartupNotice::File> unopenable;

    // Reads the argument text (after the program's name); relative paths are taken from
    // currentFolder (which ends with '/').
    static StartupArguments Parse(const std::string& text, const std::string& currentFolder);

    // A free argument as a file to open: "" for an empty one, one that begins with '/' or '-' when
    // it is not a full path, or one that names no regular file; a quoted one loses its quotes.
    // The result is a full path, so that another process can open it.
    static std::string FilterFileArgument(const std::string& argument, const std::string& currentFolder);
    // Why path cannot be opened as a file to edit: missing, a folder, a FIFO, a device or not
    // readable; "" when it can. Only a regular file is ever opened to find out, so that nothing
    // waits or reads.
    static std::string WhyNotOpenable(const std::string& path);
};
