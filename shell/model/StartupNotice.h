// What the program tells the user once, when its window is up: a settings file that could not be
// read (and where it was kept), settings values that were replaced, and files named on the
// command line that could not be opened, each with the reason.
#pragma once

#include <string>
#include <vector>

struct StartupNotice {
    // Warning icon, OK, brought to the front; the box's 0x20000000 flag: captions not looked up.
    static constexpr unsigned kStyle = 0x20010030;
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
