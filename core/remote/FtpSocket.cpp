/*
 * Implements one non-blocking TCP connection with optional OpenSSL TLS. Each bounded step turns
 * its time-out into an absolute deadline on a monotonic clock. Whenever the socket or TLS would
 * block, it waits in WaitFor (poll) until readiness or that deadline, with WaitTls mapping SSL's
 * WANT_READ and WANT_WRITE onto the matching poll event. Connect must succeed before StartTls,
 * which runs once per connection; Read and WriteAll then go through SSL when it is set and plain
 * recv/send otherwise. Shutdown sends the close notice and drains the peer before Close frees SSL
 * and the descriptor.
 */
#include "core/remote/FtpSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "core/remote/NoSigPipe.h"

namespace remote {

long long FtpNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

CFtpSocket::~CFtpSocket() {
    Close();
}

// True when poll reports the wanted events or a hang-up or error, leaving the caller's next read
// or write to show any failure. False on time-out or on a poll error other than EINTR; EINTR polls
// again with the time that is left.
bool CFtpSocket::WaitFor(short events, long long deadline) {
    for (;;) {
        long long left = deadline - FtpNowMs();
        if (left <= 0)
            return false;
        pollfd p{m_fd, events, 0};
        int n = ::poll(&p, 1, static_cast<int>(left));
        if (n > 0)
            return (p.revents & (events | POLLHUP | POLLERR)) != 0;
        if (n == 0)
            return false;
        if (errno != EINTR)
            return false;
    }
}

bool CFtpSocket::Connect(const std::string& host, int port, int timeoutMs) {
    Close();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The port goes in as decimal text, so AI_NUMERICSERV skips any service-name lookup.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0)
        return false;
    bool ok = false;
    // Each address gets the full timeoutMs: a host with three unreachable addresses can take up to
    // three times timeoutMs before Connect gives up.
    for (addrinfo* a = found; a && !ok; a = a->ai_next) {
        // A longer address would overrun the copy into sockaddr_storage, so it is skipped.
        if (a->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        sockaddr_storage address{};
        std::memcpy(&address, a->ai_addr, a->ai_addrlen);
        ok = Connect(address, static_cast<socklen_t>(a->ai_addrlen), timeoutMs);
    }
    ::freeaddrinfo(found);
    return ok;
}

bool CFtpSocket::Connect(const sockaddr_storage& address, socklen_t length, int timeoutMs) {
    Close();
    // Non-blocking so that connect can be bounded by poll; the descriptor stays non-blocking
    // afterwards, which is why every read and write loops on EAGAIN.
    m_fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_fd < 0)
        return false;
    long long deadline = FtpNowMs() + timeoutMs;
    if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        // EINPROGRESS is the normal result of a non-blocking connect; writability then only means
        // the attempt ended, and SO_ERROR tells whether it succeeded.
        if (errno != EINPROGRESS || !WaitFor(POLLOUT, deadline)) {
            Close();
            return false;
        }
        int error = 0;
        socklen_t size = sizeof(error);
        if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
            Close();
            return false;
        }
    }
    m_peer = address;
    m_peerLength = length;
    return true;
}

bool CFtpSocket::WaitTls(int result, long long deadline) {
    switch (SSL_get_error(m_ssl, result)) {
        case SSL_ERROR_WANT_READ:
            return WaitFor(POLLIN, deadline);
        case SSL_ERROR_WANT_WRITE:
            return WaitFor(POLLOUT, deadline);
        default:
            return false;
    }
}

bool CFtpSocket::StartTls(SSL_CTX* context, const std::string& host, SSL_SESSION* reuse, int timeoutMs) {
    // Refuses a closed socket and a second handshake on the same connection.
    if (m_fd < 0 || m_ssl)
        return false;
    m_ssl = SSL_new(context);
    if (!m_ssl)
        return false;
    SSL_set_fd(m_ssl, m_fd);
    SSL_set_verify(m_ssl, SSL_VERIFY_PEER, nullptr);
    unsigned char ip[sizeof(in6_addr)];
    // A literal address is matched against the certificate's IP entries. A name is matched against
    // its DNS names and also sent as SNI, which carries only names.
    bool isAddress = inet_pton(AF_INET, host.c_str(), ip) == 1 || inet_pton(AF_INET6, host.c_str(), ip) == 1;
    if (isAddress) {
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_ssl), host.c_str()) != 1)
            return false;
    } else {
        if (SSL_set1_host(m_ssl, host.c_str()) != 1)
            return false;
        SSL_set_tlsext_host_name(m_ssl, host.c_str());
    }
    if (reuse)
        SSL_set_session(m_ssl, reuse);
    CScopedNoSigPipe noSigPipe;
    long long deadline = FtpNowMs() + timeoutMs;
    // Every retry of SSL_connect shares one deadline, so timeoutMs bounds the whole handshake, not
    // each round trip.
    for (;;) {
        int result = SSL_connect(m_ssl);
        if (result == 1)
            break;
        if (!WaitTls(result, deadline)) {
            ERR_clear_error();
            return false;
        }
    }
    // A completed handshake counts only with a verify result of X509_V_OK and a peer certificate
    // actually present.
    return SSL_get_verify_result(m_ssl) == X509_V_OK && SSL_get0_peer_certificate(m_ssl) != nullptr;
}

long CFtpSocket::Read(char* buffer, size_t size, int timeoutMs) {
    if (m_fd < 0)
        return -1;
    // Reset on every call, so WasUncleanEnd describes only the latest read.
    m_uncleanEnd = false;
    long long deadline = FtpNowMs() + timeoutMs;
    CScopedNoSigPipe noSigPipe;
    for (;;) {
        if (m_ssl) {
            size_t got = 0;
            int result = SSL_read_ex(m_ssl, buffer, size, &got);
            if (result == 1)
                return static_cast<long>(got);
            int error = SSL_get_error(m_ssl, result);
            // ZERO_RETURN is the peer's close notice: a clean end of stream.
            if (error == SSL_ERROR_ZERO_RETURN)
                return 0;
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
                if (!WaitTls(result, deadline))
                    return -1;
                continue;
            }
            // The peer closed the socket without a close notice.
            unsigned long reason = ERR_peek_last_error();
            // Both conditions mean the TCP stream ended without a close notice. They read as end
            // of stream with the flag set, leaving the caller to decide whether a truncation
            // matters.
            bool eof =
                (error == SSL_ERROR_SYSCALL && errno == 0) ||
                (error == SSL_ERROR_SSL && ERR_GET_REASON(reason) == SSL_R_UNEXPECTED_EOF_WHILE_READING);
            // Clears OpenSSL's error queue so a stale entry does not affect the next SSL call on
            // this thread.
            ERR_clear_error();
            if (eof) {
                m_uncleanEnd = true;
                return 0;
            }
            return -1;
        }
        // recv returning 0 is the peer's orderly shutdown and passes through as end of stream.
        ssize_t got = ::recv(m_fd, buffer, size, 0);
        if (got >= 0)
            return static_cast<long>(got);
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return -1;
        if (!WaitFor(POLLIN, deadline))
            return -1;
    }
}

bool CFtpSocket::WriteAll(const char* data, size_t size, int timeoutMs) {
    if (m_fd < 0)
        return false;
    long long deadline = FtpNowMs() + timeoutMs;
    CScopedNoSigPipe noSigPipe;
    while (size > 0) {
        if (m_ssl) {
            size_t written = 0;
            int result = SSL_write_ex(m_ssl, data, size, &written);
            if (result == 1) {
                data += written;
                size -= written;
                continue;
            }
            // After a wait the write is retried with the same buffer and length, as OpenSSL
            // requires after a WANT_* result.
            if (!WaitTls(result, deadline)) {
                ERR_clear_error();
                return false;
            }
            continue;
        }
        // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE.
        ssize_t written = ::send(m_fd, data, size, MSG_NOSIGNAL);
        if (written >= 0) {
            data += written;
            size -= static_cast<size_t>(written);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        if (!WaitFor(POLLOUT, deadline))
            return false;
    }
    return true;
}

void CFtpSocket::Shutdown(int timeoutMs) {
    if (m_ssl && m_fd >= 0) {
        CScopedNoSigPipe noSigPipe;
        long long deadline = FtpNowMs() + timeoutMs;
        for (;;) {
            int result = SSL_shutdown(m_ssl);
            // SSL_shutdown returns 0 once the close notice is sent and 1 once the peer's has also
            // arrived; either ends the loop, since the peer's notice is drained below.
            if (result >= 0)
                break;
            if (!WaitTls(result, deadline))
                break;
        }
        ERR_clear_error();
        // Read what the peer still sends (its close notice, late session tickets) until it closes:
        // closing with unread bytes would reset the connection and could cost the peer the data.
        ::shutdown(m_fd, SHUT_WR);
        char buffer[4096];
        // The drain shares the shutdown deadline, so a peer that never closes costs at most
        // timeoutMs in all.
        while (WaitFor(POLLIN, deadline)) {
            ssize_t got = ::recv(m_fd, buffer, sizeof(buffer), 0);
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
                break;
        }
    }
    // Runs with or without TLS, so Shutdown also serves as a plain close.
    Close();
}

// Frees SSL before closing the descriptor it uses. Both are reset, so a repeated call, as from
// Connect or the destructor, does nothing.
void CFtpSocket::Close() {
    if (m_ssl) {
        SSL_free(m_ssl);
        m_ssl = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

}  // namespace remote
