// One client TCP connection on which TLS can start at any time (at once, or after the
// protocol asked for it): connect with a time-out, read and write under deadlines. Owns its
// descriptor and TLS layer; closing is idempotent. Sends never raise SIGPIPE.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <memory>
#include <string>

#include "core/base/MonotonicClock.h"

typedef struct ssl_session_st SSL_SESSION;

namespace comm {

class CTlsClientContext;
class CTlsLayer;

class CTcpConnection {
public:
    CTcpConnection();
    ~CTcpConnection();
    CTcpConnection(const CTcpConnection&) = delete;
    CTcpConnection& operator=(const CTcpConnection&) = delete;

    // Resolves host and tries each address until one connects within timeoutMs.
    bool Connect(const std::string& host, int port, int timeoutMs);
    // Connects to address (an IPv4 or IPv6 socket address).
    bool Connect(const sockaddr_storage& address, socklen_t length, int timeoutMs);
    // The TLS handshake; the certificate is checked against host (a name or an address).
    // reuse, when given, is offered for session resumption.
    bool StartTls(std::shared_ptr<CTlsClientContext> context, const std::string& host, SSL_SESSION* reuse,
                  const base::CDeadline& deadline);
    bool IsTls() const { return m_tls != nullptr; }
    // The TLS session, to offer to a further connection; null without TLS.
    SSL_SESSION* GetTlsSession() const;
    bool IsOpen() const { return m_fd >= 0; }

    // Bytes read (> 0), 0 at the end of the stream, -1 on an error or when the deadline passed.
    long Read(char* buffer, size_t size, const base::CDeadline& deadline);
    bool WriteAll(const char* data, size_t size, const base::CDeadline& deadline);
    // Sends the TLS close notice (when TLS) and reads what the peer still sends until it
    // closes or the deadline passes, then closes.
    void Shutdown(const base::CDeadline& deadline);
    void Close();

    // Whether the last end of stream came without a TLS close notice.
    bool WasUncleanEnd() const { return m_uncleanEnd; }
    const sockaddr_storage& GetPeer() const { return m_peer; }
    socklen_t GetPeerLength() const { return m_peerLength; }
    // Why the last step failed: errno's or OpenSSL's words, or a time-out.
    const std::string& GetLastError() const { return m_error; }

private:
    void Adopt(int fd, const sockaddr_storage& peer, socklen_t length);

    int m_fd = -1;
    std::unique_ptr<CTlsLayer> m_tls;
    bool m_uncleanEnd = false;
    sockaddr_storage m_peer{};
    socklen_t m_peerLength = 0;
    std::string m_error;
};

}  // namespace comm
