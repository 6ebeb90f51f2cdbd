// The client transport over TLS: a TCP connection of CCommClientSocketBase on which a TLS
// handshake runs at Connect. The server's certificate chain is verified against the system's
// trusted roots (and the roots of an extra CA file, when one is given) and its name against the
// host of the address text; a connection that fails either check is not made.
#pragma once

#include <memory>
#include <string>

#include "core/comm/CommClientSocket.h"

namespace comm {

class CTlsLayer;

class CTlsClientSocket : public CCommClientSocketBase {
public:
    // caFile: a PEM file of further trusted roots ("" for the system's roots alone).
    explicit CTlsClientSocket(std::string caFile = "");
    ~CTlsClientSocket() override;

    // Connects ("host" or "host:port", port 443 by default) and completes the handshake within
    // the receive time-out.
    bool Connect(const std::wstring& address, const char* channel = nullptr) override;
    // As the TCP transport: a peer that closed the TLS session cleanly yields 0 bytes; a
    // connection that ends without the TLS close is a failure (the data may be cut short).
    bool Receive(int socket, void* buffer, int size, int& received) override;
    bool ReceiveTimeout(int socket, void* buffer, int size, int& received, int timeoutMs) override;
    bool SendBuffer(const CDataBuffer& data) override;
    int Close() override;
    bool Send(const void* data, int length, int& sent) override;

private:
    std::string m_caFile;
    std::unique_ptr<CTlsLayer> m_tls;
};

}  // namespace comm
