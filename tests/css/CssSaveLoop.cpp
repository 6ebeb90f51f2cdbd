// A child for the save test: loads two style sheets and saves them in turn over a target until it
// is killed. Usage: css_save_loop SHEET_A SHEET_B TARGET. Prints "ready" once both are loaded.
#include <cstdio>

#include "css/CCSSParser.h"

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    CCSSParser docs[2];
    for (int i = 0; i < 2; ++i) {
        if (!docs[i].LoadFile(argv[1 + i], nullptr))
            return 3;
        docs[i].filePath = argv[3];
    }
    std::puts("ready");
    std::fflush(stdout);
    for (int i = 0;; i = 1 - i)
        if (!docs[i].SaveFile())
            return 4;
}
