// The tests' WebSocket client against a real loopback socket whose peer writes frames slowly.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <string>

#include "tests/support/WsTestClient.h"

namespace {

// A listening socket on a free loopback port; Accept answers the opening handshake and then
// writes what the test gives it.
class RawPeer {
public:
    RawPeer() {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listen, 1) != 0)
            return;
        socklen_t size = sizeof address;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
    }
    ~RawPeer() {
        if (m_peer >= 0)
            ::close(m_peer);
        if (m_listen >= 0)
            ::close(m_listen);
    }
    int Port() const { return m_port; }
    // The client connects first (its handshake waits in the socket); true once answered.
    bool AcceptAndAnswer() {
        m_peer = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (m_peer < 0)
            return false;
        std::string request;
        char c;
        while (request.size() < 4 || request.compare(request.size() - 4, 4, "\r\n\r\n") != 0) {
            pollfd p{m_peer, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0 || ::recv(m_peer, &c, 1, 0) != 1)
                return false;
            request += c;
        }
        return Write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n");
    }
    bool Write(const std::string& bytes) {
        return ::send(m_peer, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }

private:
    int m_listen = -1;
    int m_peer = -1;
    int m_port = 0;
};

std::string TextFrame(const std::string& text) {
    std::string frame("\x81", 1);
    if (text.size() < 126) {
        frame += static_cast<char>(text.size());
    } else {
        frame += static_cast<char>(126);
        frame += static_cast<char>(text.size() >> 8);
        frame += static_cast<char>(text.size() & 0xff);
    }
    return frame + text;
}

}  // namespace

class WsTestClientSlowPeer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GT(peer.Port(), 0);
        connected = std::async(std::launch::async, [this] { return client.Connect(peer.Port(), ""); });
        ASSERT_TRUE(peer.AcceptAndAnswer());
        ASSERT_TRUE(connected.get());
    }
    RawPeer peer;
    CWsTestClient client;
    std::future<bool> connected;
};

TEST_F(WsTestClientSlowPeer, AShortWaitReadsAFrameThatHasArrived) {
    ASSERT_TRUE(peer.Write(TextFrame("ready")));
    // Once the frame is in the socket, a wait of one millisecond takes it.
    CWsTestClient::Frame frame;
    for (int tries = 0; tries < 1000 && frame.opcode < 0; ++tries)
        frame = client.Read(1);
    EXPECT_EQ(frame.opcode, 1);
    EXPECT_EQ(frame.payload, "ready");
}

TEST_F(WsTestClientSlowPeer, AFrameSplitAcrossReadsIsReadWhole) {
    const std::string text(300, 'x');
    const std::string first = TextFrame(text), second = TextFrame("next");
    // Cut inside the header, inside the long length and inside the payload.
    size_t from = 0;
    for (size_t cut : {size_t{1}, size_t{3}, size_t{150}}) {
        ASSERT_TRUE(peer.Write(first.substr(from, cut - from)));
        from = cut;
        EXPECT_EQ(client.Read(50).opcode, -1) << "nothing whole at byte " << cut;
    }
    // The rest of the frame and the next frame's head arrive together.
    ASSERT_TRUE(peer.Write(first.substr(from) + second.substr(0, 1)));
    const CWsTestClient::Frame whole = client.Read(10000);
    EXPECT_EQ(whole.opcode, 1);
    EXPECT_EQ(whole.payload, text);
    EXPECT_EQ(client.Read(50).opcode, -1);
    ASSERT_TRUE(peer.Write(second.substr(1)));
    EXPECT_EQ(client.ReadText(10000), "next");
}
