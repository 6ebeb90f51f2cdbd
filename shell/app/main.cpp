// Glimmora: the CSS live-preview editor. Without a display to show its windows on it says so
// and ends with code 1.
#include <cstdio>
#include <cstdlib>

#include "shell/app/GlimmoraApp.h"

int main(int argc, char** argv) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!display || !*display) && (!wayland || !*wayland)) {
        std::fprintf(stderr, "Glimmora needs a graphical desktop: no display is set (DISPLAY).\n");
        return 1;
    }
    return RunGlimmora(argc, argv);
}
