/*
 * Gives tests that run real servers on loopback their surroundings: ports probed by binding a
 * throw-away socket, bounded waits for a listener, a local account made and removed with the
 * system's user tools, and a CA whose certificates the openssl command line makes. TryPort
 * underlies both the free-port search, which binds on every address, and the listening check,
 * which connects. TestUser and TestCa retry or report failure through IsValid rather than
 * throwing, so a test checks that before using them.
 */
#include "tests/support/LoopbackPeers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

namespace peers {

using testutil::RunProgram;

namespace {

// Each character is one of the 36 in kChars, drawn from std::random_device.
std::string RandomText(size_t length) {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::string text;
    for (size_t i = 0; i < length; ++i)
        text += kChars[device() % (sizeof(kChars) - 1)];
    return text;
}

// Binds a fresh socket to host:port, or connects it there; whether that worked.
bool TryPort(int port, const std::string& host, bool connect) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1)
        return false;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // The same address serves both uses; the socket is closed at once, so a successful bind leaves
    // the port free again.
    const auto use = connect ? ::connect : ::bind;
    const bool ok = use(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

bool PortAccepts(int port, const std::string& host) {
    return TryPort(port, host, true);
}

bool IsRoot() {
    return ::geteuid() == 0;
}

testutil::ChildProcess::Options ServerOptions(const std::string& logFile) {
    testutil::ChildProcess::Options options;
    options.outputFile = logFile;
    options.appendOutput = true;
    options.ownGroup = true;
    return options;
}

namespace {

// Ports are chosen from here up to the first port the kernel hands out to outgoing connections:
// such a port is never taken meanwhile by a browser's or a server's own connection.
constexpr int kLowestPort = 10000;

int EphemeralLow() {
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    int low = 0;
    // The kernel's lower bound is used only when it reads as a number above 11000; otherwise 32768
    // is assumed.
    return range >> low && low > kLowestPort + 1000 ? low : 32768;
}

}  // namespace

int FreePort() {
    return FreePortRange(1);
}

int FreePortRange(int count) {
    std::random_device device;
    // With a lower bound of 32768 and count 3, span is 22765: first lies in 10000..32764, so the
    // last port, at most 32766, stays below the kernel's range.
    const int span = EphemeralLow() - kLowestPort - count;
    // Up to 500 random starts; a span of zero or less returns 0 at once.
    for (int attempt = 0; attempt < 500 && span > 0; ++attempt) {
        const int first = kLowestPort + static_cast<int>(device() % static_cast<unsigned>(span));
        bool free = true;
        for (int p = first; p < first + count && free; ++p)
            free = TryPort(p, "0.0.0.0", false);
        if (free)
            return first;
    }
    return 0;
}

bool WaitForPort(int port, int timeoutMs, const std::string& host) {
    return testutil::WaitUntil([&] { return PortAccepts(port, host); }, timeoutMs);
}

TestUser::TestUser(const std::string& home) {
    m_name = "glm" + RandomText(9);
    m_password = RandomText(16);
    // useradd and userdel take the account files' locks: several test processes may run at once.
    for (int attempt = 0; attempt < 50 && !m_valid; ++attempt) {
        // -M leaves the home to be made below, -U gives the account a group of its own name, which
        // Own relies on.
        int code = RunProgram({"/usr/sbin/useradd", "-M", "-U", "-d", home, "-s", "/bin/sh", m_name});
        if (code == 0)
            m_valid = true;
        else if (code != 10 && code != 1)
            break;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!m_valid)
        return;
    bool passwordSet = false;
    for (int attempt = 0; attempt < 50 && !passwordSet; ++attempt) {
        // chpasswd reads "name:password" lines on its input.
        passwordSet = RunProgram({"/usr/sbin/chpasswd"}, m_name + ":" + m_password + "\n") == 0;
        if (!passwordSet)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::mkdir(home.c_str(), 0755);
    Own(home);
    // The account counts as valid only when its password was set as well.
    m_valid = passwordSet;
}

TestUser::~TestUser() {
    if (m_name.empty())
        return;
    // m_name is always filled by the constructor, so removal is tried even when useradd failed; a
    // code other than 0 or 6 is retried up to 50 times.
    for (int attempt = 0; attempt < 50; ++attempt) {
        int code = RunProgram({"/usr/sbin/userdel", m_name});
        if (code == 0 || code == 6)
            break;  // 6: no such user
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void TestUser::Own(const std::string& path) const {
    RunProgram({"/bin/chown", m_name + ":" + m_name, path});
}

TestCa::TestCa(const std::string& folder) : m_folder(folder) {
    m_caFile = folder + "/ca.crt";
    m_caKey = folder + "/ca.key";
    // A two-day, unencrypted RSA 2048 CA key and certificate, marked critical as a CA that signs
    // certificates and revocation lists.
    m_valid = RunProgram({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                          "-subj", "/CN=Glimmora Test CA", "-keyout", m_caKey, "-out", m_caFile, "-addext",
                          "basicConstraints=critical,CA:TRUE", "-addext",
                          "keyUsage=critical,keyCertSign,cRLSign"}) == 0;
}

bool TestCa::MakeServerCertificate(const std::string& name, const std::string& altNames,
                                   std::string& certFile, std::string& keyFile) {
    certFile = m_folder + "/" + name + ".crt";
    keyFile = m_folder + "/" + name + ".key";
    std::string request = m_folder + "/" + name + ".csr";
    std::string extensions = m_folder + "/" + name + ".ext";
    if (!testutil::WriteFile(
            extensions,
            "subjectAltName=" + altNames + "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n",
            0600))
        return false;
    // First a new key and request, then the CA signs the request; -CAcreateserial makes the serial
    // file beside the CA on first use. The && stops at the first failing step.
    return RunProgram({"/usr/bin/openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + name,
                       "-keyout", keyFile, "-out", request}) == 0 &&
           RunProgram({"/usr/bin/openssl", "x509", "-req", "-in", request, "-CA", m_caFile, "-CAkey", m_caKey,
                       "-CAcreateserial", "-days", "2", "-extfile", extensions, "-out", certFile}) == 0;
}

bool TestCa::MakeSelfSignedCertificate(const std::string& name, const std::string& altNames,
                                       const std::string& certFile, const std::string& keyFile) {
    return RunProgram({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                       "-subj", "/CN=" + name, "-keyout", keyFile, "-out", certFile, "-addext",
                       "subjectAltName=" + altNames}) == 0;
}

std::string TestCa::Fingerprint(const std::string& certFile) {
    FILE* file = std::fopen(certFile.c_str(), "r");
    if (!file)
        return "";
    // Only the first PEM certificate in the file is read.
    X509* certificate = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    if (!certificate)
        return "";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    std::string text;
    // SHA-256 gives 32 bytes, so the text is 32 uppercase pairs joined by ':', 95 characters such
    // as "AB:01:...". A failed digest returns "".
    if (X509_digest(certificate, EVP_sha256(), digest, &length) == 1) {
        char pair[4];
        for (unsigned int i = 0; i < length; ++i) {
            std::snprintf(pair, sizeof pair, "%02X", digest[i]);
            text += (i ? ":" : "") + std::string(pair);
        }
    }
    X509_free(certificate);
    return text;
}

}  // namespace peers
