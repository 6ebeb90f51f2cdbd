// A small WebSocket client for the tests: connects to a loopback port, does the opening
// handshake with a chosen Origin, sends masked text frames and reads the server's frames.
#pragma once

#include <chrono>
#include <string>

class CWsTestClient {
public:
    struct Frame {
        int opcode = -1;  // -1: nothing arrived (time-out or closed connection)
        std::string payload;
    };

    CWsTestClient() = default;
    ~CWsTestClient();
    CWsTestClient(const CWsTestClient&) = delete;
    CWsTestClient& operator=(const CWsTestClient&) = delete;

    // Connects and completes the handshake; origin "" sends no Origin header.
    bool Connect(int port, const std::string& origin);
    // The socket's receive buffer for the next Connect (0: the system's).
    void SetReceiveBuffer(int bytes) { m_receiveBuffer = bytes; }
    bool SendText(const std::string& text);
    // The next frame other than a ping (pings are answered), within timeoutMs; a frame arrived
    // already is read even when the time is up. A frame only partly arrived stays for the next Read.
    Frame Read(int timeoutMs = 5000);
    // The payload of the next text frame; "<none>" when none arrives in time.
    std::string ReadText(int timeoutMs = 5000);
    // Reads until a frame with the opcode arrives; false when none does in time.
    bool WaitFor(int opcode, Frame* frame = nullptr, int timeoutMs = 5000);
    void Close();
    bool IsOpen() const { return m_socket >= 0; }

private:
    bool SendAll(const std::string& bytes);
    // Reads until the buffer holds count bytes; false at the deadline or when the peer closes.
    bool Fill(size_t count, std::chrono::steady_clock::time_point deadline);
    bool ReadExact(std::string& out, size_t count, int timeoutMs);

    int m_socket = -1;
    int m_receiveBuffer = 0;
    std::string m_buffer;  // bytes read past the last frame
};
