// Reads one line of an HTTP request head, as the WebSocket handshake and the resource server
// read them.
#pragma once

#include <string>

#include "core/comm/DataReader.h"

namespace comm {

// Bytes up to LF or a zero byte (both dropped), CR dropped anywhere, trimmed of " \n\r\t".
// A read that brings no byte ends the line with what was read. A line longer than
// kMaxHttpLine bytes throws std::length_error; a failed connection throws as the reader does.
constexpr size_t kMaxHttpLine = 8192;
std::string ReadHttpLine(CDataReader& reader);

}  // namespace comm
