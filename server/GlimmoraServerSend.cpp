// Messages that the server sends to pages on its own: connection codes, and the frame writer
// that every outgoing event uses.
#include <json/json.h>

#include <algorithm>
#include <memory>

#include "core/comm/DataBuffer.h"
#include "server/GlimmoraServer.h"

// The frame is encoded for a single client on each call. The result is whether SendBuffer accepted
// it.
bool CGlimmoraServer::SendFrame(int clientId, const std::string& text) {
    comm::CDataBuffer frame;
    comm::CWebSocketServer::WriteTextFrame(frame, text);
    return m_webSocket.SendBuffer(clientId, frame);
}

namespace {

// One frame for all the pages it goes to: each page's queue holds the same block.
std::shared_ptr<const comm::CDataBuffer> SharedFrame(const std::string& text) {
    // The encoding is done once and the block is shared through the pointer, so sending to n pages
    // does not encode the text n times.
    auto frame = std::make_shared<comm::CDataBuffer>();
    comm::CWebSocketServer::WriteTextFrame(*frame, text);
    return frame;
}

}  // namespace

namespace {

Json::Value CodeMessage(PageCode code) {
    Json::Value message(Json::objectValue);
    message["event"] = "code";
    message["context"]["code"] = static_cast<int>(code);
    return message;
}

}  // namespace

void CGlimmoraServer::SendCode(int clientId, PageCode code) {
    SessionRef session = FindSessionOfClient(clientId);
    if (!session)
        return;
    // The frame is written while the session is in use. A failed client is removed only after that
    // use has ended.
    bool sent;
    {
        base::CScopedUse use(session.get());
        sent = SendFrame(clientId, WriteMessage(CodeMessage(code)));
    }
    if (!sent)
        RemoveClient(clientId);
}

void CGlimmoraServer::SendCodeToSession(ServerInfo* pointer) {
    SessionRef session = ValidateSession(pointer);
    if (!session)
        return;
    // The client list is copied under the lock so that the sends run without holding it.
    std::vector<int> clients;
    {
        base::CScopedUse use(session.get());
        clients = session->clients;
    }
    const auto frame = SharedFrame(WriteMessage(CodeMessage(PageCode::kDisconnect)));
    std::vector<int> failed;
    for (int id : clients)
        if (!m_webSocket.SendBuffer(id, frame))
            failed.push_back(id);
    // Removals wait until every client has had its send tried, so one failure does not stop the
    // frame reaching the rest.
    for (int id : failed)
        RemoveClient(id);
}

// The same shared-frame send as SendCodeToSession, except that the caller chooses the ids and no
// session is looked up.
void CGlimmoraServer::Broadcast(const Json::Value& message, const std::vector<int>& clientIds) {
    const auto frame = SharedFrame(WriteMessage(message));
    std::vector<int> failed;
    for (int id : clientIds)
        if (!m_webSocket.SendBuffer(id, frame))
            failed.push_back(id);
    for (int id : failed)
        RemoveClient(id);
}
