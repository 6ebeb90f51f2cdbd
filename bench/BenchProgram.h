// The running program as the desktop benchmarks measure it: the probe build on an X display with
// a notification area, in a home of its own, with a local site (a folder holding the benchmark's
// sheets, reached as 127.0.0.1:<port>) in its connection records; pages of that site (WebSocket
// clients that join as a browser's page script does); its main window pinged and driven through
// XTest (RunningWindow); and its figures from /proc (PSS, processor time).
//
//   bench::BenchProgram program;
//   program.WriteSiteFile("css/big.css", css);
//   if (!program.Start()) ... program.Error();
//   auto page = program.JoinPage({"big.css"});
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/RunningWindow.h"
#include "tests/support/ProgramUser.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WsTestClient.h"

namespace bench {

class BenchProgram {
public:
    // The program's standard error (its failure log) is appended to errorsFile ("": the
    // benchmark's own).
    explicit BenchProgram(std::string errorsFile = "");
    ~BenchProgram();
    const std::string& Error() const { return m_error; }

    // Writes a file of the site (relative to its folder).
    bool WriteSiteFile(const std::string& relative, const std::string& text);
    // The path of a file of the site.
    std::string SitePath(const std::string& relative) const { return m_site / relative; }
    // Starts the program, waits until its server is active and attaches the window watch.
    bool Start();
    // The site's key as its pages send it ("127.0.0.1:<port>") and their origin.
    std::string SiteBase() const;
    std::string Origin() const { return "http://" + SiteBase(); }

    // A page of base (default: the site) that has sent its connect with the sheets of "/css/";
    // nothing when it could not connect.
    std::unique_ptr<CWsTestClient> JoinPage(const std::vector<std::string>& sheets, std::string base = "");

    // The probe's answers: the shown windows' lines, the Files page's items, the Editor page's
    // line ("editor <tab>|<session>|<file>|..."), each asked on the user-interface thread.
    std::vector<std::string> Windows();
    std::vector<std::string> TreeItems();
    std::string EditorLine();
    // The Editor page's grid (the probe's "gridstate?"); valid false when it has none or the
    // probe did not answer.
    struct GridState {
        bool valid = false;
        bool ready = false;  // loaded, filtered and laid out
        long lines = -1;     // -1 while they are being counted
        long top = 0;
        long selected = -1;
        long shown = 0;  // lines on the screen
    };
    GridState Grid();
    // The screen rectangle ("x,y,w,h") of the first shown window of C++ class cls; "" if none.
    std::string WindowRect(const std::string& cls);
    // Waits until the Files page shows an item with text and gives its rectangle.
    bool WaitForTreeItem(const std::string& text, int& x, int& y, int& w, int& h);
    // Double-clicks the Files page's item text and waits until the Editor page shows it.
    bool OpenFromFilesPage(const std::string& text);
    // The top-level windows shown besides the main window (questions, boxes), by class.
    std::vector<std::string> OtherTopWindows();
    // Reads what the probe wrote meanwhile and forgets it (its pipe never fills).
    void Drain();

    // A field of the program's smaps_rollup in KiB ("Pss"; "Pss_Anon", its own heap and stacks,
    // which libraries shared with other programs leave out); -1 when unreadable.
    long RollupKiB(const std::string& field) const;
    long PssKiB() const { return RollupKiB("Pss"); }
    long AnonKiB() const { return RollupKiB("Pss_Anon"); }
    // The processor time it has used, in clock ticks.
    long CpuTicks() const;
    // Waits until the program used under 5% of a processor for a whole second (at most boundMs);
    // the milliseconds from the call to the start of that quiet second, or nothing.
    std::optional<double> WaitIdle(int boundMs = 120000);

    RunningWindow& Window() { return m_window; }
    testutil::ProgramUser& User() { return *m_user; }
    // Ends the program (SIGTERM); true when it saved its settings and ended cleanly.
    bool Terminate();

private:
    bool Fail(const std::string& why);

    testutil::TrayDesktop m_desktop;
    std::unique_ptr<testutil::ProgramUser> m_user;
    testutil::TempFolder m_site;
    int m_sitePort = 0;
    std::string m_errorsFile;
    RunningWindow m_window;
    std::string m_error;
};

// Rectangle text "x,y,w,h" into numbers.
bool ParseRect(const std::string& rect, int& x, int& y, int& w, int& h);

}  // namespace bench
