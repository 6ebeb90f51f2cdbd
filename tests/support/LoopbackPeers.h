// What tests that run real servers on loopback need around them: free ports, a wait for a port
// that listens, a throw-away local account and a throw-away CA. The servers themselves run as
// testutil::ChildProcess.
#pragma once

#include <string>

#include "tests/support/ChildProcess.h"

namespace peers {

// Whether the tests run as root (needed for local accounts and the servers).
bool IsRoot();

// How a server runs: in a session of its own, every standard descriptor on logFile (appended).
testutil::ChildProcess::Options ServerOptions(const std::string& logFile);

// A TCP port that nothing uses right now, below the range the kernel gives outgoing
// connections, so that no connection takes it before the test's server listens on it.
int FreePort();
// A run of count consecutive free ports, chosen the same way; returns the first (0 when none).
int FreePortRange(int count);
// Whether something accepts connections on host:port now.
bool PortAccepts(int port, const std::string& host = "127.0.0.1");
// Waits (bounded) until something accepts connections on host:port.
bool WaitForPort(int port, int timeoutMs = 10000, const std::string& host = "127.0.0.1");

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
    // Makes name.crt and name.key for the given subjectAltName (a server's), signed by the CA;
    // false on failure.
    bool MakeServerCertificate(const std::string& name, const std::string& altNames, std::string& certFile,
                               std::string& keyFile);
    // Writes a self-signed certificate (subject CN=name) and its key to certFile and keyFile,
    // replacing what they held; false on failure.
    static bool MakeSelfSignedCertificate(const std::string& name, const std::string& altNames,
                                          const std::string& certFile, const std::string& keyFile);
    // The SHA-256 fingerprint of a PEM certificate file as hex pairs joined by ':'; "" on failure.
    static std::string Fingerprint(const std::string& certFile);

private:
    std::string m_folder;
    std::string m_caFile;
    std::string m_caKey;
    bool m_valid = false;
};

}  // namespace peers
