// The update installer's main flow: reads its command line, waits for the old program to end,
// applies a "zip" package into the program folder or runs a "setup" package and waits for it,
// logs every step, and starts the program again with its arguments. What it needs from the
// system comes through IInstallerSystem, so that the flow runs headless in tests.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "installer/Logger.h"

namespace installer {

class IInstallerSystem {
public:
    // Results of RunSelfElevated besides the elevated run's exit status.
    static constexpr int kElevationUnavailable = -1;
    static constexpr int kElevationRefused = -2;

    virtual ~IInstallerSystem() = default;
    virtual bool IsFolderWritable(const std::string& folder) = 0;
    // True while a process runs the program file at path.
    virtual bool IsProgramRunning(const std::string& path) = 0;
    virtual void Sleep(int milliseconds) = 0;
    // Starts args[0] with args in workingFolder and does not wait; false when it could not start.
    virtual bool StartProgram(const std::vector<std::string>& args, const std::string& workingFolder) = 0;
    // Runs args[0] with args in workingFolder and waits for it: its exit status, or -1 when it
    // could not start.
    virtual int RunProgram(const std::vector<std::string>& args, const std::string& workingFolder) = 0;
    // Runs this installer again with elevated rights and the arguments given, and waits for it.
    virtual int RunSelfElevated(const std::vector<std::string>& args) = 0;
    // Whether this run is the elevated one that RunSelfElevated started: it applies the package
    // only, and the run that started it starts the program again with the user's own rights.
    virtual bool IsElevatedCopy() { return false; }
};

class CUpdateInstaller {
public:
    static constexpr int kFailed = -1;         // the update was not applied
    static constexpr int kRestartFailed = -2;  // the program could not be started again

    CUpdateInstaller(IInstallerSystem& system, base::CLogger& log, std::ostream& out);

    // args: the command-line arguments after the program's name. Returns 0, kFailed or kRestartFailed.
    int Run(const std::vector<std::string>& args);

    // 0 when every entry was applied; kFailed, with the folder left as it was, otherwise (also
    // when the package would leave program, started afterwards, unable to run).
    int UpdateViaZip(const std::string& package, const std::string& destination,
                     const std::string& program = "");
    // 0 when the setup program ran and ended with status 0; kFailed otherwise.
    int UpdateViaSetup(const std::string& package);

    // The wait for the old program: attempts checks, intervalMs apart (8 and 1000 by default).
    void SetWaitForProgram(int attempts, int intervalMs);

private:
    bool WaitForProgramEnd(const std::string& program);
    int RestartProgram(const std::string& program, const std::string& programArgs, int code);
    void Log(const std::string& line);
    void Print(const std::string& line);
    void LogSeparator();

    IInstallerSystem& m_system;
    base::CLogger& m_log;
    std::ostream& m_out;
    int m_waitAttempts = 8;
    int m_waitIntervalMs = 1000;
};

// Splits program arguments at blanks; double quotes group blanks into one argument and are dropped.
std::vector<std::string> SplitProgramArguments(const std::string& text);

}  // namespace installer
