// A headless Firefox (Debian's firefox-esr) for the browser tests. It needs no driver: it opens
// one start page, and the test's pages report back over a WebSocket of their own
// (PageReports), which also lets the start page open further pages. It runs with a private
// profile whose user.js keeps it on this machine (every name resolves to 127.0.0.1, and the
// services it would call are off or point at a closed loopback port), with HOME and the XDG
// folders of its own, in a process group of its own; it is stopped and reaped on destruction.
//
// The forced resolution covers addresses too: a page of http://127.0.0.2:P/ is fetched from
// 127.0.0.1:P (its origin stays 127.0.0.2), so a server bound to 127.0.0.2 alone is not reached.
//
//   testutil::FirefoxBrowser firefox(site.Url("/control.html?report=...&name=firefox"));
//   ASSERT_TRUE(firefox.Running()) << firefox.Log();
#pragma once

#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

namespace testutil {

class FirefoxBrowser {
public:
    static constexpr const char* kProgram = "/usr/bin/firefox-esr";

    explicit FirefoxBrowser(const std::string& startUrl);
    ~FirefoxBrowser() { Stop(); }
    FirefoxBrowser(const FirefoxBrowser&) = delete;
    FirefoxBrowser& operator=(const FirefoxBrowser&) = delete;

    // Whether the browser was started and has not ended.
    bool Running();
    // Ends it at once (every process of its group), as a crash would: no page says goodbye.
    void Kill();
    // Asks it to end (TERM), waits a bounded time, then kills what is left; reaps it.
    void Stop();
    // What it wrote to its standard output and error.
    std::string Log() const { return ReadFile(m_folder / "firefox.log"); }

private:
    void WriteProfile(const std::string& profile);

    TempFolder m_folder;
    ChildProcess m_process;
};

}  // namespace testutil
