// The installer as a real process: it waits for a running old program, applies a package and
// starts the program again; broken packages leave the program folder as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "tests/installer/TestFolder.h"
#include "tests/installer/ZipBuilder.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Waits.h"

using namespace installer_test;

namespace {

const std::string kSeparator = "\r\n" + std::string(106, '=') + "\r\n\r\n";

// Starts args with the test's environment plus overrides ("NAME=value"); stdout goes to output.
testutil::ChildProcess Spawn(const std::vector<std::string>& args, const std::vector<std::string>& overrides,
                             const std::string& output = "/dev/null") {
    testutil::ChildProcess::Options options;
    options.environment = overrides;
    options.unset = {"FAKE_PROGRAM_WAIT_FOR", "PKEXEC_UID"};
    options.outputFile = output;
    return testutil::ChildProcess(args, options);
}

// The exit status, or -1 when the process did not end in time (it is killed).
int WaitExit(testutil::ChildProcess& process) {
    const std::optional<int> code = process.WaitExit(60000);
    process.Stop();
    return code ? *code : -1;
}

}  // namespace

class InstallerProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_program = m_root / "Program Files";
        ::mkdir(m_program.c_str(), 0755);
        m_run = m_program + "/Glimmora";
        m_fake = ReadFile(FAKE_PROGRAM);
        ASSERT_FALSE(m_fake.empty());
        WriteFile(m_run, m_fake, 0755);
        WriteFile(m_program + "/data.txt", "old data");
        m_zip = m_root / "update.zip";
        ASSERT_TRUE(WriteZip(
            m_zip, {ZipItem::File("Glimmora", m_fake, 0100755), ZipItem::File("data.txt", "new data"),
                    ZipItem::File("lib/readme.txt", "read me")}));
        m_record = m_root / "record.txt";
        m_env = {"ALLUSERSPROFILE=" + (m_root / "common"), "APPDATA=" + (m_root / "appdata"),
                 "FAKE_PROGRAM_RECORD=" + m_record};
    }

    std::vector<std::string> Command(const std::string& package, const std::string& run = "") const {
        return {INSTALLER_PROGRAM,         "-src",      package,          "-dst", m_program, "-run",
                run.empty() ? m_run : run, "-run_args", "/update_cleanup"};
    }

    int RunInstaller(const std::vector<std::string>& command, const std::vector<std::string>& extraEnv = {}) {
        std::vector<std::string> env = m_env;
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        testutil::ChildProcess installer = Spawn(command, env, m_root / "out.txt");
        EXPECT_TRUE(installer.Started());
        return WaitExit(installer);
    }

    std::string Log() const {
        return ReadFile(m_root / "common/Orvane Soft/Orvane Softs Update Installer-log.txt");
    }

    // The restarted program's record: its working folder and arguments.
    std::string Restarted() {
        if (!testutil::WaitUntil([&] { return Exists(m_record); }))
            return "(not started)";
        const std::string record = ReadFile(m_record);
        ::unlink(m_record.c_str());
        return record;
    }

    TempFolder m_root;
    std::string m_program, m_run, m_fake, m_zip, m_record;
    std::vector<std::string> m_env;
};

TEST_F(InstallerProcessTest, WaitsForTheOldProgramAppliesTheZipAndStartsItAgain) {
    std::vector<std::string> oldEnv = m_env;
    oldEnv.push_back("FAKE_PROGRAM_WAIT_FOR=" + (m_root / "stop"));
    testutil::ChildProcess old = Spawn({m_run}, oldEnv);
    ASSERT_TRUE(old.Started());
    testutil::ChildProcess installer = Spawn(Command(m_zip), m_env, m_root / "out.txt");
    ASSERT_TRUE(installer.Started());

    // While the old program runs, the installer waits and changes nothing: it sleeps between
    // looks only once it has seen the program running, and applies nothing before it ends.
    ASSERT_TRUE(testutil::WaitUntil([&] { return testutil::SleepsInTimer(installer.Pid()); }));
    EXPECT_FALSE(installer.Ended());
    EXPECT_EQ(ReadFile(m_program + "/data.txt"), "old data");

    WriteFile(m_root / "stop", "");
    EXPECT_EQ(WaitExit(old), 0);
    EXPECT_EQ(WaitExit(installer), 0);
    EXPECT_EQ(ReadFile(m_program + "/data.txt"), "new data");
    EXPECT_EQ(ReadFile(m_program + "/lib/readme.txt"), "read me");
    EXPECT_EQ(ModeOf(m_run), 0755u);
    EXPECT_EQ(Restarted(), m_program + "\n/update_cleanup\n");
    const std::string log = Log();
    for (const char* line :
         {"Beginning Update\r\n", "Run after application exists so waiting to delete\r\n",
          "Update via zip\r\nExtracting:\r\n> Glimmora\r\n> data.txt\r\n> lib/readme.txt\r\n"
          "Finished Unzip\r\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    EXPECT_EQ(log.substr(log.size() - kSeparator.size()), kSeparator);
    EXPECT_NE(ReadFile(m_root / "out.txt").find("Extracting:\n> Glimmora\n"), std::string::npos);

    // A second run appends a second section to the same log.
    EXPECT_EQ(RunInstaller(Command(m_zip)), 0);
    EXPECT_EQ(Restarted(), m_program + "\n/update_cleanup\n");
    EXPECT_EQ(Log().rfind("Beginning Update"), log.size());
}

TEST_F(InstallerProcessTest, BrokenPackageLeavesTheFolderAndStartsTheProgramAgain) {
    ZipItem badCrc = ZipItem::File("zz.txt", "payload");
    badCrc.forceCrc = true;
    badCrc.crc = 7;
    badCrc.uncompressedSize = 7;
    const std::string good = ReadFile(m_zip);
    struct Case {
        const char* what;
        std::vector<ZipItem> extra;  // entries after the good ones
        bool truncate;
        bool plantLink;
        const char* logged;
    };
    const Case cases[] = {
        {"bad CRC", {badCrc}, false, false, "> zz.txt FAILED"},
        {"parent step", {ZipItem::File("../escape.txt", "x")}, false, false, "> ../escape.txt FAILED"},
        {"absolute name", {ZipItem::File(m_root / "escape.txt", "x")}, false, false, "escape.txt FAILED"},
        {"truncated", {}, true, false, "Failed to open "},
        {"planted link", {}, false, true, "> lib/readme.txt FAILED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ZipItem> items = {ZipItem::File("Glimmora", m_fake, 0100755),
                                      ZipItem::File("data.txt", "new data"),
                                      ZipItem::File("lib/readme.txt", "read me")};
        items.insert(items.end(), c.extra.begin(), c.extra.end());
        const std::string package = m_root / "broken.zip";
        ASSERT_TRUE(WriteZip(package, items));
        if (c.truncate)
            WriteFile(package, good.substr(0, good.size() - 30));
        ::mkdir((m_root / "outside").c_str(), 0755);
        if (c.plantLink) {
            ASSERT_EQ(::symlink((m_root / "outside").c_str(), (m_program + "/lib").c_str()), 0);
        }
        const auto before = Snapshot(m_program);

        EXPECT_EQ(RunInstaller(Command(package)), 255);
        EXPECT_EQ(Snapshot(m_program), before);
        EXPECT_TRUE(Snapshot(m_root / "outside").empty());
        EXPECT_FALSE(Exists(m_root / "escape.txt"));
        EXPECT_EQ(Restarted(), m_program + "\n/update_cleanup\n");
        const std::string log = Log();
        const std::string section = log.substr(log.rfind("Beginning Update"));
        EXPECT_NE(section.find(c.logged), std::string::npos) << section;
        EXPECT_EQ(section.find("Finished Unzip"), std::string::npos);
        ::unlink((m_program + "/lib").c_str());
    }
}

// Archive tools on Windows write entries without a Unix mode (hosts MS-DOS, NTFS, VFAT and 7):
// such an entry keeps the permission bits of the file it replaces, so the program still starts.
// A package after which the program would not be executable is not applied at all.
TEST_F(InstallerProcessTest, WindowsHostEntriesKeepTheProgramExecutable) {
    const auto windowsEntry = [](const std::string& name, const std::string& data, int host, unsigned mode) {
        ZipItem item = ZipItem::File(name, data, mode);
        item.host = host;
        item.dosAttributes = 0x20;  // archive
        return item;
    };
    struct Case {
        const char* what;
        int host;
        unsigned mode;  // the entry's own mode, 0 for none
        bool applied;
    };
    const Case cases[] = {
        {"MS-DOS, no mode", 0, 0, true},
        {"Windows NT, no mode", 11, 0, true},
        {"VFAT, no mode", 14, 0, true},
        {"host 7, no mode", 7, 0, true},
        {"MS-DOS with an executable mode", 0, 0100755, true},
        {"NTFS with a mode that is not executable", 11, 0100644, false},
        {"Unix with a mode that is not executable", 3, 0100644, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(m_run, m_fake, 0755);
        WriteFile(m_program + "/data.txt", "old data", 0640);
        const std::string package = m_root / "windows.zip";
        ASSERT_TRUE(WriteZip(package, {windowsEntry("Glimmora", m_fake, c.host, c.mode),
                                       windowsEntry("data.txt", "new data", c.host, 0)}));
        const auto before = Snapshot(m_program);

        EXPECT_EQ(RunInstaller(Command(package)), c.applied ? 0 : 255);
        EXPECT_EQ(Restarted(), m_program + "\n/update_cleanup\n");
        EXPECT_EQ(ModeOf(m_run), 0755u);
        if (c.applied) {
            EXPECT_EQ(ReadFile(m_program + "/data.txt"), "new data");
            EXPECT_EQ(ModeOf(m_program + "/data.txt"), 0640u);
        } else {
            EXPECT_EQ(Snapshot(m_program), before);
            const std::string log = Log();
            const std::string section = log.substr(log.rfind("Beginning Update"));
            EXPECT_NE(section.find("> Glimmora FAILED"), std::string::npos) << section;
            EXPECT_NE(section.find("unable to start"), std::string::npos) << section;
        }
    }
}

TEST_F(InstallerProcessTest, SetupPackageIsRunAndWaitedFor) {
    const std::string setup = m_root / "setup.exe";
    WriteFile(setup,
              "#!/bin/sh\necho started > \"" + (m_root / "marker") + "\"\nsleep 0.2\necho ended >> \"" +
                  (m_root / "marker") + "\"\n",
              0644);  // as downloaded: no execute bit
    EXPECT_EQ(RunInstaller(Command(setup)), 0);
    EXPECT_EQ(ReadFile(m_root / "marker"), "started\nended\n");
    EXPECT_EQ(Restarted(), m_program + "\n/update_cleanup\n");
    EXPECT_NE(Log().find("Update via setup\r\n"), std::string::npos);
}

TEST_F(InstallerProcessTest, ProgramThatCannotStartGives254) {
    const std::string notes = m_program + "/notes.txt";
    WriteFile(notes, "not a program", 0644);
    EXPECT_EQ(RunInstaller(Command(m_zip, notes)), 254);
    EXPECT_EQ(ReadFile(m_program + "/data.txt"), "new data");
    EXPECT_NE(Log().find("Run after update FAILED\r\n"), std::string::npos);
}

TEST_F(InstallerProcessTest, UnwritableDestinationGoesThroughPkexec) {
    // A folder below a plain file can never be written, whoever runs the test.
    WriteFile(m_root / "plain", "");
    const std::string blocked = m_root / "plain/program";
    std::vector<std::string> command = Command(m_zip);
    command[4] = blocked;
    ::mkdir((m_root / "bin").c_str(), 0755);
    WriteFile(m_root / "bin/pkexec",
              "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$PKEXEC_RECORD\"\nexit $PKEXEC_STATUS\n", 0755);
    const std::vector<std::string> fakePkexec = {"PATH=" + (m_root / "bin"),
                                                 "PKEXEC_RECORD=" + (m_root / "pkexec.txt")};

    std::vector<std::string> env = fakePkexec;
    env.push_back("PKEXEC_STATUS=0");
    EXPECT_EQ(RunInstaller(command, env), 0);
    char real[4096] = {};
    ASSERT_TRUE(::realpath(INSTALLER_PROGRAM, real));
    std::string expected = std::string(real) + "\n";
    for (size_t i = 1; i < command.size(); ++i)
        expected += command[i] + "\n";
    EXPECT_EQ(ReadFile(m_root / "pkexec.txt"), expected);
    const std::string log = Log();
    EXPECT_NE(log.find("Un-writeable destination FAILED\r\nSpaning Self with runas verb to use UAC\r\n" +
                       kSeparator),
              std::string::npos);

    // Refused, or no pkexec at all: nothing changes and the program runs again.
    env = fakePkexec;
    env.push_back("PKEXEC_STATUS=126");
    EXPECT_EQ(RunInstaller(command, env), 255);
    EXPECT_EQ(Restarted(), m_program + "\n/update_cleanup\n");
    EXPECT_EQ(RunInstaller(command, {"PATH=" + (m_root / "nothing")}), 255);
    EXPECT_EQ(Restarted(), m_program + "\n/update_cleanup\n");
    EXPECT_EQ(ReadFile(m_program + "/data.txt"), "old data");
}

TEST_F(InstallerProcessTest, ElevatedCopyThatCannotWriteFailsWithoutElevatingAgain) {
    // A read-only mount or a share that maps root to nobody: the elevated copy cannot write
    // either. This pkexec runs the installer as pkexec does and stops a loop after a few rounds.
    WriteFile(m_root / "plain", "");
    std::vector<std::string> command = Command(m_zip);
    command[4] = m_root / "plain/program";
    ::mkdir((m_root / "bin").c_str(), 0755);
    WriteFile(m_root / "bin/pkexec",
              "#!/bin/sh\necho round >> \"$PKEXEC_RECORD\"\n"
              "[ \"$(wc -l < \"$PKEXEC_RECORD\")\" -gt 3 ] && exit 1\n"
              "PKEXEC_UID=$(id -u) exec \"$@\"\n",
              0755);
    const std::string rounds = m_root / "pkexec.txt";
    EXPECT_EQ(
        RunInstaller(command, {"PATH=" + (m_root / "bin") + ":/usr/bin:/bin", "PKEXEC_RECORD=" + rounds}),
        255);
    EXPECT_EQ(ReadFile(rounds), "round\n");
    EXPECT_EQ(Restarted(), m_program + "\n/update_cleanup\n");
    // Both runs say the folder cannot be written; only the first one elevates. The two sections
    // may interleave, since each run writes its log out in batches.
    const std::string log = Log();
    const auto count = [&](const std::string& text) {
        int found = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++found;
        return found;
    };
    EXPECT_EQ(count("Un-writeable destination FAILED\r\n"), 2) << log;
    EXPECT_EQ(count("Spaning Self with runas verb to use UAC\r\n"), 1) << log;
    EXPECT_EQ(ReadFile(m_program + "/data.txt"), "old data");
}
