// The test's end of its pages' own reports: a WebSocket server that every test page's report
// script (tests/support/page-report.js) connects to. A page says hello with its name; the test
// asks it for its state (and the computed styles it wants) or tells it to open or close other
// pages, and waits for conditions on what it answers. Works for any browser, no driver needed.
//
//   testutil::PageReports reports;
//   ASSERT_TRUE(reports.Start());
//   // open ...?report=<reports.Port()>&name=one in a browser
//   ASSERT_TRUE(reports.WaitForPage("one"));
//   EXPECT_TRUE(reports.WaitForState("one", Styles({{"h1", "color"}}),
//                                    [](const Json::Value& s) { return s["styles"][0] == "rgb(1, 2, 3)"; }));
#pragma once

#include <json/json.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/comm/WebSocketServer.h"
#include "tests/support/Waits.h"

namespace testutil {

class PageReports final : public comm::IWebSocketServer {
public:
    using Condition = std::function<bool(const Json::Value& state)>;

    PageReports();
    ~PageReports();
    PageReports(const PageReports&) = delete;
    PageReports& operator=(const PageReports&) = delete;

    // Listens on a free port.
    bool Start();
    int Port() const;

    // The [selector, property] pairs whose computed values a state holds, in order.
    static Json::Value Styles(const std::vector<std::pair<std::string, std::string>>& pairs);

    // A state whose page script is connected and whose sheets links all show a sheet reloaded
    // with a glimmora_nocache parameter: on connecting the script reloads its sheets, and a
    // preview that reaches a sheet before its reload has loaded is gone with it.
    static bool ConnectedAndReloaded(const Json::Value& state, size_t sheets);
    // A state whose page script was closed and is no longer connected.
    static bool Closed(const Json::Value& state);
    // A closed state whose first close is the server's shutdown: code 1000 and the reason
    // "Requested shutdown" with the zero byte that ends it in the server's close frame.
    static bool ToldOfShutdown(const Json::Value& state);

    // Waits until the page named name has said hello (and has not gone since).
    bool WaitForPage(const std::string& name, int boundMs = kGenerousWaitMs);
    // Waits until the page's report connection has ended (the page closed or its browser died).
    bool WaitGone(const std::string& name, int boundMs = kGenerousWaitMs);
    // Sends command to the page and waits for its answer ({"ok", "state"}); nothing when the
    // page is not there or does not answer in time.
    std::optional<Json::Value> Ask(const std::string& name, Json::Value command,
                                   int boundMs = kGenerousWaitMs);
    // Asks the page for its state until condition holds on it; the last state is kept in last.
    bool WaitForState(const std::string& name, const Json::Value& styles, const Condition& condition,
                      Json::Value* last = nullptr, int boundMs = kGenerousWaitMs);

    // comm::IWebSocketServer
    bool OnOpen(int) override { return true; }
    void OnClose(int connectionId) override;
    bool OnText(int connectionId, std::string& reply, std::wstring text) override;
    bool OnUtf8Text(int connectionId, std::string& reply, std::string text) override;
    void OnStop() override {}

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, int> m_pages;  // name -> live connection
    std::map<int, Json::Value> m_answers;
    int m_nextId = 1;
    std::unique_ptr<comm::CWebSocketServer> m_server;  // last: stopped first
};

}  // namespace testutil
