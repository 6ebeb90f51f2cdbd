// How the layers above the session server name a session: by its id (ServerInfo::id), which is
// never reused and is resolved under the server's lock, and by a counted reference that keeps a
// resolved session alive while it is used. Small on purpose: a model names sessions without the
// server's threads and sockets.
#pragma once

#include <cstdint>
#include <memory>

class ServerInfo;

// 0 names no session.
using SessionId = uint64_t;
using SessionRef = std::shared_ptr<ServerInfo>;
