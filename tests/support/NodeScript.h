// node running a script of the tests (those that drive headless Chromium launch it through
// tests/support/chromium-launch.js), its input and output on pipes, in a session of its own so
// that ending it ends the browser too. On destruction it is given time to end by itself (its
// input closed), then TERM, then KILL.
#pragma once

#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace testutil {

class NodeScript {
public:
    // environment: "NAME=value" entries that replace or extend the test's.
    NodeScript(const std::string& script, const std::vector<std::string>& args,
               const std::vector<std::string>& environment = {});
    ~NodeScript() { Stop(); }
    NodeScript(const NodeScript&) = delete;
    NodeScript& operator=(const NodeScript&) = delete;

    bool Started() const { return m_process.Started(); }
    // The next line the script writes; false when it ends or nothing comes within boundMs.
    bool ReadLine(std::string& line, int boundMs) { return m_process.ReadLine(line, boundMs); }
    // Everything the script writes until it ends or boundMs pass.
    std::string ReadAll(int boundMs) { return m_process.ReadAll(boundMs); }
    bool WriteLine(const std::string& line) { return m_process.Write(line + "\n"); }
    // Waits at most boundMs for the script to end by itself: its exit code.
    std::optional<int> WaitExit(int boundMs) { return m_process.WaitExit(boundMs); }
    // Ends the script as the destructor does; its exit code.
    std::optional<int> Stop();

private:
    ChildProcess m_process;
};

}  // namespace testutil
