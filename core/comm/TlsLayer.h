// TLS as a layer over a connected, non-blocking socket: the client handshake, with the server's
// certificate chain checked against the trusted roots and its name against the host connected
// to, then reads and writes under deadlines. The socket stays its owner's. Sends never raise
// SIGPIPE.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "core/base/Event.h"
#include "core/base/MonotonicClock.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_session_st SSL_SESSION;

namespace comm {

// What a server's certificate shows of itself, for the user to judge it.
struct PeerCertificate {
    std::string subject;      // its subject name, RFC 2253 style ("CN=ftp.site.test,O=Site")
    std::string fingerprint;  // SHA-256 of its DER form, upper-case hex pairs joined by ':'
};

// The settings every client connection shares: TLS 1.2 or newer, the peer's certificate
// required, and the system's trusted roots plus those of a PEM file.
class CTlsClientContext {
public:
    // Asked about a server certificate that the trusted roots or the host name do not vouch
    // for, once the handshake is done and before anything is sent: true goes on with it; false
    // refuses it, with refusal saying why. reason is the check's words ("self-signed
    // certificate").
    using UntrustedCheck = std::function<bool(const PeerCertificate& certificate, const std::string& reason,
                                              std::string& refusal)>;

    // caFile: further trusted roots ("" for the system's alone). Null when the roots cannot be
    // loaded; error then says why.
    static std::shared_ptr<CTlsClientContext> Create(const std::string& caFile, std::string& error);
    ~CTlsClientContext();
    CTlsClientContext(const CTlsClientContext&) = delete;
    CTlsClientContext& operator=(const CTlsClientContext&) = delete;

    SSL_CTX* Get() const { return m_context; }
    // Without a check (the default), such a certificate fails the handshake.
    void SetUntrustedCheck(UntrustedCheck check) { m_untrusted = std::move(check); }
    const UntrustedCheck& GetUntrustedCheck() const { return m_untrusted; }

private:
    explicit CTlsClientContext(SSL_CTX* context) : m_context(context) {}
    SSL_CTX* m_context;
    UntrustedCheck m_untrusted;
};

class CTlsLayer {
public:
    enum class Io {
        kDone,        // bytes moved
        kClosed,      // the peer ended the session with its close notice
        kUncleanEnd,  // the connection ended without a close notice (the data may be cut short)
        kTimeout,
        kFailed,
    };

    explicit CTlsLayer(std::shared_ptr<CTlsClientContext> context);
    ~CTlsLayer();
    CTlsLayer(const CTlsLayer&) = delete;
    CTlsLayer& operator=(const CTlsLayer&) = delete;

    // The handshake on socket. host (a name or an address) is what the certificate must name;
    // reuse, when given, is a session of another connection offered for resumption.
    bool Handshake(int socket, const std::string& host, SSL_SESSION* reuse, const base::CDeadline& deadline);
    // What has arrived, up to size bytes; waits until the deadline for the first of them.
    Io Read(char* buffer, size_t size, size_t& got, const base::CDeadline& deadline);
    // The whole block, unless the deadline passes or the connection fails (written tells).
    Io Write(const char* data, size_t size, size_t& written, const base::CDeadline& deadline);
    // Sends the close notice, waiting at most until the deadline for it to go out.
    void SendCloseNotify(const base::CDeadline& deadline);

    // Once cancel is set, every wait ends and the step fails ("cancelled").
    void SetCancelEvent(const base::CEvent* cancel) { m_cancel = cancel; }

    // The session, to offer to a further connection to the same server.
    SSL_SESSION* GetSession() const;
    // Why the last step failed: the certificate check's or OpenSSL's words.
    const std::string& GetLastError() const { return m_error; }

private:
    // Waits for what the last TLS call wants; false on any other error or the deadline.
    bool Wait(int result, const base::CDeadline& deadline);
    Io Failed(int result, const char* doing);

    std::shared_ptr<CTlsClientContext> m_context;
    SSL* m_ssl = nullptr;
    int m_socket = -1;
    std::string m_error;
    const base::CEvent* m_cancel = nullptr;
};

}  // namespace comm
