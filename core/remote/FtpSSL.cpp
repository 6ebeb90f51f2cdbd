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

int CFtpBaseSSL::Login(const char* user, const char* password) {
    base::CScopedLock lock(this);
    if (!HasConnection())
        return NotConnected("logging in to " + Server());
    m_user = user ? user : "";
    m_password = password ? password : "";
    if (!IsImplicit() && !m_connection->AuthTls())
        return Failed("starting TLS with " + Server());
    if (!m_connection->Login(m_user, m_password))
        return Failed("logging in to " + Server());
    // Listings and transfers run over TLS data connections. A refusal has closed the
    // connection, so the login cannot stand.
    if (!m_connection->Command("PBSZ 0", '2') || !m_connection->Command("PROT P", '2'))
        return Failed("protecting the data connections with " + Server());
    m_connection->SetProtectedData(true);
    m_loggedIn = 1;
    return 1;
}
