/*
 * Drives CUpdateInstaller inside the test process against real files in a temporary folder, with
 * every system action going through CFakeSystem. The fake takes its answers about writability, the
 * running program, starts, setup status and elevation from public fields each test sets. It also
 * records each start, run, elevation and sleep so they can be compared. Run builds a fresh logger
 * and installer for one call and destroys the logger so its batch reaches the file. It then keeps
 * the stdout and log text and deletes the log, so each call's log holds only that call's section.
 */
#include "installer/UpdateInstaller.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "tests/installer/TestFolder.h"
#include "tests/installer/ZipBuilder.h"

using namespace installer;
using namespace installer_test;

namespace {

// Every run that gets past the usage text ends its log section with CRLF, 106 '=' characters and
// two CRLFs; tests compare the log's suffix against this.
const std::string kSeparator = "\r\n" + std::string(106, '=') + "\r\n\r\n";

// One recorded launch: the argument vector, with the program first, and the working folder.
// operator== lets vectors of launches be compared with EXPECT_EQ.
struct Started {
    std::vector<std::string> args;
    std::string folder;
    bool operator==(const Started& other) const { return args == other.args && folder == other.folder; }
};

class CFakeSystem : public IInstallerSystem {
public:
    bool writable = true;
    // Post-decrement makes a value of 2 answer yes, yes, then no from the third call on, so the
    // installer sleeps exactly twice.
    int runningChecks = 0;  // IsProgramRunning says yes this many times (-1: always)
    bool startWorks = true;
    int setupStatus = 0;
    int elevationResult = 0;
    bool elevatedCopy = false;
    int sleeps = 0;
    // started collects restarts, which are not waited for; ran collects setup runs, whose status
    // comes from setupStatus.
    std::vector<Started> started, ran;
    std::vector<std::vector<std::string>> elevated;

    bool IsFolderWritable(const std::string&) override { return writable; }
    bool IsProgramRunning(const std::string&) override {
        if (runningChecks < 0)
            return true;
        return runningChecks-- > 0;
    }
    void Sleep(int) override { ++sleeps; }
    bool StartProgram(const std::vector<std::string>& args, const std::string& folder) override {
        started.push_back({args, folder});
        return startWorks;
    }
    int RunProgram(const std::vector<std::string>& args, const std::string& folder) override {
        ran.push_back({args, folder});
        return setupStatus;
    }
    // The status is handed back unchanged; tests use 0, 255 and the two refusal constants.
    int RunSelfElevated(const std::vector<std::string>& args) override {
        elevated.push_back(args);
        return elevationResult;
    }
    bool IsElevatedCopy() override { return elevatedCopy; }
};

}  // namespace

class UpdateInstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_program = m_root / "prog dir";
        ::mkdir(m_program.c_str(), 0755);
        m_run = m_program + "/Glimmora";
        WriteFile(m_run, "old program", 0755);
        WriteFile(m_program + "/data.txt", "old data");
        m_zip = m_root / "update.zip";
        ASSERT_TRUE(WriteZip(m_zip, {ZipItem::File("Glimmora", "new program", 0100755),
                                     ZipItem::File("data.txt", "new data")}));
    }

    std::vector<std::string> Args(const std::string& package) const {
        return {"-src", package, "-dst", m_program, "-run", m_run, "-run_args", "/update_cleanup"};
    }

    // The logger lives in an inner scope so its destructor writes the last batch before the file
    // is read. The unlink makes the next call start a new file.
    int Run(const std::vector<std::string>& args) {
        std::ostringstream out;
        int code = 0;
        {
            base::CLogger log(m_root / "log.txt");
            CUpdateInstaller installer(m_system, log, out);
            code = installer.Run(args);
        }
        m_out = out.str();
        m_log = ReadFile(m_root / "log.txt");
        ::unlink((m_root / "log.txt").c_str());
        return code;
    }

    std::string Header(const std::string& package) const {
        return "Beginning Update\r\nSource: " + package + "\r\nDest: " + m_program + "\r\nRun: " + m_run +
               "\r\nRun Args: /update_cleanup\r\n";
    }
    // The expected restart: the -run path with the -run_args text split into one argument, started
    // in the program folder with a trailing slash.
    Started Restart() const { return {{m_run, "/update_cleanup"}, m_program + "/"}; }

    TempFolder m_root;
    CFakeSystem m_system;
    std::string m_program, m_run, m_zip, m_out, m_log;
};

TEST_F(UpdateInstallerTest, NoArgumentsShowsTheUsage) {
    // With no arguments the usage goes to stdout, the code is 0 and the log holds only its first
    // line, without the separator.
    EXPECT_EQ(Run({}), 0);
    EXPECT_EQ(
        m_out,
        "Expected: -src -dst -run\n    -src: source zip file\n    -dst: destination folder for extraction\n"
        "    -run: executable to run when finished\n    -run_args: arguments to pass to run\n");
    EXPECT_EQ(m_log, "Beginning Update\r\n");
    EXPECT_TRUE(m_system.started.empty());
}

TEST_F(UpdateInstallerTest, GoodZipWaitsAppliesAndRestartsWithExactLog) {
    // Two "running" answers before "ended" give two sleeps, checked below.
    m_system.runningChecks = 2;
    EXPECT_EQ(Run(Args(m_zip)), 0);
    EXPECT_EQ(m_log,
              Header(m_zip) +
                  "Run after application exists so waiting to delete\r\nUpdate via zip\r\nExtracting:\r\n"
                  "> Glimmora\r\n> data.txt\r\nFinished Unzip\r\n" +
                  kSeparator);
    // Stdout uses plain newlines, and its last line is "Finished" where the log says "Finished
    // Unzip".
    EXPECT_EQ(m_out, "Extracting:\n> Glimmora\n> data.txt\nFinished\n");
    EXPECT_EQ(m_system.sleeps, 2);
    EXPECT_EQ(m_system.started, std::vector<Started>{Restart()});
    EXPECT_EQ(ReadFile(m_run), "new program");
    EXPECT_EQ(ReadFile(m_program + "/data.txt"), "new data");
}

TEST_F(UpdateInstallerTest, OutcomesOfTheMainFlow) {
    struct Case {
        const char* what;
        std::string package;
        bool programExists;
        int runningChecks;
        bool startWorks;
        int code;
        bool applied;
        std::vector<std::string> logLines;
    };
    const std::string msi = m_root / "update.msi";
    WriteFile(msi, "msi");
    const std::string capital = m_root / "UPDATE.ZIP";
    ASSERT_TRUE(WriteZip(capital, {ZipItem::File("Glimmora", "new program", 0100755)}));
    const std::string broken = m_root / "broken.zip";
    ZipItem bad = ZipItem::File("zz.txt", "payload");
    bad.forceCrc = true;
    bad.crc = 1;
    bad.uncompressedSize = 7;
    ASSERT_TRUE(WriteZip(broken, {ZipItem::File("Glimmora", "new program", 0100755), bad}));
    const std::string missing = m_root / "missing.zip";
    // Codes: 0 success, -1 failure, -2 restart failure. The last applies even when the package
    // also failed, as in "restart fails and kind unknown". An absent program is never waited for,
    // even with runningChecks -1, while a present program that never ends makes the installer give
    // up.
    const Case cases[] = {
        {"unknown kind", msi, true, 0, true, -1, false, {"Unknown package type FAILED: " + msi}},
        {"capital extension", capital, true, 0, true, 0, true, {"> Glimmora", "Finished Unzip"}},
        {"program absent", m_zip, false, -1, true, 0, true, {"Finished Unzip"}},
        {"program never ends", m_zip, true, -1, true, -1, false, {"FAILED to delete run after application"}},
        {"restart fails", m_zip, true, 0, false, -2, true, {"Finished Unzip", "Run after update FAILED"}},
        {"restart fails and kind unknown", msi, true, 0, false, -2, false, {"Run after update FAILED"}},
        {"broken archive", broken, true, 0, true, -1, false, {"> zz.txt FAILED", "Update FAILED: "}},
        {"missing archive", missing, true, 0, true, -1, false, {"Failed to open " + missing}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp rewrites the old program, the old data and the zip, so each case starts from the
        // same files; the fake is replaced as well.
        SetUp();
        if (!c.programExists)
            ::unlink(m_run.c_str());
        m_system = CFakeSystem();
        m_system.runningChecks = c.runningChecks;
        m_system.startWorks = c.startWorks;
        EXPECT_EQ(Run(Args(c.package)), c.code);
        for (const std::string& line : c.logLines)
            EXPECT_NE(m_log.find(line), std::string::npos) << line;
        EXPECT_EQ(m_log.find("waiting to delete") != std::string::npos, c.programExists);
        EXPECT_EQ(m_log.substr(m_log.size() - kSeparator.size()), kSeparator);
        // Every case restarts the program exactly once, whether or not the package was applied.
        EXPECT_EQ(m_system.started, std::vector<Started>{Restart()});
        if (c.programExists) {
            EXPECT_EQ(ReadFile(m_run), c.applied ? "new program" : "old program");
        }
        if (!c.applied) {
            EXPECT_EQ(ReadFile(m_program + "/data.txt"), "old data");
        }
    }
    // m_out holds only the last case's stdout, the missing archive.
    EXPECT_NE(m_out.find("Failed to open " + missing), std::string::npos);
}

TEST_F(UpdateInstallerTest, UnwritableDestinationAsksForElevation) {
    m_system.writable = false;
    // Elevation with result 0 returns 0. The elevated copy gets the same arguments this run
    // received, and the restart is still done here.
    EXPECT_EQ(Run(Args(m_zip)), 0);
    EXPECT_EQ(m_log, Header(m_zip) +
                         "Un-writeable destination FAILED\r\nSpaning Self with runas verb to use UAC\r\n" +
                         kSeparator);
    EXPECT_EQ(m_system.elevated, std::vector<std::vector<std::string>>{Args(m_zip)});
    // The program starts again from this run, with the user's rights, once the elevated run ended.
    EXPECT_EQ(m_system.started, std::vector<Started>{Restart()});

    // An elevated run that failed to apply still leaves the program running, and says so.
    m_system = CFakeSystem();
    m_system.writable = false;
    m_system.elevationResult = 255;
    // A failed elevated run, status 255, makes this run return -1, yet it restarts the program.
    EXPECT_EQ(Run(Args(m_zip)), -1);
    EXPECT_EQ(m_system.started, std::vector<Started>{Restart()});

    // Both refusal kinds give -1, a log line mentioning elevation, a restart and an unchanged
    // program.
    for (int refusal : {IInstallerSystem::kElevationRefused, IInstallerSystem::kElevationUnavailable}) {
        m_system = CFakeSystem();
        m_system.writable = false;
        m_system.elevationResult = refusal;
        EXPECT_EQ(Run(Args(m_zip)), -1);
        EXPECT_NE(m_log.find("Elevation"), std::string::npos);
        EXPECT_EQ(m_system.started, std::vector<Started>{Restart()});
        EXPECT_EQ(ReadFile(m_run), "old program");
    }
}

TEST_F(UpdateInstallerTest, ElevatedCopyAppliesThePackageAndLeavesTheRestartToTheUsersRun) {
    // The elevated copy applies the package but starts nothing.
    m_system.elevatedCopy = true;
    EXPECT_EQ(Run(Args(m_zip)), 0);
    EXPECT_EQ(ReadFile(m_run), "new program");
    EXPECT_TRUE(m_system.started.empty());

    // Elevated and still unable to write: it fails and never elevates again.
    WriteFile(m_run, "old program", 0755);
    m_system = CFakeSystem();
    m_system.elevatedCopy = true;
    m_system.writable = false;
    // Elevated and unwritable: it logs both failures, returns -1, asks for no further elevation
    // and starts nothing.
    EXPECT_EQ(Run(Args(m_zip)), -1);
    EXPECT_EQ(m_log, Header(m_zip) +
                         "Un-writeable destination FAILED\r\nElevated run cannot write the destination "
                         "either FAILED\r\n" +
                         kSeparator);
    EXPECT_TRUE(m_system.elevated.empty());
    EXPECT_TRUE(m_system.started.empty());
    EXPECT_EQ(ReadFile(m_run), "old program");
}

TEST_F(UpdateInstallerTest, SetupProgramIsRunAndWaitedFor) {
    const std::string setup = m_root / "setup.exe";
    // Mode 0644 has no execute bit, so the check below shows the installer adds the owner's
    // execute bit before running it.
    WriteFile(setup, "#!/bin/sh\n", 0644);
    EXPECT_EQ(Run(Args(setup)), 0);
    // The setup gets no arguments and runs in the folder holding the package.
    EXPECT_EQ(m_system.ran, (std::vector<Started>{{{setup}, m_root.Path()}}));
    EXPECT_EQ(ModeOf(setup) & 0100, 0100u);  // made executable for its owner
    EXPECT_NE(m_log.find("Update via setup\r\n"), std::string::npos);
    EXPECT_EQ(m_system.started, std::vector<Started>{Restart()});

    m_system = CFakeSystem();
    // A status of -1 means the setup could not be started; it is logged with the setup's path and
    // the restart still happens.
    m_system.setupStatus = -1;
    EXPECT_EQ(Run(Args(setup)), -1);
    EXPECT_NE(m_log.find("Starting Update Setup Installer Failed\r\n> " + setup + "\r\n"), std::string::npos);
    EXPECT_EQ(m_system.started, std::vector<Started>{Restart()});

    m_system = CFakeSystem();
    // A nonzero exit status from the setup is logged with its value and makes the run fail.
    m_system.setupStatus = 3;
    EXPECT_EQ(Run(Args(setup)), -1);
    EXPECT_NE(m_log.find("exit code 3"), std::string::npos);
}

TEST_F(UpdateInstallerTest, ParseErrorIsReportedAndWhatWasParsedIsUsed) {
    std::vector<std::string> args = Args(m_zip);
    // resize(6) drops -run_args and its value. A repeated -src is then reported first on stdout,
    // checked by rfind at 0 as a prefix test. The first -src is kept, and the program restarts
    // with no arguments.
    args.resize(6);  // no -run_args
    args.push_back("-src");
    args.push_back("again.zip");
    EXPECT_EQ(Run(args), 0);
    EXPECT_EQ(m_out.rfind("Parameters are used twice\n", 0), 0u);
    EXPECT_NE(m_log.find("Beginning Update\r\nParameters are used twice\r\nSource: " + m_zip),
              std::string::npos);
    EXPECT_EQ(m_system.started, (std::vector<Started>{{{m_run}, m_program + "/"}}));
}

// Blanks separate arguments and quotes group them; a pair of empty quotes gives an empty argument,
// and a string of only blanks gives none.
TEST(ProgramArgumentsTest, SplitAtBlanksWithQuotesGrouping) {
    EXPECT_EQ(SplitProgramArguments("/update_cleanup"), std::vector<std::string>{"/update_cleanup"});
    EXPECT_EQ(SplitProgramArguments("  a  \"b c\" \"\" d"), (std::vector<std::string>{"a", "b c", "", "d"}));
    EXPECT_TRUE(SplitProgramArguments("   ").empty());
}
