/*
 * Brings the FTPS link's certificate policy into the shared FTP connection code. Connect hands the
 * CA file and a judging callback to OpenConnection. The judgment checks, in order, what this link
 * already accepted, the known-certificates file, and the user through the prompt service. An
 * accepted fingerprint is kept both in the members and in the file. BeforeLogin and AfterLogin
 * bracket the login: an explicit link asks for TLS before any user name is sent, and after login
 * the data connections are switched to protected mode.
 */
#include "core/remote/FtpSSL.h"

#include "core/base/FailureLog.h"
#include "core/remote/FtpConnection.h"
#include "core/remote/KnownCertificates.h"

CFtpBaseSSL::CFtpBaseSSL() : m_knownPath(CKnownCertificates::DefaultPath()) {}

void CFtpBaseSSL::SetCaFile(const std::string& path) {
    base::CScopedLock lock(this);
    m_caFile = path;
}

void CFtpBaseSSL::SetPromptService(base::IPromptService* prompts) {
    base::CScopedLock lock(this);
    m_prompts = prompts;
}

void CFtpBaseSSL::SetKnownCertificatesPath(const std::string& path) {
    base::CScopedLock lock(this);
    m_knownPath = path;
}

int CFtpBaseSSL::Connect(const char* host, int port) {
    base::CScopedLock lock(this);
    // Judged on this thread, during the handshakes of this link's own calls.
    return OpenConnection(
        host, port, true, IsImplicit(), m_caFile,
        [this](const comm::PeerCertificate& certificate, const std::string& reason, std::string& refusal) {
            return JudgeCertificate(certificate, reason, refusal);
        });
}

bool CFtpBaseSSL::JudgeCertificate(const comm::PeerCertificate& certificate, const std::string& reason,
                                   std::string& refusal) {
    const std::string server = Server();
    if (certificate.fingerprint.empty()) {
        refusal = "certificate refused: " + reason + " (its fingerprint cannot be computed)";
        return false;
    }
    // A certificate already accepted during this link's life passes without reading the file, so a
    // failed Add below does not make the user answer again at the next handshake.
    if (server == m_acceptedServer && certificate.fingerprint == m_acceptedFingerprint)
        return true;
    // Find reads the file anew on each call, so lines added by other links since are seen.
    const CKnownCertificates known(m_knownPath);
    switch (known.Find(m_host, m_port, certificate.fingerprint)) {
        case CKnownCertificates::Match::kSame:
            return true;
        case CKnownCertificates::Match::kChanged:
            // A changed certificate is only shown, never accepted here, even when a prompt service
            // is set.
            if (m_prompts)
                m_prompts->ShowCertificateChanged(m_host, m_port, certificate.subject,
                                                  certificate.fingerprint);
            refusal = "certificate refused: the certificate of " + server +
                      " differs from the one accepted for it (now SHA-256 " + certificate.fingerprint + ")";
            return false;
        case CKnownCertificates::Match::kUnknown:
            break;
    }
    // Without a prompt service an unknown certificate is refused outright.
    if (!m_prompts || !m_prompts->AskUntrustedCertificate(m_host, m_port, certificate.subject,
                                                          certificate.fingerprint, reason)) {
        refusal = "certificate refused: " + reason + " (not accepted)";
        return false;
    }
    m_acceptedServer = server;
    m_acceptedFingerprint = certificate.fingerprint;
    std::string error;
    // A failure to write the file is only logged; the acceptance still holds for this link through
    // the two members set above.
    if (!known.Add(m_host, m_port, certificate.fingerprint, error))
        base::LogFailure("ftps", "cannot remember the accepted certificate of " + server, error);
    return true;
}

int CFtpBaseSSL::BeforeLogin() {
    // No user name goes out before TLS stands.
    if (!IsImplicit() && !m_connection->AuthTls())
        return Failed("starting TLS with " + Server());
    return 1;
}

int CFtpBaseSSL::AfterLogin() {
    // Listings and transfers run over TLS data connections. A refusal has closed the
    // connection, so the login cannot stand.
    if (!m_connection->Command("PBSZ 0", '2') || !m_connection->Command("PROT P", '2'))
        return Failed("protecting the data connections with " + Server());
    // Reached only when both commands were answered with a 2xx reply.
    m_connection->SetProtectedData(true);
    return 1;
}
