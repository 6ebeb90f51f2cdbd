/*
 * Serves the Flash socket policy. The constructor creates the handler first and then the socket
 * server that calls it. Process reads the request, compares its start with
 * "<policy-file-request/>", appends the policy on a match and drains the rest of the input. The
 * destructor stops the server before freeing the handler it points to.
 */
#include "server/FlashPolicyServer.h"

#include <cstring>

#include "core/base/FailureLog.h"

const char CFlashPolicyServer::kPolicy[] =
    "<cross-domain-policy><allow-access-from domain=\"*\" to-ports=\"*\" /></cross-domain-policy>";
// sizeof counts the closing zero byte, so this ties kPolicySize to the text length plus one.
static_assert(sizeof(CFlashPolicyServer::kPolicy) == CFlashPolicyServer::kPolicySize,
              "the policy and its zero byte");

bool CFlashPolicyServer::CFlashPolicyServerHandler::Process(int, comm::CDataStreamReader& reader,
                                                            comm::CDataBuffer& response) {
    static const char kRequest[] = "<policy-file-request/>";
    try {
        reader.SetTimeout(-1);
        reader.SetDeadline(requestTimeout);  // a peer that never pauses is cut off
        char buffer[101] = {};
        const unsigned got = reader.Read(buffer, 100);
        // The buffer starts zeroed, so a read shorter than the request cannot match.
        if (got > 0 && std::memcmp(buffer, kRequest, sizeof(kRequest) - 1) == 0)
            response.Append(kPolicy, kPolicySize);
        // Drains input until a read returns nothing; the deadline bounds how long this goes on.
        while (reader.Read(buffer, 100) > 0) {
        }
    } catch (const std::exception&) {
    }
    // Returns false in every case; read failures end up here through the catch.
    return false;
}

CFlashPolicyServer::CFlashPolicyServer(int port)
    : m_handler(new CFlashPolicyServerHandler), m_server(new comm::CCommServerSocketBase(m_handler.get())) {
    m_listening = m_server->Start(port);
    if (!m_listening)
        base::LogFailure("Flash policy server", "cannot listen on port " + std::to_string(port),
                         "the server is not started");
}

CFlashPolicyServer::~CFlashPolicyServer() {
    // The server holds the handler as a raw pointer, so it is stopped and freed before the
    // handler.
    m_server->Stop();
    m_server.reset();
    m_handler.reset();
}
