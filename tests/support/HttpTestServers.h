// Peers for the HTTP tests, all on loopback: a scripted server whose answers a test writes by
// hand (for what real servers never do: bodies cut off, stalls, lies), a relay that cuts its
// first connection after a number of bytes, a throw-away certificate authority, and Debian's
// nginx serving a folder over http and https.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/base/Event.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackPeers.h"
#include "tests/support/TempFolder.h"

namespace testsupport {

// Bytes that differ from position to position, so that a misplaced block shows.
std::string PatternBytes(size_t size, unsigned seed = 1);

// Sends every byte or gives up; false when the peer went away.
bool SendAll(int fd, const std::string& data);

class ScriptedHttpServer {
public:
    // Called once per connection, in order, with the connection's index (0 first), the request
    // text up to and including its empty line, and the socket to answer on. The socket is closed
    // when the handler returns.
    using Handler = std::function<void(int index, const std::string& request, int fd)>;

    explicit ScriptedHttpServer(Handler handler);
    ~ScriptedHttpServer();  // stops: ends stalls, closes the listener, joins every thread

    int Port() const { return m_port; }
    std::string Url(const std::string& path) const;
    std::vector<std::string> Requests() const;
    int Connections() const { return m_connections.load(); }
    // Set when the server stops; a handler that stalls waits on it (bounded).
    base::CEvent& Stopping() { return m_stopping; }

private:
    void AcceptLoop();
    void Serve(int index, int fd);

    Handler m_handler;
    int m_listener = -1;
    int m_port = 0;
    std::thread m_acceptThread;
    std::mutex m_mutex;
    std::vector<std::thread> m_workers;
    std::vector<std::string> m_requests;
    std::atomic<int> m_connections{0};
    base::CEvent m_stopping;
};

// Relays connections to 127.0.0.1:targetPort byte for byte; the first connection is cut after
// cutAfter bytes from the target have been passed on.
class CuttingRelay {
public:
    CuttingRelay(int targetPort, size_t cutAfter);
    ~CuttingRelay();
    int Port() const { return m_port; }
    int Connections() const { return m_connections.load(); }

private:
    void AcceptLoop();
    void Relay(int index, int client);

    int m_targetPort;
    size_t m_cutAfter;
    int m_listener = -1;
    int m_port = 0;
    std::thread m_acceptThread;
    std::mutex m_mutex;
    std::vector<std::thread> m_workers;
    std::atomic<int> m_connections{0};
    base::CEvent m_stopping;
};

// A CA and a server certificate it signed for IP 127.0.0.1 and DNS localhost, made with the
// openssl tool in folder.
struct TestCertificates {
    std::string caFile;
    std::string certFile;
    std::string keyFile;
};
bool MakeTestCertificates(const std::string& folder, TestCertificates& out);

// Debian's nginx serving root over http on 127.0.0.1 and over https on 127.0.0.1 and 127.0.0.2;
// without certificates, over http alone on 127.0.0.1 and 127.0.0.2 (one port), never cached.
class NginxServer {
public:
    NginxServer(const std::string& root, const TestCertificates& certificates);
    explicit NginxServer(const std::string& root) : NginxServer(root, TestCertificates()) {}
    ~NginxServer();
    bool Running() const { return m_process.Started(); }
    int HttpPort() const { return m_httpPort; }
    int HttpsPort() const { return m_httpsPort; }
    std::string HttpUrl(const std::string& path, const std::string& host = "127.0.0.1") const;
    std::string HttpsUrl(const std::string& path, const std::string& host = "127.0.0.1") const;
    // The request lines nginx logged, in order.
    std::vector<std::string> AccessLog() const;
    const std::string& ErrorText() const { return m_error; }

private:
    bool Start(const std::string& root, const TestCertificates& certificates);
    void Stop();

    testutil::TempFolder m_folder;
    testutil::ChildProcess m_process;
    int m_httpPort = 0;
    int m_httpsPort = 0;
    std::string m_error;
};

using peers::FreePort;

}  // namespace testsupport
