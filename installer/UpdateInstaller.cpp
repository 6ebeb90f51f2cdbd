/*
 * Drives one update run. It reads -src, -dst, -run and -run_args, and restarts itself elevated
 * through IInstallerSystem when the destination cannot be written. Otherwise it waits for the
 * program named by -run to end, applies the package by its extension (zip extraction or a setup
 * program it waits for), and starts the program again unless this run is the elevated copy. Each
 * path through Run logs its steps and ends the run's log with a separator. The result is 0,
 * kFailed or kRestartFailed, and a failed restart replaces the update's own result.
 */
#include "installer/UpdateInstaller.h"

#include <sys/stat.h>

#include <exception>

#include "core/base/CommandLineParser.h"
#include "core/base/PathHelpers.h"
#include "core/base/StringHelpers.h"
#include "installer/ZipExtractor.h"
#include "installer/ZipPackage.h"

namespace installer {

namespace {

// Printed when -src, -dst or -run has no value.
const char* const kUsage[] = {
    "Expected: -src -dst -run",
    "    -src: source zip file",
    "    -dst: destination folder for extraction",
    "    -run: executable to run when finished",
    "    -run_args: arguments to pass to run",
};

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// Example: a "b c" followed by two blanks and "" gives the three arguments a, b c and an empty
// one. The first blank pushes a, the quoted blank stays inside, the second blank pushes nothing
// because started is false, and the final quote pair pushes the empty argument.
std::vector<std::string> SplitProgramArguments(const std::string& text) {
    std::vector<std::string> args;
    std::string current;
    bool inQuotes = false, started = false;
    for (char c : text) {
        if (c == '"') {
            inQuotes = !inQuotes;
            // Setting started on a quote is what lets an empty quoted pair become an empty
            // argument.
            started = true;
        } else if ((c == ' ' || c == '\t') && !inQuotes) {
            if (started)
                args.push_back(current);
            current.clear();
            started = false;
        } else {
            current += c;
            started = true;
        }
    }
    if (started)
        args.push_back(current);
    return args;
}

CUpdateInstaller::CUpdateInstaller(IInstallerSystem& system, base::CLogger& log, std::ostream& out)
    : m_system(system), m_log(log), m_out(out) {}

void CUpdateInstaller::SetWaitForProgram(int attempts, int intervalMs) {
    m_waitAttempts = attempts;
    m_waitIntervalMs = intervalMs;
}

void CUpdateInstaller::Log(const std::string& line) {
    const std::string entry = line + "\r\n";
    m_log.Write(entry.c_str(), static_cast<int>(entry.size()));
}

void CUpdateInstaller::Print(const std::string& line) {
    m_out << line << std::endl;
}

void CUpdateInstaller::LogSeparator() {
    // A CRLF, a line of 106 '=' characters, then a blank line.
    const std::string separator = "\r\n" + std::string(106, '=') + "\r\n\r\n";
    m_log.Write(separator.c_str(), static_cast<int>(separator.size()));
}

int CUpdateInstaller::Run(const std::vector<std::string>& args) {
    Log("Beginning Update");

    CCommandLineParser parser;
    const char* const names[] = {"-src", "-dst", "-run", "-run_args"};
    for (const char* name : names)
        parser.AddParameter(CCommandLineParameter(name, true, CCommandLineParameter::kText));
    try {
        // A parse error is only printed and logged; any results the parser kept are still used,
        // and missing required values lead to the usage text below.
        parser.Parse(base::JoinCommandLineArgs(args));
    } catch (const std::exception& error) {
        Print(error.what());
        Log(error.what());
    }

    std::string values[4];
    const char* const labels[] = {"Source: ", "Dest: ", "Run: ", "Run Args: "};
    for (int i = 0; i < parser.GetResultCount(); ++i) {
        const CCommandLineParameter result = parser.GetResult(i);
        // When an option appears more than once, each value is logged and the last one is kept.
        for (int option = 0; option < 4; ++option) {
            if (result.name != names[option])
                continue;
            values[option] = result.value;
            Log(labels[option] + result.value);
        }
    }
    if (values[0].empty() || values[1].empty() || values[2].empty()) {
        for (const char* line : kUsage)
            Print(line);
        // The usage case returns 0 and starts nothing.
        return 0;
    }
    for (std::string& value : values)
        base::Trim(value, "\"");
    const std::string& package = values[0];
    const std::string& destination = values[1];
    const std::string& program = values[2];
    const std::string& programArgs = values[3];

    if (!m_system.IsFolderWritable(destination)) {
        Log("Un-writeable destination FAILED");
        if (m_system.IsElevatedCopy()) {
            // Elevated and still unable to write (a read-only mount, a share that maps root to
            // nobody): another elevation would not help. The run that started this one restarts
            // the program.
            Log("Elevated run cannot write the destination either FAILED");
            LogSeparator();
            return kFailed;
        }
        Log("Spaning Self with runas verb to use UAC");
        // The full original arguments are passed on, so the elevated copy parses the same options
        // again.
        const int status = m_system.RunSelfElevated(args);
        if (status == IInstallerSystem::kElevationUnavailable ||
            status == IInstallerSystem::kElevationRefused) {
            // Nothing was changed: the program runs again as it was.
            Log(status == IInstallerSystem::kElevationUnavailable ? "Elevation is not available FAILED"
                                                                  : "Elevation was refused FAILED");
            // kFailed is passed on unless the restart itself fails, in which case kRestartFailed
            // is returned.
            const int code = RestartProgram(program, programArgs, kFailed);
            LogSeparator();
            return code;
        }
        // The elevated run applied the package; the program starts again here, as the user.
        const int code = RestartProgram(program, programArgs, status == 0 ? 0 : kFailed);
        LogSeparator();
        return code;
    }

    int code = kFailed;
    bool apply = true;
    // A program file that does not exist means there is nothing to wait for.
    if (IsRegularFile(program)) {
        Log("Run after application exists so waiting to delete");
        if (!WaitForProgramEnd(program)) {
            // The package is not applied, but the restart below still happens, and code stays
            // kFailed.
            Log("FAILED to delete run after application");
            apply = false;
        }
    }
    if (apply) {
        const std::string extension = base::GetFileExtension(package);
        if (extension == "zip")
            code = UpdateViaZip(package, destination, program);
        else if (extension == "exe")
            code = UpdateViaSetup(package);
        else
            Log("Unknown package type FAILED: " + package);
    }
    // The elevated copy leaves the restart to the run that started it, so the program never runs
    // with elevated rights from here.
    if (!m_system.IsElevatedCopy())
        code = RestartProgram(program, programArgs, code);
    LogSeparator();
    return code;
}

// Returns true as soon as the program file is gone or no process runs it. With the defaults of 8
// attempts and 1000 ms it checks 8 times and sleeps 7 times, about 7 seconds. Zero or fewer
// attempts return false at once.
bool CUpdateInstaller::WaitForProgramEnd(const std::string& program) {
    for (int attempt = 0; attempt < m_waitAttempts; ++attempt) {
        if (!IsRegularFile(program) || !m_system.IsProgramRunning(program))
            return true;
        if (attempt + 1 < m_waitAttempts)
            m_system.Sleep(m_waitIntervalMs);
    }
    return false;
}

int CUpdateInstaller::RestartProgram(const std::string& program, const std::string& programArgs, int code) {
    // args[0] is the program path itself, and it starts in its own folder.
    std::vector<std::string> args{program};
    for (std::string& arg : SplitProgramArguments(programArgs))
        args.push_back(std::move(arg));
    if (!m_system.StartProgram(args, base::GetFolderPart(program))) {
        Log("Run after update FAILED");
        return kRestartFailed;
    }
    return code;
}

int CUpdateInstaller::UpdateViaZip(const std::string& package, const std::string& destination,
                                   const std::string& program) {
    Log("Update via zip");
    CZipExtractor zip;
    if (zip.Open(package) != kZipOk) {
        Print("Failed to open " + package);
        Log("Failed to open " + package);
        return kFailed;
    }
    zip.SetExtractFolder(destination);
    Print("Extracting:");
    Log("Extracting:");
    const ZipPackageResult result = ApplyZipPackage(zip, destination, program);
    // The archive is closed before the result is reported, whether or not the extraction
    // succeeded.
    zip.Close();
    if (result.code != kZipOk) {
        if (!result.failedEntry.empty()) {
            Print("> " + result.failedEntry + " FAILED");
            Log("> " + result.failedEntry + " FAILED");
        }
        Log("Update FAILED: " + result.reason + "; the program folder was left as it was");
        return kFailed;
    }
    // The entries are listed only after every one of them was applied.
    for (const std::string& name : result.entries) {
        Print("> " + name);
        Log("> " + name);
    }
    Print("Finished");
    Log("Finished Unzip");
    return 0;
}

int CUpdateInstaller::UpdateViaSetup(const std::string& package) {
    Log("Update via setup");
    // A downloaded setup program arrives without its execute bit.
    struct stat st {};
    // Only the owner execute bit is added and the other mode bits are kept; if chmod fails, the
    // failure shows up through RunProgram below.
    if (::stat(package.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IXUSR))
        ::chmod(package.c_str(), (st.st_mode & 07777) | S_IXUSR);
    const int status = m_system.RunProgram({package}, base::GetFolderPart(package));
    // A negative status means the setup program could not be started at all.
    if (status < 0) {
        Log("Starting Update Setup Installer Failed");
        Log("> " + package);
        return kFailed;
    }
    if (status != 0) {
        Log("Update Setup Installer FAILED with exit code " + std::to_string(status));
        return kFailed;
    }
    return 0;
}

}  // namespace installer
