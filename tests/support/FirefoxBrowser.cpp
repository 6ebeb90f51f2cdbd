/*
 * Runs a headless Firefox for browser tests in a folder of its own. The constructor writes a
 * user.js that turns off first-run pages, telemetry, updates, safe browsing and other network
 * services, and points those that cannot be switched off at a closed loopback port. It also makes
 * every name resolve to 127.0.0.1. Firefox then starts on startUrl in a session of its own, with
 * HOME and the XDG folders inside that folder, output in firefox.log, and no display or session
 * bus. Kill ends it at once; Stop first gives it kStopGraceMs after SIGTERM.
 */
#include "tests/support/FirefoxBrowser.h"

#include <signal.h>

#include <sstream>

#include "tests/support/LoopbackPeers.h"

namespace testutil {

namespace {

// How long the browser gets to end by itself on TERM.
constexpr int kStopGraceMs = 10000;

// Wraps text in double quotes for a string preference, with no escaping, so text must hold no
// quote or backslash.
std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

}  // namespace

// The profile is written before the start, since Firefox reads user.js when it starts.
FirefoxBrowser::FirefoxBrowser(const std::string& startUrl) {
    const std::string profile = m_folder / "profile";
    const std::string home = m_folder / "home";
    WriteProfile(profile);
    WriteFile(home + "/.config/.keep", "");
    WriteFile(home + "/.cache/.keep", "");
    ChildProcess::Options options;
    options.ownGroup = true;  // the content processes end with it
    options.outputFile = m_folder / "firefox.log";
    options.environment = {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
                           "XDG_CACHE_HOME=" + home + "/.cache", "XDG_DATA_HOME=" + home + "/.local/share",
                           // services.settings.server is read only with this set
                           "MOZ_REMOTE_SETTINGS_DEVTOOLS=1", "MOZ_CRASHREPORTER_DISABLE=1"};
    // Without these, the headless browser reaches neither the test's X server nor its session bus.
    options.unset = {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"};
    // The move-assignment replaces the default-constructed m_process. A program that cannot run
    // still gets a pid and ends with 127.
    m_process =
        ChildProcess({kProgram, "--headless", "--no-remote", "--profile", profile, startUrl}, options);
}

void FirefoxBrowser::WriteProfile(const std::string& profile) {
    // A loopback port that nothing listens on, for the services that cannot be switched off.
    const std::string closed = "http://127.0.0.1:" + std::to_string(peers::FreePort());
    // Each value is a literal as user.js takes it: strings through Quoted, numbers and booleans
    // bare.
    const std::pair<const char*, std::string> prefs[] = {
        // Every name resolves to 127.0.0.1, whatever else asks for one.
        {"network.dns.forceResolve", Quoted("127.0.0.1")},
        {"network.trr.mode", "5"},
        {"network.dns.disablePrefetch", "true"},
        {"network.prefetch-next", "false"},
        {"network.predictor.enabled", "false"},
        {"network.http.speculative-parallel-limit", "0"},
        {"network.captive-portal-service.enabled", "false"},
        {"network.connectivity-service.enabled", "false"},
        {"services.settings.server", Quoted(closed + "/v1")},
        // First run and start-up pages.
        {"browser.shell.checkDefaultBrowser", "false"},
        {"browser.startup.homepage_override.mstone", Quoted("ignore")},
        {"browser.aboutwelcome.enabled", "false"},
        {"startup.homepage_welcome_url", Quoted("")},
        {"startup.homepage_welcome_url.additional", Quoted("")},
        {"browser.newtabpage.enabled", "false"},
        {"browser.newtabpage.activity-stream.feeds.topsites", "false"},
        {"browser.newtabpage.activity-stream.feeds.section.topstories", "false"},
        {"browser.topsites.contile.enabled", "false"},
        {"browser.sessionstore.resume_from_crash", "false"},
        {"toolkit.startup.max_resumed_crashes", "-1"},
        // Telemetry, studies and crash reports.
        {"datareporting.policy.dataSubmissionEnabled", "false"},
        {"datareporting.healthreport.uploadEnabled", "false"},
        {"toolkit.telemetry.enabled", "false"},
        {"toolkit.telemetry.unified", "false"},
        {"toolkit.telemetry.archive.enabled", "false"},
        {"toolkit.telemetry.server", Quoted(closed)},
        {"app.normandy.enabled", "false"},
        {"app.shield.optoutstudies.enabled", "false"},
        {"browser.discovery.enabled", "false"},
        {"breakpad.reportURL", Quoted("")},
        {"browser.crashReports.unsubmittedCheck.enabled", "false"},
        // Updates of the program, its add-ons and plug-ins.
        {"app.update.enabled", "false"},
        {"app.update.auto", "false"},
        {"extensions.update.enabled", "false"},
        {"extensions.systemAddon.update.enabled", "false"},
        {"extensions.getAddons.cache.enabled", "false"},
        {"extensions.blocklist.enabled", "false"},
        {"media.gmp-manager.url", Quoted(closed)},
        {"media.gmp-gmpopenh264.enabled", "false"},
        // Safe browsing, location and push.
        {"browser.safebrowsing.malware.enabled", "false"},
        {"browser.safebrowsing.phishing.enabled", "false"},
        {"browser.safebrowsing.downloads.enabled", "false"},
        {"browser.safebrowsing.downloads.remote.enabled", "false"},
        {"browser.safebrowsing.blockedURIs.enabled", "false"},
        {"browser.safebrowsing.provider.google4.updateURL", Quoted("")},
        {"browser.safebrowsing.provider.mozilla.updateURL", Quoted("")},
        {"browser.region.update.enabled", "false"},
        {"browser.region.network.url", Quoted("")},
        {"geo.provider.network.url", Quoted("")},
        {"dom.push.connection.enabled", "false"},
        {"dom.push.serverURL", Quoted("")},
        {"security.OCSP.enabled", "0"},
        // The test's pages: the start page opens others, and pages in the background keep
        // their timers at the page's own pace.
        {"dom.disable_open_during_load", "false"},
        {"browser.link.open_newwindow", "3"},
        {"dom.min_background_timeout_value", "4"},
        {"dom.timeout.enable_budget_timer_throttling", "false"},
        {"browser.tabs.warnOnClose", "false"},
    };
    std::ostringstream text;
    for (const auto& [name, value] : prefs)
        text << "user_pref(\"" << name << "\", " << value << ");\n";
    WriteFile(profile + "/user.js", text.str());
}

// Ended reaps the child once it has ended, so from then on this gives false; a browser that never
// started is not running either.
bool FirefoxBrowser::Running() {
    return m_process.Started() && !m_process.Ended();
}

// With ownGroup, SIGKILL reaches the whole group. WaitExit reaps the browser, and Stop then
// finishes the clean-up.
void FirefoxBrowser::Kill() {
    m_process.Signal(SIGKILL);
    m_process.WaitExit();
    m_process.Stop();
}

// SIGTERM lets Firefox shut down by itself within kStopGraceMs. Stop with no grace then kills what
// is left at once, also when WaitExit gave nothing.
void FirefoxBrowser::Stop() {
    if (!m_process.Started())
        return;
    m_process.Signal(SIGTERM);
    m_process.WaitExit(kStopGraceMs);
    m_process.Stop();
}

}  // namespace testutil
