// One TCP connection of the FTP layer, optionally wrapped in TLS: connect with a time-out, read
// and write with bounded waits (poll), certificate check against the host that was connected to.
// Owns its descriptor and TLS state; closing is idempotent.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <string>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_session_st SSL_SESSION;

namespace remote {

class CFtpSocket {
public:
    CFtpSocket() = default;
    ~CFtpSocket();
    CFtpSocket(const CFtpSocket&) = delete;
    CFtpSocket& operator=(const CFtpSocket&) = delete;

    // Resolves host and tries each address until one connects within timeoutMs.
    bool Connect(const std::string& host, int port, int timeoutMs);
    // Connects to address (an IPv4 or IPv6 socket address).
    bool Connect(const sockaddr_storage& address, socklen_t length, int timeoutMs);
    // TLS client handshake; the certificate is checked against host (a name or an address).
    // reuse, when given, is offered for session resumption.
    bool StartTls(SSL_CTX* context, const std::string& host, SSL_SESSION* reuse, int timeoutMs);
    bool IsTls() const { return m_ssl != nullptr; }
    SSL* GetSsl() const { return m_ssl; }
    bool IsOpen() const { return m_fd >= 0; }

    // Bytes read (> 0), 0 at the end of the stream, -1 on an error or time-out.
    long Read(char* buffer, size_t size, int timeoutMs);
    bool WriteAll(const char* data, size_t size, int timeoutMs);
    // Sends the TLS close notice (when TLS), then closes.
    void Shutdown(int timeoutMs);
    void Close();

    // Whether the last end of stream came without a TLS close notice.
    bool WasUncleanEnd() const { return m_uncleanEnd; }
    const sockaddr_storage& GetPeer() const { return m_peer; }
    socklen_t GetPeerLength() const { return m_peerLength; }

private:
    bool WaitFor(short events, long long deadline);
    // Handles an SSL_ERROR_WANT_* result by waiting; false on any other error or the deadline.
    bool WaitTls(int result, long long deadline);

    int m_fd = -1;
    SSL* m_ssl = nullptr;
    bool m_uncleanEnd = false;
    sockaddr_storage m_peer{};
    socklen_t m_peerLength = 0;
};

// Milliseconds of a monotonic clock, for deadlines.
long long FtpNowMs();

}  // namespace remote
