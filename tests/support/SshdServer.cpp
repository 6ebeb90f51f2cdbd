/*
 * Runs sshd in the foreground as a child, configured by a file it writes into the test's folder,
 * with a host key that is kept there across restarts. Start writes the configuration and waits for
 * the pid file, and the port it picks is the one KnownHostsLine names. The session calls signal
 * only sshd's descendants, so the listener stays up.
 */
#include "tests/support/SshdServer.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "tests/support/LoopbackPeers.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Waits.h"

namespace peers {

using testutil::RunProgram;

SshdServer::SshdServer(const std::string& folder, const std::string& user)
    : m_folder(folder), m_user(user), m_key(folder + "/ssh_host_ed25519_key") {}

SshdServer::~SshdServer() {
    Stop();
}

// Both key files are removed first so ssh-keygen finds no existing key; -N "" gives the new key no
// passphrase.
bool SshdServer::MakeHostKey() {
    ::unlink(m_key.c_str());
    ::unlink((m_key + ".pub").c_str());
    return RunProgram({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "test", "-f", m_key}) ==
           0;
}

std::string SshdServer::Fingerprint() const {
    std::string out = m_folder + "/fingerprint.txt";
    ::unlink(out.c_str());
    // The old output was removed above, so a failed run yields an empty result. ssh-keygen -l
    // prints the bit count and then the fingerprint.
    RunProgram({"/usr/bin/ssh-keygen", "-E", "sha256", "-lf", m_key + ".pub"}, "", out);
    std::istringstream words(testutil::ReadFile(out));
    std::string bits, fingerprint;
    words >> bits >> fingerprint;
    return fingerprint;
}

std::string SshdServer::KnownHostsLine() const {
    std::istringstream words(testutil::ReadFile(m_key + ".pub"));
    std::string type, key;
    words >> type >> key;
    // The [host]:port form is how known_hosts names a host on a port other than 22; m_port is 0
    // until Start has run.
    return "[127.0.0.1]:" + std::to_string(m_port) + " " + type + " " + key + "\n";
}

bool SshdServer::Start(int port) {
    ::mkdir("/run/sshd", 0755);
    if (!testutil::Exists(m_key) && !MakeHostKey())
        return false;
    // With port 0, each attempt takes a new free port. A fixed port is tried again after 200 ms.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = port > 0 ? port : FreePort();
        // The old pid file is removed so one left by an earlier run is not taken as readiness; the
        // wait below also ends if sshd did not start or has exited.
        std::string pidFile = m_folder + "/sshd.pid";
        ::unlink(pidFile.c_str());
        std::string config = "Port " + std::to_string(m_port) + "\nListenAddress 127.0.0.1\nHostKey " +
                             m_key + "\nPidFile " + pidFile +
                             "\nUsePAM no\nPasswordAuthentication yes\nKbdInteractiveAuthentication no\n"
                             "PubkeyAuthentication no\nPermitRootLogin no\nAllowUsers " +
                             m_user +
                             "\nStrictModes no\nMaxStartups 100:30:200\nLogLevel INFO\n"
                             "Subsystem sftp internal-sftp\n";
        std::string configFile = m_folder + "/sshd_config";
        if (!testutil::WriteFile(configFile, config, 0600))
            return false;
        m_process = testutil::ChildProcess({"/usr/sbin/sshd", "-D", "-e", "-f", configFile},
                                           ServerOptions(m_folder + "/sshd.log"));
        // The pid file appears once the port listens.
        testutil::WaitUntil(
            [&] { return testutil::Exists(pidFile) || !m_process.Started() || m_process.Ended(); }, 10000);
        if (testutil::Exists(pidFile))
            return true;
        Stop();
        if (port > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

void SshdServer::Stop() {
    m_process.Stop();
}

void SshdServer::DropSessions() {
    m_process.KillDescendants();
}

void SshdServer::PauseSessions(bool pause) {
    for (pid_t child : m_process.Descendants())
        ::kill(child, pause ? SIGSTOP : SIGCONT);
}

std::string SshdServer::Log() const {
    return testutil::ReadFile(m_folder + "/sshd.log");
}

}  // namespace peers
