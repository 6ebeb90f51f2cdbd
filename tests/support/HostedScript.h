// A node script that asks its test program for each step (tests/support/hosted-browser-run.js):
// one JSON command a line on its stdout, each answered by one JSON line on its stdin, until its
// last line {"result": {...}}. Its lines are looked for while wait runs the caller's loop, so a
// desktop test passes testutil::RunEventsUntil and its windows go on meanwhile.
//
//   std::string log;
//   Json::Value result = testutil::RunHostedScript(script, {port}, answer, log, 240000);
//   ASSERT_TRUE(result.isObject()) << log;
#pragma once

#include <json/json.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/Waits.h"

namespace testutil {

using HostedAnswer = std::function<Json::Value(const Json::Value& command)>;
using HostedWait = std::function<bool(const std::function<bool()>& condition, int boundMs)>;

// Runs node script with args, answering each command, until its result line or boundMs passed:
// the result, or null when none came (log holds every line the script wrote, and why it ended).
Json::Value RunHostedScript(const std::string& script, const std::vector<std::string>& args,
                            const HostedAnswer& answer, std::string& log, int boundMs,
                            const HostedWait& wait = WaitUntil);

}  // namespace testutil
