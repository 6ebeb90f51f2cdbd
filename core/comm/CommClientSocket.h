// The client transport: one TCP connection to an address text ("host" or "host:port", port
// 80 by default) with send and receive time-outs (8000 ms each by default). It is an
// IStreamReader, so a CDataStreamReader can read from it. Used by one thread at a time.
#pragma once

#include <string>

#include "core/base/Event.h"
#include "core/comm/DataBuffer.h"
#include "core/comm/DataReader.h"

namespace comm {

class CCommClientBase : public IStreamReader {
public:
    // False when nothing was sent (empty buffer) or not every byte went out; a failed or
    // short send also closes the connection.
    virtual bool SendBuffer(const CDataBuffer& data) = 0;
    // Connects, closing any earlier connection first. channel names a transport channel;
    // the TCP transport does not use it.
    virtual bool Connect(const std::wstring& address, const char* channel = nullptr) = 0;
    // -1 when there was no connection, else the result of close().
    virtual int Close() = 0;
    virtual int GetSocket() const = 0;
    virtual bool IsConnected() const = 0;
    // Sends with the send time-out; false on an error (sent may then be short).
    virtual bool Send(const void* data, int length, int& sent) = 0;
};

class CCommClientSocketBase : public CCommClientBase {
public:
    CCommClientSocketBase() = default;
    ~CCommClientSocketBase() override;
    CCommClientSocketBase(const CCommClientSocketBase&) = delete;
    CCommClientSocketBase& operator=(const CCommClientSocketBase&) = delete;

    // A peer that has closed its side yields 0 bytes, not a failure, so a body that ends
    // with the connection reads to its end.
    bool Receive(int socket, void* buffer, int size, int& received) override;
    bool ReceiveTimeout(int socket, void* buffer, int size, int& received, int timeoutMs) override;
    bool SendBuffer(const CDataBuffer& data) override;
    bool Connect(const std::wstring& address, const char* channel = nullptr) override;
    int Close() override;
    int GetSocket() const override { return m_socket; }
    bool IsConnected() const override { return m_socket != -1; }
    bool Send(const void* data, int length, int& sent) override;

    const std::wstring& GetAddress() const { return m_address; }
    void SetSendTimeout(int timeoutMs) { m_sendTimeout = timeoutMs; }
    void SetReceiveTimeout(int timeoutMs) { m_receiveTimeout = timeoutMs; }
    // Each address of the host gets this long to connect (-1, the default: no limit of its own).
    void SetConnectTimeout(int timeoutMs) { m_connectTimeout = timeoutMs; }
    // Once cancel is set, a connect or receive in progress ends and later ones fail at once.
    void SetCancelEvent(const base::CEvent* cancel) { m_cancel = cancel; }
    const base::CEvent* GetCancelEvent() const { return m_cancel; }
    int GetSendTimeout() const { return m_sendTimeout; }
    int GetReceiveTimeout() const { return m_receiveTimeout; }
    // Why the last connect, receive or send failed (errno's or TLS's words); kept until the next
    // failure.
    const std::string& GetLastError() const { return m_error; }

protected:
    void SetLastError(std::string text) { m_error = std::move(text); }

private:
    std::wstring m_address;
    std::string m_error;
    int m_socket = -1;
    int m_sendTimeout = 8000;
    int m_receiveTimeout = 8000;
    int m_connectTimeout = -1;
    const base::CEvent* m_cancel = nullptr;
};

}  // namespace comm
