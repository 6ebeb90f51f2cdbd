/*
 * Speaks the client side of WebSocket over one loopback socket. Connect sends the upgrade request
 * and takes the answer head one byte at a time, so any frame bytes behind it stay in m_buffer.
 * Fill is the only place that receives; ReadExact and Read, and through Read both WaitFor and
 * ReadText, take bytes from m_buffer against a deadline. When the peer closes, Fill closes the
 * socket, so IsOpen turns false.
 */
#include "tests/support/WsTestClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <random>

CWsTestClient::~CWsTestClient() {
    Close();
}

void CWsTestClient::Close() {
    if (m_socket >= 0) {
        ::close(m_socket);
        m_socket = -1;
    }
}

// send may accept only part of the bytes, so it loops; MSG_NOSIGNAL makes a closed peer a failed
// send instead of a SIGPIPE.
bool CWsTestClient::SendAll(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(m_socket, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool CWsTestClient::Fill(size_t count, std::chrono::steady_clock::time_point deadline) {
    while (m_buffer.size() < count) {
        if (m_socket < 0)
            return false;
        // Rounded up, and looked at once more when the time is up: what has arrived is read.
        const auto now = std::chrono::steady_clock::now();
        // For example, 0.4 ms left polls for 1 ms rather than returning at once.
        const int wait =
            deadline > now
                ? static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count())
                : 0;
        pollfd p{m_socket, POLLIN, 0};
        const int ready = ::poll(&p, 1, wait);
        if (ready < 0 && errno == EINTR)
            continue;
        // A poll that timed out while time was left loops to recompute the wait, which ends in the
        // final zero-wait look.
        if (ready <= 0) {
            if (wait == 0 || ready < 0)
                return false;
            continue;
        }
        char chunk[4096];
        ssize_t n = ::recv(m_socket, chunk, sizeof chunk, 0);
        // A result of 0 is the peer's orderly close and a negative one is an error; either way the
        // socket is closed and later calls fail at once.
        if (n <= 0) {
            Close();
            return false;
        }
        m_buffer.append(chunk, static_cast<size_t>(n));
    }
    return true;
}

bool CWsTestClient::ReadExact(std::string& out, size_t count, int timeoutMs) {
    if (!Fill(count, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)))
        return false;
    out = m_buffer.substr(0, count);
    m_buffer.erase(0, count);
    return true;
}

bool CWsTestClient::Connect(int port, const std::string& origin) {
    Close();
    m_buffer.clear();
    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0)
        return false;
    // The buffer size is set before connect so it is in place when the connection is made.
    if (m_receiveBuffer > 0)
        ::setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &m_receiveBuffer, sizeof m_receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        Close();
        return false;
    }
    std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
    if (!origin.empty())
        request += "Origin: " + origin + "\r\n";
    request += "\r\n";
    if (!SendAll(request))
        return false;
    // The answer ends with an empty line.
    std::string head;
    // Each byte has its own 5 s bound, so a slow head can take longer than that in all.
    while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
        std::string byte;
        if (!ReadExact(byte, 1, 5000)) {
            Close();
            return false;
        }
        head += byte;
    }
    // Only a 101 status counts as success; on any other answer the socket stays open.
    return head.compare(0, 12, "HTTP/1.1 101") == 0;
}

bool CWsTestClient::SendText(const std::string& text) {
    if (m_socket < 0)
        return false;
    // 0x81 is a final text frame, and client frames carry the mask bit. Lengths under 126 fit in 7
    // bits; up to 65535 they go in 2 bytes after 126, and larger ones in 8 bytes after 127,
    // big-endian. For example, 300 bytes gives 0xFE, 0x01, 0x2C.
    std::string frame;
    frame += static_cast<char>(0x81);
    const size_t n = text.size();
    if (n < 126) {
        frame += static_cast<char>(0x80 | n);
    } else if (n < 65536) {
        frame += static_cast<char>(0x80 | 126);
        frame += static_cast<char>(n >> 8);
        frame += static_cast<char>(n & 0xff);
    } else {
        frame += static_cast<char>(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            frame += static_cast<char>((static_cast<uint64_t>(n) >> shift) & 0xff);
    }
    static thread_local std::mt19937 random{std::random_device{}()};
    char mask[4];
    for (char& m : mask)
        m = static_cast<char>(random());
    frame.append(mask, 4);
    for (size_t i = 0; i < n; ++i)
        frame += static_cast<char>(text[i] ^ mask[i % 4]);
    return SendAll(frame);
}

CWsTestClient::Frame CWsTestClient::Read(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // The frame stays in the buffer until it is whole: a read that times out midway loses nothing.
        Frame frame;
        if (!Fill(2, deadline))
            return frame;
        // The low four bits are the opcode and the low seven of the second byte the length; the
        // frame is read with no mask key.
        const int opcode = static_cast<unsigned char>(m_buffer[0]) & 0x0f;
        const uint64_t shortLength = static_cast<unsigned char>(m_buffer[1]) & 0x7f;
        const size_t lengthBytes = shortLength == 126 ? 2 : shortLength == 127 ? 8 : 0;
        if (!Fill(2 + lengthBytes, deadline))
            return frame;
        uint64_t length = shortLength;
        if (lengthBytes > 0) {
            length = 0;
            for (size_t i = 0; i < lengthBytes; ++i)
                length = (length << 8) | static_cast<unsigned char>(m_buffer[2 + i]);
        }
        // For example, 0x7E followed by 0x01 0x00 gives a length of 256, so whole = 2 + 2 + 256 =
        // 260.
        const size_t whole = 2 + lengthBytes + static_cast<size_t>(length);
        if (!Fill(whole, deadline))
            return frame;
        std::string payload = m_buffer.substr(2 + lengthBytes, static_cast<size_t>(length));
        m_buffer.erase(0, whole);
        // The pong is an empty masked frame and the ping's payload is not echoed; the loop then
        // reads on within the same deadline.
        if (opcode == 9) {  // ping: answer and read on
            std::string pong;
            pong += static_cast<char>(0x8a);
            pong += static_cast<char>(0x80);
            pong.append(4, '\0');
            SendAll(pong);
            continue;
        }
        frame.opcode = opcode;
        frame.payload = std::move(payload);
        return frame;
    }
}

std::string CWsTestClient::ReadText(int timeoutMs) {
    Frame frame;
    // Opcode 1 is a text frame; any other frames that come before it are dropped.
    if (!WaitFor(1, &frame, timeoutMs))
        return "<none>";
    return frame.payload;
}

bool CWsTestClient::WaitFor(int opcode, Frame* out, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0)
            return false;
        // Frames with another opcode are discarded; a -1 from Read means a time-out or a close,
        // and it ends the wait.
        Frame frame = Read(static_cast<int>(left));
        if (frame.opcode < 0)
            return false;
        if (frame.opcode == opcode) {
            if (out)
                *out = frame;
            return true;
        }
    }
}
