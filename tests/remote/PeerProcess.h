// Helpers for tests that run a real server on loopback: free ports, programs
// started and stopped by their process id, a throw-away local account and a throw-away CA.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/TempFolder.h"

namespace peers {

// Whether the tests run as root (needed for local accounts and the servers).
bool IsRoot();

// Runs argv to its end with input on its standard input; its output goes to logFile ("" drops
// it). Returns the exit code, -1 when it could not run or was killed.
int RunProgram(const std::vector<std::string>& argv, const std::string& input = "",
               const std::string& logFile = "");
// Starts argv in a session of its own with every standard descriptor on logFile; it is killed
// when the test process ends without stopping it.
pid_t StartProgram(const std::vector<std::string>& argv, const std::string& logFile);
// The live descendants of pid (children first, then theirs).
std::vector<pid_t> Descendants(pid_t pid);
// Kills the descendants of pid, deepest first, but not pid itself.
void KillDescendants(pid_t pid);
// Kills pid's descendants and pid, and reaps pid.
void StopProcess(pid_t pid);

// A TCP port on 127.0.0.1 that nothing listens on right now.
int FreePort();
// A run of count consecutive free ports; returns the first.
int FreePortRange(int count);
// Waits (bounded) until something accepts connections on 127.0.0.1:port.
bool WaitForPort(int port, int timeoutMs);

// A local account with a random password and the given home (created, owned by it).
// Removed by the destructor.
class TestUser {
public:
    explicit TestUser(const std::string& home);
    ~TestUser();
    TestUser(const TestUser&) = delete;
    TestUser& operator=(const TestUser&) = delete;
    bool IsValid() const { return m_valid; }
    const std::string& Name() const { return m_name; }
    const std::string& Password() const { return m_password; }
    // Gives path to the account.
    void Own(const std::string& path) const;

private:
    std::string m_name;
    std::string m_password;
    bool m_valid = false;
};

// A throw-away CA in folder, and server certificates signed by it.
class TestCa {
public:
    explicit TestCa(const std::string& folder);
    bool IsValid() const { return m_valid; }
    const std::string& CaFile() const { return m_caFile; }
    // Makes name.crt and name.key for the given subjectAltName; false on failure.
    bool MakeServerCertificate(const std::string& name, const std::string& altNames, std::string& certFile,
                               std::string& keyFile);

private:
    std::string m_folder;
    std::string m_caFile;
    std::string m_caKey;
    bool m_valid = false;
};

}  // namespace peers
