// A user of the whole program: a temporary home with the folders the program reads and writes
// (HOME, APPDATA, ALLUSERSPROFILE, XDG folders, TEMP), a site folder with the assets and a
// settings file on free ports, and the program started there as a process on an X display. The
// probe build's output is read line by line and kept; its questions ("panes?", "grid?", ...)
// are asked and their answers waited for, every wait bounded.
//
//   testutil::ProgramUser user(display.Name());
//   ASSERT_TRUE(user.StartProbe(GLIMMORA_PROBE));
//   EXPECT_TRUE(user.AskUntil("panes?", "panes ", "panes Ready"));
//   std::vector<std::string> rows = user.AskList("grid?");
//   user.Terminate();
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Waits.h"

namespace testutil {

class ProgramUser {
public:
    explicit ProgramUser(std::string display);
    ~ProgramUser();
    ProgramUser(const ProgramUser&) = delete;
    ProgramUser& operator=(const ProgramUser&) = delete;

    // The home of everything below; Site() ends with '/'.
    std::string Root() const { return m_root.Path(); }
    std::string Site() const { return m_root / "site/"; }
    std::string SettingsPath() const { return m_root / "site/settings.xml"; }
    int Port() const { return m_port; }
    int ResourcePort() const { return m_resourcePort; }

    // Uses these ports from now on (for a site whose pages name the resource server's port).
    void SetPorts(int port, int resourcePort) {
        m_port = port;
        m_resourcePort = resourcePort;
    }
    // Writes the settings file: the two ports and extraSections (whole <section> elements).
    bool WriteSettings(const std::string& extraSections = "");
    // A connection record section for the sites given as (server, type, base folder) triples:
    // "<section name=\"connection_manager\">...</section>\n".
    struct SiteRecord {
        std::string server;  // "127.0.0.1:8080"
        std::string type;    // "local", "ftp", ...
        std::string baseDir;
    };
    static std::string ConnectionSection(const std::vector<SiteRecord>& sites);

    // The environment the program runs in, with extra entries ("NAME=value") added.
    void AddEnvironment(const std::string& entry) { m_extraEnvironment.push_back(entry); }
    std::vector<std::string> Environment() const;
    // Starts program with args in folder, its input and output on pipes.
    std::unique_ptr<ChildProcess> Start(const std::string& program, const std::vector<std::string>& args,
                                        const std::string& folder) const;

    // Starts the probe build in the site folder with the settings file (and args after it) and
    // waits for its "started " line. The running probe's pid is then Probe().Pid().
    bool StartProbe(const std::string& probe, const std::vector<std::string>& args = {});
    ChildProcess& Probe() { return *m_probe; }
    bool Running() const { return m_probe != nullptr; }

    // Reads the probe's lines until one begins with prefix; false at its end or after boundMs.
    bool WaitFor(const std::string& prefix, std::string* found = nullptr, int boundMs = kGenerousWaitMs);
    bool Send(const std::string& command);
    // Asks question until its answer (the line beginning with answerPrefix) begins with expected.
    bool AskUntil(const std::string& question, const std::string& answerPrefix, const std::string& expected);
    // Asks a list question ("grid?") and returns the lines before its "<question> end" line
    // (empty when none comes).
    std::vector<std::string> AskList(const std::string& question);
    // The fields of a probe line, split at '|' (a "\|" stays in its field as '|').
    static std::vector<std::string> Fields(const std::string& line);
    // Every line read so far, for failure messages.
    std::string Seen() const;
    void ForgetSeen() { m_lines.clear(); }

    // Ends the probe with SIGTERM; true when it saved its settings and ended with 0.
    bool Terminate();
    // Forgets the ended probe.
    void Release() { m_probe.reset(); }

    // The standard error of programs started from now on (the program's failure log) goes to
    // file, appended; "" keeps the test's own.
    void KeepErrors(const std::string& file) { m_errorFile = file; }
    // Programs started from now on get a session and process group of their own (the group's id
    // is the program's pid), so that whatever they start can be found by it.
    void UseOwnGroup() { m_ownGroup = true; }

private:
    std::string m_display;
    TempFolder m_root;
    int m_port = 0;
    int m_resourcePort = 0;
    std::vector<std::string> m_extraEnvironment;
    std::unique_ptr<ChildProcess> m_probe;
    std::vector<std::string> m_lines;
    std::string m_errorFile;
    bool m_ownGroup = false;
};

// An X display with a notification area: Xvfb and trayer on it, for whole-program tests.
class TrayDesktop {
public:
    TrayDesktop();
    ~TrayDesktop();
    bool Ready() const { return m_error.empty(); }
    const std::string& Error() const { return m_error; }
    const std::string& Name() const;

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
    std::string m_error;
};

// An X display with a window manager (openbox, which keeps a window shown without the user's
// input behind the active one): Xvfb and openbox on it, for whole-program tests of what a user
// sees under a desktop.
class ManagedDesktop {
public:
    ManagedDesktop();
    ~ManagedDesktop();
    bool Ready() const { return m_error.empty(); }
    const std::string& Error() const { return m_error; }
    const std::string& Name() const;

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
    std::string m_error;
};

}  // namespace testutil
