// A child for the settings test: loads two settings files and saves them in turn over a target
// until it is killed. Usage: settings_save_loop FILE_A FILE_B TARGET. Prints "ready" once both are
// loaded.
#include <cstdio>

#include "core/base/Settings.h"

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    CSettings stores[2];
    for (int i = 0; i < 2; ++i)
        if (!stores[i].Load(argv[1 + i]))
            return 3;
    std::puts("ready");
    std::fflush(stdout);
    for (int i = 0;; i = 1 - i)
        if (!stores[i].Save(argv[3]))
            return 4;
}
