// SHA-1 (FIPS 180-1) of a byte string, as the WebSocket handshake needs it.
#pragma once

#include <string>

namespace comm {

// The 20 raw digest bytes.
std::string Sha1(const std::string& bytes);

}  // namespace comm
