// The TCP primitives under the client and server transports: making a listening or connected
// socket from an address text, and receiving and sending with time-outs (poll-based).
// Every descriptor is close-on-exec; sends never raise SIGPIPE.
#pragma once

#include <sys/socket.h>

#include <string>

#include "core/base/Event.h"
#include "core/base/MonotonicClock.h"

namespace comm {

// address is "host" or "host:port" (port 80 when absent). listen: an IPv4 socket bound to
// every interface and the port (host ignored, SO_REUSEADDR set; listen() is the caller's).
// Otherwise the first address of the host that connects. Both get SO_KEEPALIVE and a 16 s
// SO_LINGER. Returns the socket or -1; error (when given) says why a connection failed.
// A connection gets connectTimeoutMs (-1: no limit) for each address and ends as soon as cancel
// (when given) is set.
int CreateSocket(const std::wstring& address, bool listen, std::string* error = nullptr,
                 int connectTimeoutMs = -1, const base::CEvent* cancel = nullptr);

// A non-blocking, close-on-exec TCP connection to host:port: each address of the host in turn
// gets timeoutMs (-1: no limit) to connect. On success the address connected to goes to peer
// (when given); on failure error (when given) says why. Returns the socket or -1.
int ConnectTcp(const std::string& host, int port, int timeoutMs, sockaddr_storage* peer = nullptr,
               std::string* error = nullptr);
// As ConnectTcp, to one socket address.
int ConnectAddress(const sockaddr_storage& address, socklen_t length, int timeoutMs,
                   std::string* error = nullptr);

// Waits until the socket is ready for events (or hung up) or the deadline passes; an
// interrupted wait goes on. 1 ready, 0 deadline passed, -1 error (ECANCELED once cancel, when
// given, is set).
int WaitForSocket(int socket, short events, const base::CDeadline& deadline,
                  const base::CEvent* cancel = nullptr);

// Receives up to size bytes. A finite time-out waits until size bytes arrived or the
// deadline passed; -1 returns as soon as a 100 ms wait brings nothing. Returns the byte
// count (0 when nothing came) or -1 on an error. When the peer has closed its side the
// call returns at once with what it got and sets *peerClosed. A set cancel ends the wait (-1).
int ReceiveWithTimeout(void* buffer, int socket, int size, int timeoutMs, bool* peerClosed = nullptr,
                       const base::CEvent* cancel = nullptr);

// Sends the whole block unless the time-out (-1: none) passes first. Returns the bytes
// sent (fewer than length on a time-out, 0 when nothing could be sent) or -1 on an error.
int SendWithTimeout(int timeoutMs, int socket, const void* data, int length);

// Closes a socket at once, discarding unsent data (used after a failed or timed-out send).
void AbortSocket(int socket);

}  // namespace comm
