#include "core/comm/TlsClientSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>

#include "core/base/StringHelpers.h"

namespace comm {

namespace {

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int RemainingMs(int64_t deadline) {
    return static_cast<int>(std::max<int64_t>(0, deadline - NowMs()));
}

// A socket BIO that sends with MSG_NOSIGNAL, so that a peer that went away never raises SIGPIPE.
int BioSocket(BIO* bio) {
    return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
}

int BioWrite(BIO* bio, const char* data, int length) {
    BIO_clear_retry_flags(bio);
    const ssize_t n = send(BioSocket(bio), data, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            BIO_set_retry_write(bio);
        return -1;
    }
    return static_cast<int>(n);
}

int BioRead(BIO* bio, char* data, int length) {
    BIO_clear_retry_flags(bio);
    const ssize_t n = recv(BioSocket(bio), data, static_cast<size_t>(length), MSG_DONTWAIT);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            BIO_set_retry_read(bio);
        return -1;
    }
    return static_cast<int>(n);
}

long BioControl(BIO*, int command, long, void*) {
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int BioCreate(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
}

const BIO_METHOD* SocketMethod() {
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "glimmora socket");
        BIO_meth_set_write(m, BioWrite);
        BIO_meth_set_read(m, BioRead);
        BIO_meth_set_ctrl(m, BioControl);
        BIO_meth_set_create(m, BioCreate);
        return m;
    }();
    return method;
}

std::string TakeSslErrors() {
    std::string text;
    while (unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.empty())
            text += "; ";
        text += buffer;
    }
    return text;
}

}  // namespace

CTlsClientSocket::CTlsClientSocket(std::string caFile) : m_caFile(std::move(caFile)) {}

CTlsClientSocket::~CTlsClientSocket() {
    Close();
}

void CTlsClientSocket::FreeSession() {
    if (m_ssl)
        SSL_free(m_ssl);
    if (m_context)
        SSL_CTX_free(m_context);
    m_ssl = nullptr;
    m_context = nullptr;
}

bool CTlsClientSocket::WaitFor(int sslError, int timeoutMs) {
    pollfd p{GetSocket(), static_cast<short>(sslError == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0};
    int r;
    do {
        r = poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    return r > 0;
}

bool CTlsClientSocket::Connect(const std::wstring& address, const char* channel) {
    Close();
    m_error.clear();
    const std::string text = base::WideToAnsi(address);
    const size_t colon = text.find(':');
    const std::string host = text.substr(0, colon);
    const std::wstring withPort = colon == std::string::npos ? address + L":443" : address;
    if (!CCommClientSocketBase::Connect(withPort, channel)) {
        m_error = "connection failed";
        return false;
    }
    const int fd = GetSocket();
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);

    ERR_clear_error();
    m_context = SSL_CTX_new(TLS_client_method());
    bool ok = m_context != nullptr;
    if (ok) {
        SSL_CTX_set_min_proto_version(m_context, TLS1_2_VERSION);
        SSL_CTX_set_verify(m_context, SSL_VERIFY_PEER, nullptr);
        ok = SSL_CTX_set_default_verify_paths(m_context) == 1;
        if (ok && !m_caFile.empty())
            ok = SSL_CTX_load_verify_locations(m_context, m_caFile.c_str(), nullptr) == 1;
        if (!ok)
            m_error = "cannot load the trusted roots: " + TakeSslErrors();
    }
    if (ok)
        ok = (m_ssl = SSL_new(m_context)) != nullptr;
    if (ok) {
        // The certificate must name the host connected to: an address by IP, a name by DNS.
        in6_addr scratch;
        const bool isAddress = inet_pton(AF_INET, host.c_str(), &scratch) == 1 ||
                               inet_pton(AF_INET6, host.c_str(), &scratch) == 1;
        if (isAddress) {
            ok = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_ssl), host.c_str()) == 1;
        } else {
            ok =
                SSL_set1_host(m_ssl, host.c_str()) == 1 && SSL_set_tlsext_host_name(m_ssl, host.c_str()) == 1;
        }
        BIO* bio = BIO_new(SocketMethod());
        if (bio) {
            BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
            SSL_set_bio(m_ssl, bio, bio);
        }
        ok = ok && bio;
    }
    if (ok) {
        const int64_t deadline = NowMs() + std::max(0, GetReceiveTimeout());
        for (;;) {
            const int r = SSL_connect(m_ssl);
            if (r == 1)
                break;
            const int error = SSL_get_error(m_ssl, r);
            if ((error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) &&
                RemainingMs(deadline) > 0 && WaitFor(error, RemainingMs(deadline)))
                continue;
            const long verify = SSL_get_verify_result(m_ssl);
            m_error = verify != X509_V_OK
                          ? std::string("certificate refused: ") + X509_verify_cert_error_string(verify)
                          : "handshake failed: " + TakeSslErrors();
            ok = false;
            break;
        }
    }
    if (!ok) {
        if (m_error.empty())
            m_error = "cannot set up TLS: " + TakeSslErrors();
        Close();
        return false;
    }
    return true;
}

bool CTlsClientSocket::Receive(int socket, void* buffer, int size, int& received) {
    return ReceiveTimeout(socket, buffer, size, received, GetReceiveTimeout());
}

bool CTlsClientSocket::ReceiveTimeout(int, void* buffer, int size, int& received, int timeoutMs) {
    received = 0;
    if (!buffer || size < 1)
        return true;
    if (!m_ssl)
        return false;
    char* out = static_cast<char*>(buffer);
    const int64_t deadline = NowMs() + std::max(0, timeoutMs);
    while (received < size) {
        ERR_clear_error();
        const int n = SSL_read(m_ssl, out + received, size - received);
        if (n > 0) {
            received += n;
            if (timeoutMs >= 0 && NowMs() >= deadline)
                break;
            continue;
        }
        const int error = SSL_get_error(m_ssl, n);
        if (error == SSL_ERROR_ZERO_RETURN)
            break;  // the peer closed the session
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
            return false;
        const int wait = timeoutMs < 0 ? 100 : RemainingMs(deadline);
        if (wait == 0 || !WaitFor(error, wait))
            break;
    }
    return true;
}

bool CTlsClientSocket::Send(const void* data, int length, int& sent) {
    sent = 0;
    if (!m_ssl)
        return false;
    if (!data || length <= 0)
        return true;
    const int timeoutMs = GetSendTimeout();
    const int64_t deadline = NowMs() + std::max(0, timeoutMs);
    const char* in = static_cast<const char*>(data);
    while (sent < length) {
        ERR_clear_error();
        const int n = SSL_write(m_ssl, in + sent, length - sent);
        if (n > 0) {
            sent += n;
            continue;
        }
        const int error = SSL_get_error(m_ssl, n);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
            return false;
        const int wait = timeoutMs < 0 ? -1 : RemainingMs(deadline);
        if (wait == 0 || !WaitFor(error, wait))
            break;
    }
    return true;
}

bool CTlsClientSocket::SendBuffer(const CDataBuffer& data) {
    if (data.length == 0)
        return false;
    int sent = 0;
    if (!Send(data.data, static_cast<int>(data.length), sent) || sent != static_cast<int>(data.length)) {
        Close();
        return false;
    }
    return true;
}

int CTlsClientSocket::Close() {
    if (m_ssl && GetSocket() != -1)
        SSL_shutdown(m_ssl);  // one close notice, no wait for the answer
    FreeSession();
    return CCommClientSocketBase::Close();
}

}  // namespace comm
