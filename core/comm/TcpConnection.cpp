/*
 * Wraps one client descriptor with an optional TLS layer. Connect opens the socket through the
 * SocketIo helpers, StartTls may then put a CTlsLayer on it, and Read, WriteAll and Shutdown go
 * through that layer when it exists and through non-blocking recv and send otherwise, each bounded
 * by the caller's deadline. Each failure leaves its text in m_error. Close, also run by the
 * destructor, drops the layer before the descriptor.
 */
#include "core/comm/TcpConnection.h"

#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/comm/SocketIo.h"
#include "core/comm/TlsLayer.h"

namespace comm {

namespace {

std::string ErrnoText(const char* doing) {
    return std::string(doing) + ": " + std::strerror(errno);
}

// Any family but AF_INET6 gets the IPv4 length; peer comes from the address ConnectTcp connected
// to.
socklen_t AddressLength(const sockaddr_storage& address) {
    return address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

}  // namespace

CTcpConnection::CTcpConnection() = default;

CTcpConnection::~CTcpConnection() {
    Close();
}

void CTcpConnection::Adopt(int fd, const sockaddr_storage& peer, socklen_t length) {
    m_fd = fd;
    m_peer = peer;
    m_peerLength = length;
}

bool CTcpConnection::Connect(const std::string& host, int port, int timeoutMs) {
    // A second Connect first drops the earlier connection, TLS included.
    Close();
    sockaddr_storage peer{};
    const int fd = ConnectTcp(host, port, timeoutMs, &peer, &m_error);
    if (fd < 0)
        return false;
    Adopt(fd, peer, AddressLength(peer));
    return true;
}

bool CTcpConnection::Connect(const sockaddr_storage& address, socklen_t length, int timeoutMs) {
    Close();
    const int fd = ConnectAddress(address, length, timeoutMs, &m_error);
    if (fd < 0)
        return false;
    Adopt(fd, address, length);
    return true;
}

bool CTcpConnection::StartTls(std::shared_ptr<CTlsClientContext> context, const std::string& host,
                              SSL_SESSION* reuse, const base::CDeadline& deadline) {
    // TLS needs an open connection without TLS and a context; a failed handshake leaves the plain
    // descriptor open with no layer.
    if (m_fd < 0 || m_tls || !context) {
        m_error = "cannot start TLS here";
        return false;
    }
    auto tls = std::make_unique<CTlsLayer>(std::move(context));
    if (!tls->Handshake(m_fd, host, reuse, deadline)) {
        m_error = tls->GetLastError();
        return false;
    }
    m_tls = std::move(tls);
    return true;
}

SSL_SESSION* CTcpConnection::GetTlsSession() const {
    return m_tls ? m_tls->GetSession() : nullptr;
}

long CTcpConnection::Read(char* buffer, size_t size, const base::CDeadline& deadline) {
    if (m_fd < 0) {
        m_error = "read: not connected";
        return -1;
    }
    // Cleared on each call, so WasUncleanEnd describes only the latest Read.
    m_uncleanEnd = false;
    if (m_tls) {
        size_t got = 0;
        switch (m_tls->Read(buffer, size, got, deadline)) {
            case CTlsLayer::Io::kDone:
                return static_cast<long>(got);
            case CTlsLayer::Io::kClosed:
                return 0;
            // The peer closed without a close notice: reported as an end of stream, with the flag
            // telling the two apart.
            case CTlsLayer::Io::kUncleanEnd:
                m_uncleanEnd = true;
                return 0;
            default:
                m_error = m_tls->GetLastError();
                return -1;
        }
    }
    for (;;) {
        // Reading before waiting returns data already buffered even after the deadline; the wait
        // runs only on EAGAIN while time remains.
        const ssize_t got = ::recv(m_fd, buffer, size, MSG_DONTWAIT);
        if (got >= 0)
            return static_cast<long>(got);
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            m_error = ErrnoText("read");
            return -1;
        }
        const int ready = deadline.HasPassed() ? 0 : WaitForSocket(m_fd, POLLIN, deadline);
        if (ready != 1) {
            m_error = ready == 0 ? "read: timed out" : ErrnoText("read");
            return -1;
        }
    }
}

bool CTcpConnection::WriteAll(const char* data, size_t size, const base::CDeadline& deadline) {
    if (m_fd < 0) {
        m_error = "write: not connected";
        return false;
    }
    if (m_tls) {
        size_t written = 0;
        // Only kDone counts; any other TLS outcome is a failure carrying the layer's text.
        if (m_tls->Write(data, size, written, deadline) == CTlsLayer::Io::kDone)
            return true;
        m_error = m_tls->GetLastError();
        return false;
    }
    while (size > 0) {
        // A partial send advances data and loops; after a later failure or time-out some bytes
        // have already gone out.
        const ssize_t written = ::send(m_fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written >= 0) {
            data += written;
            size -= static_cast<size_t>(written);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            m_error = ErrnoText("write");
            return false;
        }
        const int ready = deadline.HasPassed() ? 0 : WaitForSocket(m_fd, POLLOUT, deadline);
        if (ready != 1) {
            m_error = ready == 0 ? "write: timed out" : ErrnoText("write");
            return false;
        }
    }
    return true;
}

void CTcpConnection::Shutdown(const base::CDeadline& deadline) {
    if (m_tls && m_fd >= 0) {
        m_tls->SendCloseNotify(deadline);
        // Read what the peer still sends (its close notice, late session tickets) until it closes:
        // closing with unread bytes would reset the connection and could cost the peer the data.
        ::shutdown(m_fd, SHUT_WR);
        char buffer[4096];
        // Draining stops at end of stream, on a read error or at the deadline; without TLS nothing
        // is drained and the socket is simply closed.
        while (!deadline.HasPassed() && WaitForSocket(m_fd, POLLIN, deadline) == 1) {
            const ssize_t got = ::recv(m_fd, buffer, sizeof(buffer), MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
                break;
        }
    }
    Close();
}

void CTcpConnection::Close() {
    // The layer, which was handed m_fd in the handshake, goes before the descriptor is closed;
    // setting m_fd to -1 makes a second Close do nothing.
    m_tls.reset();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

}  // namespace comm
