// What the program tells the user once, when its window is up: a settings file that could not be
// read (and where it was kept), settings values that were replaced, and files named on the
// command line that could not be opened, each with the reason.
#pragma once

#include <string>
#include <vector>

#include "controls/model/MessageBoxModel.h"

struct StartupNotice {
    // kMbNoResource: the captions are not looked up.
    static constexpr unsigned kStyle =
        controls::kMbNoResource | controls::kMbSetForeground | controls::kMbIconWarning | controls::kMbOk;
    static constexpr const char* kTitle = "Glimmora";

    struct File {
        std::string path;
        std::string reason;
    };

    std::string settingsError;          // why the settings file was not read ("" it was)
    std::vector<std::string> replaced;  // one line per value not used
    std::vector<File> files;

    bool Empty() const { return settingsError.empty() && replaced.empty() && files.empty(); }
    std::string Text() const;
};
