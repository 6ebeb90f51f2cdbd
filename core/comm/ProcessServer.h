// The handler interface of the connection server: a protocol (WebSocket, HTTP resources,
// policy file) sees connection ids, a stream reader and a response buffer, never threads or
// sockets. Every call but OnStop runs on the connection's own thread, several connections at
// once, so a handler guards its shared state itself. Exceptions thrown out of a call end
// that connection only (out of OnConnect they count as a refusal).
#pragma once

#include "core/comm/DataBuffer.h"
#include "core/comm/DataReader.h"

namespace comm {

class IProcessServer {
public:
    // The server was stopped (on the thread that called Stop).
    virtual void OnStop() = 0;
    // A connection was accepted; address is the dotted address of its local end. False closes
    // it before any request is read.
    virtual bool OnConnect(int connectionId, const wchar_t* address) = 0;
    // The connection is ending (also after a refused OnConnect).
    virtual void OnDisconnect(int connectionId) = 0;
    // At least one byte of a request waits in reader. The handler reads what it needs and
    // writes its answer into response, which the server sends whole; true keeps the
    // connection open for the next request.
    virtual bool Process(int connectionId, CDataStreamReader& reader, CDataBuffer& response) = 0;
    // Nothing arrived for the idle time (8000 ms by default). True ends the connection unless
    // a request arrives within the grace time (3000 ms by default); false asks again at the
    // next quiet poll (about every 100 ms).
    virtual bool OnIdle(int socket, int connectionId) = 0;

protected:
    ~IProcessServer() = default;
};

}  // namespace comm
