/*
 * Drives tests/support/chromium-pages.js through a NodeScript. The constructor reads the script's
 * output lines until one parses as JSON with a "ready" member. Open and Close each write one JSON
 * command line, then read lines until an answer with an "ok" member arrives. Lines that are not
 * such JSON are skipped in both cases. Once the start has failed, Run refuses every command, and
 * each failure leaves its reason in m_error.
 */
#include "tests/support/ChromiumBrowser.h"

#include <json/json.h>

#include "tests/support/JsonLines.h"
#include "tests/support/Waits.h"

namespace testutil {

namespace {

// Chromium starts in about a second; a busy machine may take many times that.
constexpr int kStartMs = 60000;

}  // namespace

ChromiumBrowser::ChromiumBrowser()
    : m_script(
          std::make_unique<NodeScript>(std::string(GLIMMORA_SOURCE_DIR) + "/tests/support/chromium-pages.js",
                                       std::vector<std::string>{})) {
    std::string line;
    Json::Value message;
    // The loop stops at the first ReadLine that fails, each one waiting up to kStartMs; the error
    // below then says Chromium did not start.
    while (m_script->ReadLine(line, kStartMs)) {
        if (ParseJsonLine(line, message) && message.isMember("ready")) {
            m_ready = message["ready"].asBool();
            // The error is read even when ready is true; jsoncpp gives an empty string for a
            // missing member.
            m_error = message["error"].asString();
            return;
        }
    }
    m_error = "chromium did not start";
}

bool ChromiumBrowser::Open(const std::string& page, const std::string& url) {
    Json::Value command;
    command["open"] = url;
    command["page"] = page;
    return Run(JsonLine(command));
}

bool ChromiumBrowser::Close(const std::string& page) {
    Json::Value command;
    command["close"] = page;
    return Run(JsonLine(command));
}

bool ChromiumBrowser::Run(const std::string& command) {
    if (!m_ready || !m_script->WriteLine(command)) {
        m_error = "chromium does not run";
        return false;
    }
    std::string line;
    Json::Value answer;
    while (m_script->ReadLine(line, kGenerousWaitMs)) {
        if (ParseJsonLine(line, answer) && answer.isMember("ok")) {
            m_error = answer["error"].asString();
            return answer["ok"].asBool();
        }
    }
    m_error = "chromium did not answer " + command;
    return false;
}

}  // namespace testutil
