/*
 * Gives OpenSSL a custom BIO that calls send and recv on a raw descriptor without blocking.
 * CTlsLayer drives every OpenSSL call in a loop: a call that wants more socket I/O goes to Wait,
 * which polls the socket until the deadline or the cancel event. Any other outcome goes to Failed,
 * which sorts it into time-out, unclean end or failure and keeps the words in m_error.
 * CTlsClientContext holds the shared SSL_CTX with its trusted roots. Handshake must come first and
 * runs at most once per layer; Read, Write and SendCloseNotify then use the SSL object it made.
 */
#include "core/comm/TlsLayer.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "core/comm/SocketIo.h"

namespace comm {

namespace {

// A socket BIO that sends with MSG_NOSIGNAL, so that a peer that went away never raises SIGPIPE.
int BioSocket(BIO* bio) {
    return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
}

int BioWrite(BIO* bio, const char* data, int length) {
    // Retry flags are cleared on each call, so a stale "retry" from an earlier call cannot make
    // SSL_get_error report WANT_WRITE.
    BIO_clear_retry_flags(bio);
    const ssize_t n = send(BioSocket(bio), data, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
        // Only a would-block or an interrupted send sets the retry flag, which Wait turns into a
        // poll for POLLOUT. Other errors leave errno for Failed to report under SSL_ERROR_SYSCALL.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            BIO_set_retry_write(bio);
        return -1;
    }
    return static_cast<int>(n);
}

int BioRead(BIO* bio, char* data, int length) {
    BIO_clear_retry_flags(bio);
    // A recv of 0 (the peer shut the socket) returns 0 with no retry flag, which OpenSSL reports
    // as an end of file that Failed recognises.
    const ssize_t n = recv(BioSocket(bio), data, static_cast<size_t>(length), MSG_DONTWAIT);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            BIO_set_retry_read(bio);
        return -1;
    }
    return static_cast<int>(n);
}

long BioControl(BIO*, int command, long, void*) {
    // Writes go straight to the socket, so a flush has nothing to do and reports success. Every
    // other control command is unsupported and returns 0.
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int BioCreate(BIO* bio) {
    // The BIO is marked initialised at once; the descriptor itself is attached later with
    // BIO_set_data in Handshake.
    BIO_set_init(bio, 1);
    return 1;
}

const BIO_METHOD* SocketMethod() {
    // The method is built once, in a function-local static, and is never freed, so every BIO made
    // from it shares one type index.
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
    // Drains the whole error queue, joining the entries with "; ". An empty queue gives an empty
    // string.
    while (unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.empty())
            text += "; ";
        text += buffer;
    }
    return text;
}

// What the user is shown of the server's certificate.
PeerCertificate DescribeCertificate(X509* certificate) {
    PeerCertificate shown;
    if (BIO* out = BIO_new(BIO_s_mem())) {
        // ESC_MSB is masked out so that bytes above 0x7F in the name are printed as they are
        // rather than escaped.
        X509_NAME_print_ex(out, X509_get_subject_name(certificate), 0,
                           XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
        char* data = nullptr;
        // Memory BIO data is not zero-terminated, so the returned length marks its end.
        const long length = BIO_get_mem_data(out, &data);
        if (data && length > 0)
            shown.subject.assign(data, static_cast<size_t>(length));
        BIO_free(out);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(certificate, EVP_sha256(), digest, &length) == 1) {
        static const char kHex[] = "0123456789ABCDEF";
        // Each digest byte becomes two hex digits, for example 0x3A becomes "3A". A 32-byte
        // SHA-256 digest gives 64 digits plus 31 colons, 95 characters in all.
        for (unsigned int i = 0; i < length; ++i) {
            if (i > 0)
                shown.fingerprint += ':';
            shown.fingerprint += kHex[digest[i] >> 4];
            shown.fingerprint += kHex[digest[i] & 0xF];
        }
    }
    return shown;
}

}  // namespace

std::shared_ptr<CTlsClientContext> CTlsClientContext::Create(const std::string& caFile, std::string& error) {
    // The queue is cleared first, so any error text comes from this call alone.
    ERR_clear_error();
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (!context) {
        error = "cannot set up TLS: " + TakeSslErrors();
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    // With SSL_VERIFY_PEER and no callback, a chain that fails to verify aborts the handshake,
    // unless Handshake switches that SSL to SSL_VERIFY_NONE.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_CLIENT);
    // The system roots always load first. A non-empty caFile adds its roots, and a failure in
    // either step discards the context.
    if (SSL_CTX_set_default_verify_paths(context) != 1 ||
        (!caFile.empty() && SSL_CTX_load_verify_locations(context, caFile.c_str(), nullptr) != 1)) {
        error = "cannot load the trusted roots: " + TakeSslErrors();
        SSL_CTX_free(context);
        return nullptr;
    }
    // The constructor is private, so make_shared cannot reach it.
    return std::shared_ptr<CTlsClientContext>(new CTlsClientContext(context));
}

CTlsClientContext::~CTlsClientContext() {
    SSL_CTX_free(m_context);
}

CTlsLayer::CTlsLayer(std::shared_ptr<CTlsClientContext> context) : m_context(std::move(context)) {}

CTlsLayer::~CTlsLayer() {
    if (m_ssl)
        SSL_free(m_ssl);
}

SSL_SESSION* CTlsLayer::GetSession() const {
    return m_ssl ? SSL_get_session(m_ssl) : nullptr;
}

bool CTlsLayer::Wait(int result, const base::CDeadline& deadline) {
    // Only WANT_READ and WANT_WRITE can be waited out. Every other result, and a deadline already
    // past, ends the loop that called.
    const int error = SSL_get_error(m_ssl, result);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
        return false;
    if (deadline.HasPassed())
        return false;
    // The poll direction follows what OpenSSL asked for, and only a result of 1 from WaitForSocket
    // lets the caller retry.
    return WaitForSocket(m_socket, error == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN, deadline, m_cancel) == 1;
}

CTlsLayer::Io CTlsLayer::Failed(int result, const char* doing) {
    const int error = SSL_get_error(m_ssl, result);
    // errno is saved at once, because the calls below can change it.
    const int savedErrno = errno;
    // Cancellation is checked first, so a wait that the cancel event ended reads as "cancelled"
    // rather than as a time-out.
    if (m_cancel && m_cancel->IsSet()) {
        ERR_clear_error();
        m_error = std::string(doing) + ": cancelled";
        return Io::kFailed;
    }
    // Wait returned false on a WANT_ error only because the deadline passed or the poll gave up,
    // so this is reported as a time-out.
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        ERR_clear_error();
        m_error = std::string(doing) + ": timed out";
        return Io::kTimeout;
    }
    const unsigned long last = ERR_peek_last_error();
    // OpenSSL reports a bare end of file in two forms: as SYSCALL with errno 0 and an empty queue,
    // or as SSL_R_UNEXPECTED_EOF_WHILE_READING. Read and Write zero errno before each call so that
    // the first form can be trusted.
    const bool eof = (error == SSL_ERROR_SYSCALL && savedErrno == 0 && last == 0) ||
                     (error == SSL_ERROR_SSL && ERR_GET_REASON(last) == SSL_R_UNEXPECTED_EOF_WHILE_READING);
    std::string reason = TakeSslErrors();
    if (reason.empty() && error == SSL_ERROR_SYSCALL && savedErrno != 0)
        reason = std::strerror(savedErrno);
    if (eof) {
        m_error = std::string(doing) + ": the connection ended without a TLS close notice";
        return Io::kUncleanEnd;
    }
    m_error = std::string(doing) + ": " + (reason.empty() ? "TLS error" : reason);
    return Io::kFailed;
}

bool CTlsLayer::Handshake(int socket, const std::string& host, SSL_SESSION* reuse,
                          const base::CDeadline& deadline) {
    m_error.clear();
    // A layer handshakes once: an existing m_ssl, a negative socket or a missing context all
    // refuse.
    if (m_ssl || socket < 0 || !m_context) {
        m_error = "cannot set up TLS: no connection";
        return false;
    }
    ERR_clear_error();
    m_socket = socket;
    m_ssl = SSL_new(m_context->Get());
    bool ok = m_ssl != nullptr;
    if (ok) {
        // The certificate must name the host connected to: an address by IP, a name by DNS.
        in6_addr scratch;
        // in6_addr is large enough for either address family, so one scratch buffer serves both
        // inet_pton tries.
        const bool isAddress = inet_pton(AF_INET, host.c_str(), &scratch) == 1 ||
                               inet_pton(AF_INET6, host.c_str(), &scratch) == 1;
        if (isAddress) {
            // An address host is matched against the certificate's IP entries and sends no SNI. A
            // name host sets both the name check and the SNI extension.
            ok = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_ssl), host.c_str()) == 1;
        } else {
            ok =
                SSL_set1_host(m_ssl, host.c_str()) == 1 && SSL_set_tlsext_host_name(m_ssl, host.c_str()) == 1;
        }
        BIO* bio = BIO_new(SocketMethod());
        if (bio) {
            BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(socket)));
            // One BIO serves both directions, and the SSL object takes ownership of it.
            SSL_set_bio(m_ssl, bio, bio);
        }
        ok = ok && bio;
        if (ok && reuse)
            SSL_set_session(m_ssl, reuse);
        // A certificate that is not vouched for is judged once the handshake is done, by the
        // check; OpenSSL keeps its verdict meanwhile.
        if (ok && m_context->GetUntrustedCheck())
            SSL_set_verify(m_ssl, SSL_VERIFY_NONE, nullptr);
    }
    if (!ok) {
        m_error = "cannot set up TLS: " + TakeSslErrors();
        return false;
    }
    for (;;) {
        const int r = SSL_connect(m_ssl);
        if (r == 1)
            break;
        // Wait retries SSL_connect after every poll that reports the socket ready.
        if (Wait(r, deadline))
            continue;
        // A rejected chain is reported through the verify result, which gives clearer words than
        // OpenSSL's error queue.
        const long verify = SSL_get_verify_result(m_ssl);
        if (verify != X509_V_OK) {
            ERR_clear_error();
            m_error = std::string("certificate refused: ") + X509_verify_cert_error_string(verify);
        } else {
            Failed(r, "handshake failed");
        }
        return false;
    }
    X509* certificate = SSL_get0_peer_certificate(m_ssl);
    if (!certificate) {
        m_error = "certificate refused: the server showed none that could be checked";
        return false;
    }
    // A non-OK verdict can only get here when the untrusted check turned verification off, because
    // otherwise SSL_connect would already have failed.
    const long verify = SSL_get_verify_result(m_ssl);
    if (verify == X509_V_OK)
        return true;
    const std::string reason = X509_verify_cert_error_string(verify);
    const CTlsClientContext::UntrustedCheck& check = m_context->GetUntrustedCheck();
    std::string refusal;
    if (check && check(DescribeCertificate(certificate), reason, refusal))
        return true;
    // The check's own refusal text wins; without one, OpenSSL's verdict is shown.
    m_error = !refusal.empty() ? refusal : "certificate refused: " + reason;
    return false;
}

CTlsLayer::Io CTlsLayer::Read(char* buffer, size_t size, size_t& got, const base::CDeadline& deadline) {
    got = 0;
    if (!m_ssl)
        return Io::kFailed;
    for (;;) {
        ERR_clear_error();
        errno = 0;
        // SSL_read_ex returns as soon as any decrypted data is ready, so got may be less than
        // size.
        const int result = SSL_read_ex(m_ssl, buffer, size, &got);
        if (result == 1)
            return Io::kDone;
        // ZERO_RETURN means the peer sent its close notice: this is the clean end.
        if (SSL_get_error(m_ssl, result) == SSL_ERROR_ZERO_RETURN)
            return Io::kClosed;
        if (!Wait(result, deadline))
            return Failed(result, "TLS read");
    }
}

CTlsLayer::Io CTlsLayer::Write(const char* data, size_t size, size_t& written,
                               const base::CDeadline& deadline) {
    written = 0;
    if (!m_ssl)
        return Io::kFailed;
    while (written < size) {
        ERR_clear_error();
        errno = 0;
        size_t n = 0;
        const int result = SSL_write_ex(m_ssl, data + written, size - written, &n);
        if (result == 1) {
            written += n;
            continue;
        }
        if (!Wait(result, deadline)) {
            const Io io = Failed(result, "TLS write");
            // For a write, a vanished peer is always a failure, so kUncleanEnd is reported as
            // kFailed.
            return io == Io::kUncleanEnd ? Io::kFailed : io;
        }
    }
    return Io::kDone;
}

void CTlsLayer::SendCloseNotify(const base::CDeadline& deadline) {
    if (!m_ssl)
        return;
    for (;;) {
        // SSL_shutdown returns 0 once this side's notice is out and 1 when both notices have
        // passed. Only a negative result that Wait can wait out leads to another try.
        const int result = SSL_shutdown(m_ssl);
        if (result >= 0 || !Wait(result, deadline))
            break;
    }
    // Errors from the shutdown are dropped so that they cannot leak into a later call's error
    // text.
    ERR_clear_error();
}

}  // namespace comm
