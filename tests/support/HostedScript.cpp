#include "tests/support/HostedScript.h"

#include <chrono>
#include <sstream>

#include "tests/support/NodeScript.h"

namespace testutil {

namespace {

using Clock = std::chrono::steady_clock;

int LeftMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool ParseLine(const std::string& line, Json::Value& message) {
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream stream(line);
    return Json::parseFromStream(builder, stream, &message, &errors) && message.isObject();
}

}  // namespace

Json::Value RunHostedScript(const std::string& scriptPath, const std::vector<std::string>& args,
                            const HostedAnswer& answer, std::string& log, int boundMs,
                            const HostedWait& wait) {
    NodeScript script(scriptPath, args);
    if (!script.Started()) {
        log += "(node did not start)\n";
        return Json::Value();
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(boundMs);
    std::string line;
    // The next whole line; once node has ended, only what it wrote before.
    const auto next = [&] {
        bool ended = false;
        if (!wait([&] { return script.ReadLine(line, 0) || (ended = script.WaitExit(0).has_value()); },
                  LeftMs(deadline)))
            return false;
        return !ended || script.ReadLine(line, 0);
    };
    while (LeftMs(deadline) > 0 && next()) {
        log += line + "\n";
        Json::Value message;
        if (!ParseLine(line, message))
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

std::string JsonLine(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

}  // namespace testutil
