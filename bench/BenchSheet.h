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

namespace bench {

// Published framework sheets joined, whole, until the text has at least megabytes MB.
inline std::string JoinedFrameworks(double megabytes) {
    const char* sheets[] = {"bootstrap/dist/css/bootstrap.css", "bulma/css/bulma.css",
                            "semantic-ui-css/semantic.css"};
    std::string css;
    for (size_t i = 0; css.size() < megabytes * 1e6; ++i) {
        std::ifstream in(std::string(GLIMMORA_SOURCE_DIR) + "/node_modules/" + sheets[i % 3],
                         std::ios::binary);
        const std::string sheet((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (sheet.empty())
            return "";
        css += sheet + "\n";
    }
    return css;
}

// Rules of about 140 bytes with a colour of their own each, to megabytes MB.
inline std::string ColourPerRule(double megabytes) {
    std::string css;
    char rule[256];
    for (unsigned n = 1; css.size() < megabytes * 1e6; ++n) {
        std::snprintf(rule, sizeof rule,
                      ".swatch-%u {\n  color: #%06x;\n  border: 1px solid #%06x;\n  padding: 2px 4px;\n"
                      "  margin: 0 auto;\n}\n",
                      n, n & 0xffffff, (n * 7919u) & 0xffffff);
        css += rule;
    }
    return css;
}

// A rule whose one value is a data: address of megabytes MB, first, then bootstrap's sheet.
inline std::string DataValue(double megabytes) {
    std::string css = ".logo {\n  background-image: url(\"data:image/png;base64,";
    const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const size_t length = static_cast<size_t>(megabytes * 1e6);
    css.reserve(length + 400000);
    for (size_t i = 0; i < length; ++i)
        css += digits[(i * 2654435761u >> 7) % 64];
    css += "\");\n  width: 32px;\n}\n";
    std::ifstream in(std::string(GLIMMORA_SOURCE_DIR) + "/node_modules/bootstrap/dist/css/bootstrap.css",
                     std::ios::binary);
    css.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return css;
}

}  // namespace bench
