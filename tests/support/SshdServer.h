// An OpenSSH server on 127.0.0.1 with its own ed25519 host key and configuration in a folder of
// the test, allowing one account to log in with its password.
#pragma once

#include <string>

#include "tests/support/ChildProcess.h"

namespace peers {

class SshdServer {
public:
    SshdServer(const std::string& folder, const std::string& user);
    ~SshdServer();
    SshdServer(const SshdServer&) = delete;
    SshdServer& operator=(const SshdServer&) = delete;

    // Makes a new host key in place of the old one.
    bool MakeHostKey();
    // The host key's fingerprint as ssh-keygen prints it ("SHA256:...").
    std::string Fingerprint() const;
    // The known-hosts line that trusts the current host key on this port.
    std::string KnownHostsLine() const;

    // Starts on port (0: a free one) and waits until it listens.
    bool Start(int port = 0);
    void Stop();
    // Ends every SSH session of the server; it keeps listening.
    void DropSessions();
    // Stops (SIGSTOP) or resumes (SIGCONT) every SSH session of the server.
    void PauseSessions(bool pause);
    int Port() const { return m_port; }
    std::string Log() const;

private:
    std::string m_folder;
    std::string m_user;
    std::string m_key;
    int m_port = 0;
    testutil::ChildProcess m_process;
};

}  // namespace peers
