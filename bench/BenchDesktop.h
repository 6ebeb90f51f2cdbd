// A benchmark's desktop: a bare X server of its own and the toolkit started on it, messages to
// standard error; the toolkit is ended on destruction, then the server.
//
//   bench::BenchDesktop desktop;
//   if (!desktop.Start("grid-window-bench"))
//       std::fprintf(stderr, "%s\n", desktop.Error().c_str());
#pragma once

#include <string>

#include "tests/support/XvfbDisplay.h"

namespace bench {

class BenchDesktop {
public:
    BenchDesktop() = default;
    ~BenchDesktop();
    BenchDesktop(const BenchDesktop&) = delete;
    BenchDesktop& operator=(const BenchDesktop&) = delete;

    // Starts the X server and the toolkit, with name as the program's name; false (with the
    // reason in Error()) when either does not start.
    bool Start(const std::string& name);
    const std::string& Error() const { return m_error; }

private:
    testutil::XvfbDisplay m_display;
    std::string m_name;
    int m_argc = 1;
    char* m_argv[2] = {nullptr, nullptr};
    bool m_entered = false;  // the toolkit's entry ran
    bool m_started = false;  // and the application started
    std::string m_error;
};

}  // namespace bench
