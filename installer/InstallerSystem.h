// The installer's view of this machine: the writability probe, the process table, starting
// programs from argument vectors, and elevation through pkexec.
#pragma once

#include "installer/UpdateInstaller.h"

namespace installer {

class CInstallerSystem : public IInstallerSystem {
public:
    bool IsFolderWritable(const std::string& folder) override;
    // Looks for a process whose program image is the file at path (same device and inode).
    bool IsProgramRunning(const std::string& path) override;
    void Sleep(int milliseconds) override;
    bool StartProgram(const std::vector<std::string>& args, const std::string& workingFolder) override;
    int RunProgram(const std::vector<std::string>& args, const std::string& workingFolder) override;
    // "pkexec" (looked up in PATH) runs this program again with the same arguments. pkexec's own
    // results 126 (the request was dismissed or not authorised) and 127 count as refused.
    int RunSelfElevated(const std::vector<std::string>& args) override;
    // Started through pkexec by a run of this same program.
    bool IsElevatedCopy() override;
};

}  // namespace installer
