// Standard base64 (RFC 4648 alphabet, '=' padding), as the WebSocket handshake needs it.
#pragma once

#include <string>

namespace comm {

// Replaces out with the encoding of count bytes; returns its length.
int Base64Encode(std::string& out, const void* bytes, int count);

}  // namespace comm
