// The Flash socket-policy server: answers "<policy-file-request/>" with a policy that lets
// Flash movies of every domain reach every port, once per connection. It listens from its
// construction to its destruction; a port it cannot bind (843 needs privileges) is logged and
// the program goes on without it.
#pragma once

#include <memory>

#include "core/comm/CommServerSocket.h"
#include "core/comm/ProcessServer.h"

class CFlashPolicyServer {
public:
    static constexpr int kDefaultPort = 843;
    // The answer: the policy and one zero byte, 89 bytes.
    static const char kPolicy[];
    static constexpr unsigned kPolicySize = 89;

    class CFlashPolicyServerHandler : public comm::IProcessServer {
    public:
        virtual ~CFlashPolicyServerHandler() = default;
        void OnStop() override {}
        bool OnConnect(int, const wchar_t*) override { return true; }
        void OnDisconnect(int) override {}
        bool Process(int connectionId, comm::CDataStreamReader& reader, comm::CDataBuffer& response) override;
        bool OnIdle(int, int) override { return false; }
    };

    explicit CFlashPolicyServer(int port = kDefaultPort);
    ~CFlashPolicyServer();
    CFlashPolicyServer(const CFlashPolicyServer&) = delete;
    CFlashPolicyServer& operator=(const CFlashPolicyServer&) = delete;

    bool IsListening() const { return m_listening; }
    int GetPort() const { return m_server->GetPort(); }

private:
    std::unique_ptr<CFlashPolicyServerHandler> m_handler;
    std::unique_ptr<comm::CCommServerSocketBase> m_server;
    bool m_listening = false;
};
