/*
 * Loopback peers for HTTP tests, each running beside the test. The scripted server and the cutting
 * relay share one shape: a listener on a kernel-chosen port, an accept thread polling in 50 ms
 * slices so that a set stopping event ends it, and one worker thread per connection, all joined on
 * destruction. NginxServer writes a config into its own temp folder, starts nginx in a process
 * group of its own, and waits until every address it should listen on accepts.
 */
#include "tests/support/HttpTestServers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/LoopbackPeers.h"
#include "tests/support/Waits.h"

namespace testsupport {

using testutil::ReadFile;
using testutil::WriteFile;

namespace fs = std::filesystem;

namespace {

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int ListenLoopback(int& port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof sa;
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 64) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &length) != 0) {
        close(fd);
        return -1;
    }
    port = ntohs(sa.sin_port);
    return fd;
}

// Accepts one connection, waiting in slices so that stopping is noticed; -1 when stopping.
int AcceptUnlessStopping(int listener, base::CEvent& stopping) {
    while (!stopping.IsSet()) {
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // A send that blocks longer than 5 s fails, so a handler writing to a peer that stopped
        // reading returns instead of holding up the destructor's join.
        timeval tv{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        return fd;
    }
    return -1;
}

// Connects over IPv4 to host, which must be a dotted address; -1 when the connection fails.
int ConnectLoopback(const std::string& host, int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, host.c_str(), &sa.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// Each byte is the top byte of a 32-bit state advanced once per position from a start derived from
// seed, so a given size and seed always give the same bytes.
std::string PatternBytes(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        bytes[i] = static_cast<char>(x >> 24);
    }
    return bytes;
}

bool SendAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL turns a closed peer into a failed send rather than a SIGPIPE ending the
        // test program; a short send loops for the rest.
        const ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// ---- scripted server ----

ScriptedHttpServer::ScriptedHttpServer(Handler handler) : m_handler(std::move(handler)) {
    m_listener = ListenLoopback(m_port);
    if (m_listener >= 0)
        m_acceptThread = std::thread(&ScriptedHttpServer::AcceptLoop, this);
}

ScriptedHttpServer::~ScriptedHttpServer() {
    // Set first: the accept loop sees it within one 50 ms slice and handlers waiting on Stopping
    // return, so the joins below end.
    m_stopping.Set();
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    // Workers are joined only after the accept thread, since that thread alone appends to
    // m_workers.
    for (std::thread& worker : m_workers)
        worker.join();
    if (m_listener >= 0)
        close(m_listener);
}

std::string ScriptedHttpServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<std::string> ScriptedHttpServer::Requests() const {
    std::lock_guard<std::mutex> lock(const_cast<std::mutex&>(m_mutex));
    return m_requests;
}

void ScriptedHttpServer::AcceptLoop() {
    for (int index = 0;; ++index) {
        const int fd = AcceptUnlessStopping(m_listener, m_stopping);
        if (fd < 0)
            return;
        ++m_connections;
        m_workers.emplace_back(&ScriptedHttpServer::Serve, this, index, fd);
    }
}

void ScriptedHttpServer::Serve(int index, int fd) {
    std::string request;
    const int64_t deadline = NowMs() + 5000;
    // Reads until the blank line ending the headers, 64 KiB, 5 s, or the peer closing; body bytes
    // that recv takes past the blank line stay in request.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536 && NowMs() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        char buffer[1024];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        request.append(buffer, static_cast<size_t>(n));
    }
    {
        // Recorded whether complete or not, before the handler runs, so Requests shows it even
        // while the handler stalls.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(request);
    }
    m_handler(index, request, fd);
    close(fd);
}

// ---- cutting relay ----

CuttingRelay::CuttingRelay(int targetPort, size_t cutAfter) : m_targetPort(targetPort), m_cutAfter(cutAfter) {
    m_listener = ListenLoopback(m_port);
    if (m_listener >= 0)
        m_acceptThread = std::thread(&CuttingRelay::AcceptLoop, this);
}

CuttingRelay::~CuttingRelay() {
    m_stopping.Set();
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    for (std::thread& worker : m_workers)
        worker.join();
    if (m_listener >= 0)
        close(m_listener);
}

void CuttingRelay::AcceptLoop() {
    for (int index = 0;; ++index) {
        const int fd = AcceptUnlessStopping(m_listener, m_stopping);
        if (fd < 0)
            return;
        ++m_connections;
        m_workers.emplace_back(&CuttingRelay::Relay, this, index, fd);
    }
}

void CuttingRelay::Relay(int index, int client) {
    // A target that refuses leaves target at -1: the loop is skipped and the client is just
    // closed.
    const int target = ConnectLoopback("127.0.0.1", m_targetPort);
    size_t passed = 0;
    while (target >= 0 && !m_stopping.IsSet()) {
        pollfd p[2] = {{client, POLLIN, 0}, {target, POLLIN, 0}};
        if (poll(p, 2, 50) <= 0)
            continue;
        char buffer[4096];
        if (p[0].revents) {
            const ssize_t n = recv(client, buffer, sizeof buffer, 0);
            // Client bytes pass to the target unchanged and uncounted; only target-to-client bytes
            // count toward the cut.
            if (n <= 0 || !SendAll(target, std::string(buffer, static_cast<size_t>(n))))
                break;
        }
        if (p[1].revents) {
            ssize_t n = recv(target, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            // Only connection 0 is cut. With cutAfter 1000, passed 900 and a 4096-byte read, 100
            // bytes go on and the break closes both sockets, so the client sees the stream end at
            // byte 1000.
            if (index == 0 && passed + static_cast<size_t>(n) >= m_cutAfter) {
                SendAll(client, std::string(buffer, m_cutAfter - passed));
                break;
            }
            passed += static_cast<size_t>(n);
            if (!SendAll(client, std::string(buffer, static_cast<size_t>(n))))
                break;
        }
    }
    if (target >= 0)
        close(target);
    close(client);
}

// ---- certificates ----

bool MakeTestCertificates(const std::string& folder, TestCertificates& out) {
    // caFile is filled even when the CA could not be made; the result says whether the CA and the
    // server certificate both exist.
    peers::TestCa ca(folder);
    out.caFile = ca.CaFile();
    return ca.IsValid() &&
           ca.MakeServerCertificate("server", "IP:127.0.0.1,DNS:localhost", out.certFile, out.keyFile);
}

// ---- nginx ----

NginxServer::NginxServer(const std::string& root, const TestCertificates& certificates) {
    // Up to three starts; each attempt picks fresh ports with FreePort.
    for (int attempt = 0; attempt < 3 && !Start(root, certificates); ++attempt) {
    }
}

NginxServer::~NginxServer() {
    Stop();
}

bool NginxServer::Start(const std::string& root, const TestCertificates& certificates) {
    const std::string dir = m_folder.Path();
    const bool https = !certificates.certFile.empty();
    m_httpPort = FreePort();
    m_httpsPort = https ? FreePort() : 0;
    fs::create_directories(dir + "tmp");
    std::ostringstream conf;
    conf << "daemon off;\nworker_processes 1;\npid " << dir << "nginx.pid;\nerror_log " << dir
         << "error.log;\n";
    // Under root, nginx would run its workers as another user; this keeps them as root.
    if (geteuid() == 0)
        conf << "user root;\n";
    // Each access-log line holds the request line, the status and the Range header, which
    // AccessLog returns as written.
    conf << "events { worker_connections 64; }\nhttp {\n"
         << "  log_format requests '$request $status $http_range';\n"
         << "  access_log " << dir << "access.log requests;\n";
    for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        conf << "  " << kind << "_temp_path " << dir << "tmp/" << kind << ";\n";
    conf << "  types { text/plain txt md5; application/zip zip; text/html html; text/css css;"
         << " text/javascript js; }\n"
         << "  default_type application/octet-stream;\n"
         << "  server {\n"
         << "    listen 127.0.0.1:" << m_httpPort << ";\n";
    if (https) {
        conf << "    listen 127.0.0.1:" << m_httpsPort << " ssl;\n"
             << "    listen 127.0.0.2:" << m_httpsPort << " ssl;\n"
             << "    ssl_certificate " << certificates.certFile << ";\n"
             << "    ssl_certificate_key " << certificates.keyFile << ";\n";
    } else {
        // A site's pages: also on a second address, and fetched anew on every load.
        conf << "    listen 127.0.0.2:" << m_httpPort << ";\n"
             << "    add_header Cache-Control no-store;\n";
    }
    conf << "    root " << root << ";\n  }\n}\n";
    WriteFile(dir + "nginx.conf", conf.str());

    testutil::ChildProcess::Options options;
    options.ownGroup = true;  // master and workers
    m_process = testutil::ChildProcess(
        {"/usr/sbin/nginx", "-e", dir + "error.log", "-p", dir, "-c", dir + "nginx.conf"}, options);
    if (!m_process.Started()) {
        m_error = "nginx could not be started";
        return false;
    }
    // The condition is also true once nginx has ended, so a failed start stops the wait early; the
    // two cases are told apart below.
    const bool listening = testutil::WaitUntil(
        [&] {
            if (m_process.Ended())
                return true;
            if (!https)
                return peers::PortAccepts(m_httpPort) && peers::PortAccepts(m_httpPort, "127.0.0.2");
            return peers::PortAccepts(m_httpPort) && peers::PortAccepts(m_httpsPort) &&
                   peers::PortAccepts(m_httpsPort, "127.0.0.2");
        },
        10000);
    if (listening && !m_process.Ended())
        return true;
    // An nginx that ended leaves m_error with the text of its error.log.
    if (m_process.Ended()) {
        m_process.Stop();
        m_error = ReadFile(dir + "error.log");
        return false;
    }
    // Still running but not listening on every address after 10 s: it is stopped so the next
    // attempt starts from scratch.
    m_error = "nginx did not listen: " + ReadFile(dir + "error.log");
    Stop();
    return false;
}

void NginxServer::Stop() {
    // nginx ends on TERM once its workers have; what is left after the bound is killed.
    m_process.Signal(SIGTERM);
    m_process.WaitExit(10000);
    m_process.Stop();
}

std::string NginxServer::HttpUrl(const std::string& path, const std::string& host) const {
    return "http://" + host + ":" + std::to_string(m_httpPort) + path;
}

std::string NginxServer::HttpsUrl(const std::string& path, const std::string& host) const {
    return "https://" + host + ":" + std::to_string(m_httpsPort) + path;
}

std::vector<std::string> NginxServer::AccessLog() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(m_folder.Path() + "access.log"));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace testsupport
