// The TCP connection server: CCommServerBase with its transport slots on a listening IPv4
// socket bound to every interface. The owner creates it with its protocol handler, starts
// it with Start(port), stops it with Stop() and deletes it (which stops it).
//   comm::CCommServerSocketBase server(&handler);
//   server.Start(2525);
#pragma once

#include <atomic>
#include <string>

#include "core/comm/CommServer.h"

namespace comm {

class CCommServerSocketBase : public CCommServerBase {
public:
    explicit CCommServerSocketBase(IProcessServer* handler);
    ~CCommServerSocketBase() override;

    // The connection server's reads: a peer that has closed its side is a failed connection.
    bool Receive(int socket, void* buffer, int size, int& received) override;
    bool ReceiveTimeout(int socket, void* buffer, int size, int& received, int timeoutMs) override;
    bool Listen() override;
    void StopListening() override;
    AcceptResult Accept(int& socket, int timeoutMs) override;
    std::wstring GetAddress(int socket) override;
    int CloseClient(int& socket) override;
    bool Send(int socket, const void* data, int length, int& sent) override;
    bool SendSome(int socket, const void* data, int length, int& sent) override;

    // This computer's name, ':' and the port, set by Listen (informational).
    std::wstring GetListenAddress() const;
    // Why the last Listen failed (the system's words and errno), "" and 0 after one that worked.
    std::string GetListenError() const;
    int GetListenErrno() const { return m_listenErrno; }
    void SetReceiveTimeout(int timeoutMs) { m_receiveTimeout = timeoutMs; }

protected:
    void InterruptAccept() override;

private:
    void SetListenError(int error);

    mutable std::mutex m_addressMutex;
    std::wstring m_address;
    std::string m_listenError;
    std::atomic<int> m_listenErrno{0};
    std::atomic<int> m_listenSocket{-1};
    int m_receiveTimeout = -1;
};

}  // namespace comm
