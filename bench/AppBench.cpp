// The program's start-up and memory, run by hand: time from the start to a shown main window,
// resident memory once idle with its servers running, and resident memory with 100 pages joined
// (WebSocket clients on loopback that connect to one site). Runs the probe build of Glimmora on
// a bare X server of its own.
//   build/plain/bench/app_bench [runs]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackPeers.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WsTestClient.h"
#include "tests/support/XvfbDisplay.h"

namespace {

// Takes the number after "VmRSS:" in /proc/<pid>/status. stol skips the spaces and stops before "
// kB". The result is -1 when no such line is read, for example after the process has ended.
long ResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// Lines before the match are read and dropped. So a line that arrives ahead of the awaited prefix
// is gone for any later wait, and each read is bounded by 60000.
bool WaitFor(testutil::ChildProcess& probe, const std::string& prefix) {
    std::string line;
    while (probe.ReadLine(line, 60000))
        if (line.rfind(prefix, 0) == 0)
            return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // A non-numeric argument gives 0 runs, so nothing is measured.
    const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
    testutil::XvfbDisplay display;
    if (!display.Start()) {
        std::fprintf(stderr, "no X server: %s\n", display.Error().c_str());
        return 1;
    }
    for (int run = 0; run < runs; ++run) {
        // Each run gets a fresh folder tree, so no run sees settings or state left by the one
        // before. run is set to 0700 because XDG_RUNTIME_DIR must be owner-only.
        testutil::TempFolder root;
        for (const char* folder : {"home", "appdata", "all", "site/assets", "run"})
            std::filesystem::create_directories(root / folder);
        ::chmod((root / "run").c_str(), 0700);
        // copy_file throws when a source is missing. The target folder is new each run, so no
        // existing copy gets in the way.
        for (const char* file : {"css-colors.dat", "css-properties.xml"})
            std::filesystem::copy_file(std::string(GLIMMORA_SOURCE_DIR) + "/assets/" + file,
                                       root / ("site/assets/" + std::string(file)));
        const int port = peers::FreePort();
        // The site key is what both the connection record and each page's connect name. The two
        // must be equal for pages to join that connection.
        const std::string site = "127.0.0.1:8000";
        testutil::WriteFile(
            root / "site/settings.xml",
            "<?xml version=\"1.0\" ?>\n<settings>\n<section name=\"settings\">\n"
            "<property name=\"port\">" +
                std::to_string(port) + "</property>\n<property name=\"resource_server_port\">" +
                std::to_string(peers::FreePort()) +
                "</property>\n</section>\n<section name=\"connection_manager\">\n"
                "<property name=\"count\">1</property>\n<property name=\"connection.0.server\">" +
                site +
                "</property>\n<property name=\"connection.0.type\">local</property>\n"
                "<property name=\"connection.0.base_dir\">" +
                root / "site/" + "</property>\n</section>\n</settings>\n");
        testutil::ChildProcess::Options options;
        options.environment = {"DISPLAY=" + display.Name(),
                               "HOME=" + root / "home",
                               "APPDATA=" + root / "appdata",
                               "ALLUSERSPROFILE=" + root / "all",
                               "XDG_RUNTIME_DIR=" + root / "run",
                               "GDK_BACKEND=x11",
                               "NO_AT_BRIDGE=1"};
        // Points home, app-data and runtime folders into the temporary tree and removes the
        // session bus address from the environment. pipeOutput is what lets WaitFor read the
        // probe's lines.
        options.unset = {"DBUS_SESSION_BUS_ADDRESS"};
        options.pipeOutput = true;
        options.pipeInput = true;
        // The clock starts before the child is spawned, so the figure includes process launch.
        const auto start = std::chrono::steady_clock::now();
        // env -C runs the probe in the site folder, where the relative "settings.xml" is found.
        testutil::ChildProcess probe(
            {"/usr/bin/env", "-C", root / "site", GLIMMORA_PROBE, "-config", "settings.xml"}, options);
        if (!WaitFor(probe, "started ")) {
            std::fprintf(stderr, "the program did not start\n");
            return 1;
        }
        const double startMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // The result is ignored, and this match must come after "started " in the output. If it
        // never arrives, idle memory is still read once the wait gives up.
        WaitFor(probe, "tray 1 ");
        std::this_thread::sleep_for(std::chrono::seconds(2));  // settle before measuring idle memory
        const long idle = ResidentKiB(probe.Pid());

        std::vector<std::unique_ptr<CWsTestClient>> pages;
        for (int i = 0; i < 100; ++i) {
            auto page = std::make_unique<CWsTestClient>();
            // Stops at the first page that cannot connect, so fewer than 100 may be measured.
            // pages.size() reports how many there were.
            if (!page->Connect(port, "http://" + site))
                break;
            page->SendText("{\"event\":\"connect\",\"context\":{\"base\":\"" + site +
                           "\",\"protocol\":\"http:\",\"css\":{}}}");
            pages.push_back(std::move(page));
        }
        // When the count line is not seen, memory is still read and the run is marked "(not all
        // joined)".
        const bool joined = WaitFor(probe, "pane 102 Connected: 100");
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const long busy = ResidentKiB(probe.Pid());
        std::printf(
            "run %d: start-up to shown window %.0f ms; resident idle %ld KiB; with %zu pages%s %ld KiB\n",
            run + 1, startMs, idle, pages.size(), joined ? " joined" : " (not all joined)", busy);
        // Closes every page before stopping the program.
        pages.clear();
        probe.Stop(5000);
    }
    return 0;
}
