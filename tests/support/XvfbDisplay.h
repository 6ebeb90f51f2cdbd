// A bare X server (Xvfb) for desktop tests: started on a free display number that the server
// picks itself (-displayfd), without a window manager or notification area, kept running until
// the object goes (-noreset: it does not reset when its last client leaves).
#pragma once

#include <sys/types.h>

#include <string>

namespace testutil {

class XvfbDisplay {
public:
    XvfbDisplay() = default;
    ~XvfbDisplay() { Stop(); }
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // Starts the server and waits until it accepts clients; false (with the reason in Error())
    // when it cannot be started in time.
    bool Start(int width = 1280, int height = 800);
    void Stop();

    // ":N" once started.
    const std::string& Name() const { return m_name; }
    const std::string& Error() const { return m_error; }

private:
    pid_t m_pid = -1;
    std::string m_name;
    std::string m_error;
};

}  // namespace testutil
