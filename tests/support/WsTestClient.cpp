#include "tests/support/WsTestClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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

bool CWsTestClient::ReadExact(std::string& out, size_t count, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_buffer.size() < count) {
        if (m_socket < 0)
            return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0)
            return false;
        pollfd p{m_socket, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        char chunk[4096];
        ssize_t n = ::recv(m_socket, chunk, sizeof chunk, 0);
        if (n <= 0) {
            Close();
            return false;
        }
        m_buffer.append(chunk, static_cast<size_t>(n));
    }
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
    while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
        std::string byte;
        if (!ReadExact(byte, 1, 5000)) {
            Close();
            return false;
        }
        head += byte;
    }
    return head.compare(0, 12, "HTTP/1.1 101") == 0;
}

bool CWsTestClient::SendText(const std::string& text) {
    if (m_socket < 0)
        return false;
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
    for (;;) {
        Frame frame;
        std::string head;
        if (!ReadExact(head, 2, timeoutMs))
            return frame;
        const int opcode = static_cast<unsigned char>(head[0]) & 0x0f;
        uint64_t length = static_cast<unsigned char>(head[1]) & 0x7f;
        std::string extra;
        if (length == 126) {
            if (!ReadExact(extra, 2, timeoutMs))
                return frame;
            length = (static_cast<uint64_t>(static_cast<unsigned char>(extra[0])) << 8) |
                     static_cast<unsigned char>(extra[1]);
        } else if (length == 127) {
            if (!ReadExact(extra, 8, timeoutMs))
                return frame;
            length = 0;
            for (char c : extra)
                length = (length << 8) | static_cast<unsigned char>(c);
        }
        std::string payload;
        if (length > 0 && !ReadExact(payload, static_cast<size_t>(length), timeoutMs))
            return frame;
        if (opcode == 9) {  // ping: answer and read on
            std::string pong;
            pong += static_cast<char>(0x8a);
            pong += static_cast<char>(0x80);
            pong.append(4, '\0');
            SendAll(pong);
            continue;
        }
        frame.opcode = opcode;
        frame.payload = payload;
        return frame;
    }
}

std::string CWsTestClient::ReadText(int timeoutMs) {
    Frame frame;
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
