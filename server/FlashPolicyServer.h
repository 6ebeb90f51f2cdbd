// The Flash socket-policy server: answers "<policy-file-request/>" with a policy that lets
// Flash movies of every domain reach every port, once per connection. It listens from its
// construction to its destruction; a port it cannot bind (843 needs privileges) is logged and
// the program goes on without it. A request must end within its time-out, and a connection
// that stays quiet ends by the idle rule.
#pragma once

#include <atomic>
#include <memory>

#include "core/comm/CommServerSocket.h"
#include "core/comm/ProcessServer.h"

class CFlashPolicyServer {
public:
    static constexpr int kDefaultPort = 843;
    // The answer: the policy and one zero byte, 89 bytes.
    static const char kPolicy[];
    static constexpr unsigned kPolicySize = 89;

    static constexpr int kRequestTimeoutMs = 3000;

    class CFlashPolicyServerHandler : public comm::IProcessServer {
    public:
        virtual ~CFlashPolicyServerHandler() = default;
        void OnStop() override {}
        bool OnConnect(int, const wchar_t*) override { return true; }
        void OnDisconnect(int) override {}
        bool Process(int connectionId, comm::CDataStreamReader& reader, comm::CDataBuffer& response) override;
        bool OnIdle(int, int) override { return true; }

        std::atomic<int> requestTimeout{kRequestTimeoutMs};
    };

    explicit CFlashPolicyServer(int port = kDefaultPort);
    ~CFlashPolicyServer();
    CFlashPolicyServer(const CFlashPolicyServer&) = delete;
    CFlashPolicyServer& operator=(const CFlashPolicyServer&) = delete;

    bool IsListening() const { return m_listening; }
    int GetPort() const { return m_server->GetPort(); }
    // The connection server (idle times, connection cap; Stop and Start to apply a new port).
    comm::CCommServerSocketBase* GetServer() { return m_server.get(); }
    // Time for a request to end, from its first byte (kRequestTimeoutMs by default).
    void SetRequestTimeout(int timeoutMs) { m_handler->requestTimeout = timeoutMs; }

private:
    std::unique_ptr<CFlashPolicyServerHandler> m_handler;
    std::unique_ptr<comm::CCommServerSocketBase> m_server;
    bool m_listening = false;
};
