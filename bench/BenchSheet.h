// The style sheet a grid benchmark runs over: the file named first on its command line, else the
// largest published sheet of the fixtures (bulma.css under node_modules).
#pragma once

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace bench {

// The sheet's path and text; false, said on standard error, when it cannot be read.
inline bool ReadBenchSheet(int argc, char** argv, std::string& path, std::string& css) {
    path = argc > 1 ? argv[1] : std::string(GLIMMORA_SOURCE_DIR) + "/node_modules/bulma/css/bulma.css";
    std::ifstream in(path, std::ios::binary);
    css.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (css.empty()) {
        std::fprintf(stderr, "cannot read %s (npm ci?)\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace bench
