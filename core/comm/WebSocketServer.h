// The WebSocket server (RFC 6455, version 13; versions from 8 up accepted) as a handler of the
// connection server: it completes the opening handshake, reads one frame per request,
// reassembles fragmented messages, answers pings, pings quiet connections and hands every
// complete message to its listener.
//
//   comm::CWebSocketServer ws(&listener);
//   ws.GetServer()->Start(2525);
//   ws.SendBuffer(id, frame);           // from any thread, frames are never interleaved
//   ws.Close(id, 1000, "Requested shutdown");
//
// Limits: one frame or reassembled message is at most 16 MiB unless set otherwise (larger:
// close 1009 and the connection ends); the handshake must arrive whole within its time-out.
// Outgoing text is always valid UTF-8 (bytes that are not are taken as Windows-1252). After the
// server's close frame nothing more is sent: later sends fail and incoming data is dropped.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/comm/CommServerSocket.h"
#include "core/comm/DataBuffer.h"
#include "core/comm/ProcessServer.h"

namespace comm {

// What the server tells its listener. Every call runs on the connection's own thread.
class IWebSocketServer {
public:
    // The handshake of a connection succeeded (result not used).
    virtual bool OnOpen(int connectionId) = 0;
    // The connection has ended (also for a refused handshake).
    virtual void OnClose(int connectionId) = 0;
    // A complete binary message; bytes appended to response go to the peer after the call.
    virtual bool OnBinary(int connectionId, CDataBuffer& response, const char* data, unsigned length);
    // A complete text message; reply (empty at first) goes back as one text frame, also when
    // it stays empty.
    virtual bool OnText(int connectionId, std::string& reply, std::wstring text) = 0;
    // The same message as the bytes that arrived (UTF-8, up to a first zero byte). The default
    // converts them for OnText; a listener that overrides this keeps the message at its size.
    virtual bool OnUtf8Text(int connectionId, std::string& reply, std::string text);
    // The server was stopped.
    virtual void OnStop() = 0;

protected:
    ~IWebSocketServer() = default;
};

class CWebSocketServer : public IProcessServer {
public:
    static constexpr uint64_t kMaxMessage = 16u << 20;
    static constexpr int kHandshakeTimeoutMs = 3000;
    static constexpr int kMaxHeaderLines = 100;

    // listener is not owned and must outlive the server.
    explicit CWebSocketServer(IWebSocketServer* listener);
    virtual ~CWebSocketServer();
    CWebSocketServer(const CWebSocketServer&) = delete;
    CWebSocketServer& operator=(const CWebSocketServer&) = delete;

    // The connection server: Start(port), Stop(), idle times and send time-out.
    CCommServerSocketBase* GetServer() { return m_server.get(); }

    // Appends one unmasked frame with FIN set. Text frames (opcode 1) are made valid UTF-8.
    static void WriteFrame(CDataBuffer& out, const void* data, unsigned length, int opcode);
    static void WriteTextFrame(CDataBuffer& out, const std::string& text);
    // text unchanged when it is valid UTF-8; otherwise every byte that is not part of a valid
    // sequence is taken as Windows-1252.
    static std::string ToUtf8Text(const std::string& text);

    // Queues a whole frame for the connection (see CCommServerBase::SendToClient: the call
    // never waits for the peer); false for an unknown or ending connection and after the
    // server's close frame. Any thread. The second form shares one frame between connections.
    bool SendBuffer(int connectionId, const CDataBuffer& frame);
    bool SendBuffer(int connectionId, std::shared_ptr<const CDataBuffer> frame);
    // Sends a close frame (code, reason, a zero byte); the connection ends when the peer
    // answers or closes. Any thread.
    void Close(int connectionId, unsigned short code, std::string reason);
    void Close(int connectionId, unsigned short code, const std::wstring& reason);

    // The handshake's "Origin" and "Host" values of an open connection ("" when unknown).
    std::string GetOrigin(int connectionId) const;
    std::string GetHost(int connectionId) const;

    // Time for the whole opening handshake to arrive.
    void SetHandshakeTimeout(int timeoutMs) { m_handshakeTimeout = timeoutMs; }
    // Largest frame or reassembled message accepted (kMaxMessage by default).
    void SetMaxMessageSize(uint64_t bytes) { m_maxMessage = bytes; }

    // IProcessServer
    void OnStop() override;
    bool OnConnect(int connectionId, const wchar_t* address) override;
    void OnDisconnect(int connectionId) override;
    bool Process(int connectionId, CDataStreamReader& reader, CDataBuffer& response) override;
    bool OnIdle(int socket, int connectionId) override;

private:
    struct CMessage {
        int kind = 0;  // 0 text, 1 binary
        std::string data;
    };
    struct CPeer {
        std::string origin;
        std::string host;
        bool closeSent = false;
    };

    bool ReadPayload(CDataStreamReader& reader, std::string& into, uint64_t length, const unsigned char* key,
                     bool masked);
    bool Dispatch(int connectionId, bool fin, int opcode, std::string& payload, CDataBuffer& response);
    void Deliver(int connectionId, int kind, std::string payload, CDataBuffer& response);
    bool CloseSent(int connectionId) const;
    bool SendRaw(int connectionId, const std::string& bytes, bool last);

    IWebSocketServer* const m_listener;
    mutable std::mutex m_lock;  // guards m_pending and m_peers
    std::map<int, std::unique_ptr<CMessage>> m_pending;
    std::map<int, CPeer> m_peers;  // connections whose handshake succeeded
    std::atomic<int> m_handshakeTimeout{kHandshakeTimeoutMs};
    std::atomic<uint64_t> m_maxMessage{kMaxMessage};
    std::unique_ptr<CCommServerSocketBase> m_server;  // last: stopped first
};

}  // namespace comm
