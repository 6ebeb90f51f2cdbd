#include "core/remote/FtpSSL.h"

#include "core/remote/FtpConnection.h"

void CFtpBaseSSL::SetCaFile(const std::string& path) {
    base::CScopedLock lock(this);
    m_caFile = path;
}

int CFtpBaseSSL::Connect(const char* host, int port) {
    base::CScopedLock lock(this);
    return OpenConnection(host, port, true, IsImplicit(), m_caFile);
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
    m_connection->SetProtectedData(true);
    return 1;
}
