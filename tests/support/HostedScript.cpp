/*
 * Drives a node script line by line under one deadline: each stdout line is logged, a JSON line
 * with a result member ends the run, and any other JSON object is answered on stdin with what
 * answer returns.
 */
#include "tests/support/HostedScript.h"

#include <chrono>

#include "tests/support/JsonLines.h"
#include "tests/support/NodeScript.h"

namespace testutil {

Json::Value RunHostedScript(const std::string& scriptPath, const std::vector<std::string>& args,
                            const HostedAnswer& answer, std::string& log, int boundMs,
                            const HostedWait& wait) {
    NodeScript script(scriptPath, args);
    if (!script.Started()) {
        log += "(node did not start)\n";
        return Json::Value();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    std::string line;
    // The next whole line; once node has ended, only what it wrote before.
    const auto next = [&] {
        bool ended = false;
        // The condition polls without waiting, so wait sets the pace; ended records that node
        // exited even when no line was ready.
        if (!wait([&] { return script.ReadLine(line, 0) || (ended = script.WaitExit(0).has_value()); },
                  LeftMs(deadline)))
            return false;
        // After an exit, one last read picks up a line node wrote just before ending; false here
        // ends the loop.
        return !ended || script.ReadLine(line, 0);
    };
    while (LeftMs(deadline) > 0 && next()) {
        log += line + "\n";
        Json::Value message;
        if (!ParseJsonLine(line, message))
            continue;
        if (message.isMember("result"))
            return message["result"];
        if (!script.WriteLine(JsonLine(answer(message)))) {
            log += "(the answer could not be written)\n";
            return Json::Value();
        }
    }
    log += LeftMs(deadline) > 0 ? "(the script ended without a result)\n" : "(the bound passed)\n";
    return Json::Value();
}

}  // namespace testutil
