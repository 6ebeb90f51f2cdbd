/*
 * Implements the TCP client over the socket helpers: Connect opens a socket under the connect
 * time-out and cancel event, and Send and the receives apply their time-outs and keep errno's
 * text. SendBuffer aborts on any short send, and Close resets the descriptor to -1, which
 * IsConnected checks.
 */
#include "core/comm/CommClientSocket.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/comm/SocketIo.h"

namespace comm {

CCommClientSocketBase::~CCommClientSocketBase() {
    Close();
}

bool CCommClientSocketBase::Receive(int socket, void* buffer, int size, int& received) {
    return ReceiveTimeout(socket, buffer, size, received, m_receiveTimeout);
}

bool CCommClientSocketBase::ReceiveTimeout(int socket, void* buffer, int size, int& received, int timeoutMs) {
    // A negative result is the only failure; received is clamped to 0.
    const int n = ReceiveWithTimeout(buffer, socket, size, timeoutMs, nullptr, m_cancel);
    received = n > 0 ? n : 0;
    if (n < 0)
        m_error = std::string("receive: ") + std::strerror(errno);
    return n >= 0;
}

bool CCommClientSocketBase::SendBuffer(const CDataBuffer& data) {
    if (data.length == 0)
        return false;
    int sent = 0;
    // Send still returns true on a timed-out partial send, so the length comparison catches it.
    if (!Send(data.data, static_cast<int>(data.length), sent) || sent != static_cast<int>(data.length)) {
        AbortSocket(m_socket);
        m_socket = -1;
        return false;
    }
    return true;
}

bool CCommClientSocketBase::Connect(const std::wstring& address, const char*) {
    // On failure m_socket stays -1 and m_address keeps the earlier address.
    Close();
    const int fd = CreateSocket(address, false, &m_error, m_connectTimeout, m_cancel);
    if (fd < 0)
        return false;
    m_socket = fd;
    m_address = address;
    return true;
}

int CCommClientSocketBase::Close() {
    if (m_socket == -1)
        return -1;
    const int result = close(m_socket);
    // Cleared even when close fails, so a second Close returns -1.
    m_socket = -1;
    return result;
}

bool CCommClientSocketBase::Send(const void* data, int length, int& sent) {
    const int n = SendWithTimeout(m_sendTimeout, m_socket, data, length);
    sent = n > 0 ? n : 0;
    if (n < 0)
        m_error = std::string("send: ") + std::strerror(errno);
    else if (n < length)
        m_error = "send: timed out";
    return n >= 0;
}

}  // namespace comm
