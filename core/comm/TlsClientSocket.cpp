/*
 * Runs TLS over the TCP connection that CCommClientSocketBase makes. Connect opens the socket,
 * switches it to non-blocking mode and hands it to a fresh CTlsLayer for the handshake. The
 * receive and send overrides then move bytes through that layer instead of the raw socket. m_tls
 * exists only between a successful handshake and Close, and reads or writes that carry data fail
 * while it is null.
 */
#include "core/comm/TlsClientSocket.h"

#include <fcntl.h>

#include <algorithm>

#include "core/base/StringHelpers.h"
#include "core/comm/TlsLayer.h"

namespace comm {

CTlsClientSocket::CTlsClientSocket(std::string caFile) : m_caFile(std::move(caFile)) {}

CTlsClientSocket::~CTlsClientSocket() {
    Close();
}

// The host for the certificate check is the text before the first colon. Without a colon, ":443"
// is appended, so "srv.test" connects to port 443 and is checked as "srv.test". Any earlier
// session is closed first.
bool CTlsClientSocket::Connect(const std::wstring& address, const char* channel) {
    Close();
    const std::string text = base::WideToAnsi(address);
    const size_t colon = text.find(':');
    const std::string host = text.substr(0, colon);
    const std::wstring withPort = colon == std::string::npos ? address + L":443" : address;
    if (!CCommClientSocketBase::Connect(withPort, channel))
        return false;
    const int fd = GetSocket();
    // The TLS layer waits with poll under its own deadlines, so send and recv on this socket must
    // not block.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);

    std::string error;
    std::shared_ptr<CTlsClientContext> context = CTlsClientContext::Create(m_caFile, error);
    if (context) {
        m_tls = std::make_unique<CTlsLayer>(context);
        m_tls->SetCancelEvent(GetCancelEvent());
        // The handshake gets the receive time-out as its deadline, with a negative time-out
        // clamped to zero.
        if (m_tls->Handshake(fd, host, nullptr, base::CDeadline(std::max(0, GetReceiveTimeout()))))
            return true;
        error = m_tls->GetLastError();
    }
    // On any failure the half-made session is dropped, and only then is the reason recorded.
    Close();
    SetLastError(error);
    return false;
}

bool CTlsClientSocket::Receive(int socket, void* buffer, int size, int& received) {
    return ReceiveTimeout(socket, buffer, size, received, GetReceiveTimeout());
}

bool CTlsClientSocket::ReceiveTimeout(int, void* buffer, int size, int& received, int timeoutMs) {
    received = 0;
    if (!buffer || size < 1)
        return true;
    if (!m_tls)
        return false;
    char* out = static_cast<char*>(buffer);
    // With timeoutMs of 0 or more, reads keep filling the buffer until size bytes have arrived or
    // this one deadline has passed.
    const base::CDeadline deadline(std::max(0, timeoutMs));
    while (received < size) {
        size_t got = 0;
        const CTlsLayer::Io io = m_tls->Read(out + received, static_cast<size_t>(size - received), got,
                                             timeoutMs < 0 ? base::CDeadline(100) : deadline);
        if (io == CTlsLayer::Io::kDone) {
            received += static_cast<int>(got);
            if (timeoutMs >= 0 && deadline.HasPassed())
                break;
            continue;
        }
        // A clean close or a time-out returns true with whatever arrived, possibly 0 bytes. An
        // unclean end or a failure returns false and keeps the layer's reason.
        if (io == CTlsLayer::Io::kClosed || io == CTlsLayer::Io::kTimeout)
            break;
        SetLastError(m_tls->GetLastError());
        return false;
    }
    return true;
}

bool CTlsClientSocket::Send(const void* data, int length, int& sent) {
    sent = 0;
    if (!m_tls)
        return false;
    if (!data || length <= 0)
        return true;
    size_t written = 0;
    const CTlsLayer::Io io = m_tls->Write(static_cast<const char*>(data), static_cast<size_t>(length),
                                          written, base::CDeadline(GetSendTimeout()));
    sent = static_cast<int>(written);
    // Only a hard failure returns false. A time-out returns true with sent short of length, which
    // SendBuffer then treats as a failure.
    if (io == CTlsLayer::Io::kFailed) {
        SetLastError(m_tls->GetLastError());
        return false;
    }
    return true;
}

bool CTlsClientSocket::SendBuffer(const CDataBuffer& data) {
    if (data.length == 0)
        return false;
    int sent = 0;
    // A short send is handled like a failed one: the connection is closed.
    if (!Send(data.data, static_cast<int>(data.length), sent) || sent != static_cast<int>(data.length)) {
        Close();
        return false;
    }
    return true;
}

int CTlsClientSocket::Close() {
    if (m_tls && GetSocket() != -1)
        m_tls->SendCloseNotify(base::CDeadline(0));  // one close notice, no wait for the answer
    // The layer is destroyed before the base Close runs, so it never holds a descriptor that has
    // already been closed.
    m_tls.reset();
    return CCommClientSocketBase::Close();
}

}  // namespace comm
