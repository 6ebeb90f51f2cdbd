/*
 * Drives the WebSocket server over loopback with a raw peer that writes handshakes and frames byte
 * by byte and parses the server's frames, checking the exact bytes of handshake answers, echoes,
 * pings and close frames. Each test starts a fixture server on a free port with a short handshake
 * timeout and an EchoListener whose text commands, such as len:N, silent or throw, choose the
 * reply. Tests that need other idle, send or connection limits stop the server, change the setting
 * and start it again, then read the port anew because each start takes a fresh one. Connections
 * that must keep working are checked with a text round trip, and several tests open a witness
 * connection first to show that one peer's failure ends only that peer.
 */
#include "core/comm/WebSocketServer.h"

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "EchoListener.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/RecordingLogSink.h"
#include "tests/support/SlowPeers.h"
#include "tests/support/Waits.h"

using namespace comm;
using namespace std::chrono_literals;

namespace {

// Sent as Sec-WebSocket-Key by Handshake and by the opening cases of HandshakeAnswers, whose
// expected Sec-WebSocket-Accept lines are derived from it.
const char* kSampleKey = "dGhlIHNhbXBsZSBub25jZQ==";
// Bound of the waits that a loaded machine (or the sanitizer build) may stretch.
constexpr int kWaitMs = 30000;

// One server frame as ReadFrame parsed it; fin and opcode come from the first header byte, and
// payload may be partial when ok is false.
struct Frame {
    bool ok = false;  // a whole frame arrived
    bool fin = false;
    int opcode = -1;
    std::string payload;
};

// A raw WebSocket peer on loopback that writes and reads frames byte by byte.
class RawPeer : public testutil::LoopbackClient {
public:
    explicit RawPeer(int port) : LoopbackClient(port) {}
    // The response head up to its empty line.
    std::string ReadHead() {
        std::string head, byte;
        // Stops at the blank line, at 4096 bytes, or when a read fails, and returns whatever
        // arrived, so a refused handshake yields a short or empty head rather than a hang.
        while (head.size() < 4096 && ReadExact(byte, 1)) {
            head += byte;
            if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0)
                break;
        }
        return head;
    }
    // The request's Host and default Origin are what KeepsOriginAndHostOfTheHandshake later reads
    // back from the server.
    std::string Handshake(const std::string& extra = "Origin: http://page.test:81\r\n") {
        Send(
            "GET /socket HTTP/1.1\r\nHost: 127.0.0.1:2525\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: " +
            std::string(kSampleKey) + "\r\nSec-WebSocket-Version: 13\r\n" + extra + "\r\n");
        return ReadHead();
    }
    static std::string Encode(int opcode, const std::string& payload, bool fin = true, bool mask = true,
                              int rsv = 0) {
        std::string out;
        // rsv is shifted into the three reserved bits, so rsv 7 sets all of them (0x70) on top of
        // FIN 0x80 and the opcode.
        out += static_cast<char>((fin ? 0x80 : 0) | (rsv << 4) | opcode);
        const char maskBit = mask ? static_cast<char>(0x80) : 0;
        const uint64_t n = payload.size();
        // Picks the shortest length form: a payload of 200 bytes gets 126 as marker then 0x00
        // 0xC8, and one of 70000 gets 127 then eight big-endian bytes.
        if (n <= 125) {
            out += static_cast<char>(maskBit | n);
        } else if (n <= 0xFFFF) {
            out += static_cast<char>(maskBit | 126);
            out += static_cast<char>(n >> 8);
            out += static_cast<char>(n & 0xFF);
        } else {
            out += static_cast<char>(maskBit | 127);
            for (int i = 7; i >= 0; --i)
                out += static_cast<char>((n >> (8 * i)) & 0xFF);
        }
        // A fixed masking key keeps the bytes reproducible; mask false writes the payload as is,
        // which the server is shown to accept in FramesAndTheirAnswers.
        const char key[4] = {0x12, 0x34, 0x56, 0x78};
        if (mask)
            out.append(key, 4);
        for (size_t i = 0; i < n; ++i)
            out += mask ? static_cast<char>(payload[i] ^ key[i % 4]) : payload[i];
        return out;
    }
    bool SendFrame(int opcode, const std::string& payload, bool fin = true, bool mask = true, int rsv = 0) {
        return Send(Encode(opcode, payload, fin, mask, rsv));
    }
    // Reads no masking key, so it takes the server's frames as unmasked; the extended length is
    // read with the default timeout of ReadExact, not timeoutMs.
    Frame ReadFrame(int timeoutMs = 5000) {
        Frame frame;
        std::string head;
        if (!ReadExact(head, 2, timeoutMs))
            return frame;
        frame.fin = (head[0] & 0x80) != 0;
        frame.opcode = head[0] & 0x0F;
        uint64_t n = head[1] & 0x7F;
        // 126 means a two-byte length follows and 127 an eight-byte one, folded here big-endian
        // into n.
        if (n >= 126) {
            std::string ext;
            if (!ReadExact(ext, n == 126 ? 2 : 8))
                return frame;
            n = 0;
            for (unsigned char c : ext)
                n = n << 8 | c;
        }
        if (!ReadExact(frame.payload, static_cast<size_t>(n)))
            return frame;
        frame.ok = true;
        return frame;
    }
};

// Builds a close payload the way the server writes it: the code in two big-endian bytes, the
// reason, then one zero byte, so ClosePayload(1000, "") gives 0x03 0xE8 0x00.
std::string ClosePayload(int code, const std::string& reason) {
    std::string out;
    out += static_cast<char>(code >> 8);
    out += static_cast<char>(code & 0xFF);
    return out + reason + std::string(1, '\0');
}

struct WebSocketFixture : ::testing::Test {
    EchoListener listener;
    CWebSocketServer ws{&listener};
    int port = 0;
    void SetUp() override {
        listener.server = &ws;
        // Short, so peers that never finish their handshake are ended quickly in
        // PeersThatLeaveDuringTheHandshakeEndOnlyThemselves.
        ws.SetHandshakeTimeout(500);
        ASSERT_TRUE(ws.GetServer()->Start(0));
        port = ws.GetServer()->GetPort();
    }
    std::unique_ptr<RawPeer> Open() {
        auto peer = std::make_unique<RawPeer>(port);
        const std::string head = peer->Handshake();
        // The first 34 bytes are the whole status line with its CRLF.
        EXPECT_EQ(head.compare(0, 34, "HTTP/1.1 101 Switching Protocols\r\n"), 0) << head;
        return peer;
    }
    // A text round trip on a connection that must still be served.
    void ExpectServed(RawPeer& peer, const std::string& text = "still here") {
        ASSERT_TRUE(peer.SendFrame(1, text));
        const Frame reply = peer.ReadFrame();
        ASSERT_TRUE(reply.ok);
        // The echo listener answers a text message with echo: and the message, which is how a
        // served connection is recognised.
        EXPECT_EQ(reply.payload, "echo:" + text);
    }
};

}  // namespace

TEST_F(WebSocketFixture, HandshakeAnswers) {
    const struct {
        const char* name;
        std::string request;
        std::string answer;  // the exact bytes the server sends
        bool opens;
    } cases[] = {
        {"mixed-case upgrade, version 13",
         "GET / HTTP/1.1\r\nupgrade:  WebSocket \r\nSEC-WEBSOCKET-KEY: " + std::string(kSampleKey) +
             "\r\nSec-WebSocket-Version: 13\r\nUpgrade: other\r\n\r\n",
         "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n",
         true},
        {"version 8",
         "GET / HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Key: " + std::string(kSampleKey) +
             "\r\nSec-WebSocket-Version: 8\r\n\r\n",
         "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n",
         true},
        {"version 7",
         "GET / HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Key: abc\r\nSec-WebSocket-Version: 7\r\n\r\n",
         "HTTP/1.1 400 Bad Request\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: "
         "13\r\n\r\n",
         false},
        {"no version", "GET / HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Key: abc\r\n\r\n",
         "HTTP/1.1 400 Bad Request\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: "
         "13\r\n\r\n",
         false},
        {"no upgrade", "GET / HTTP/1.1\r\nHost: x\r\n\r\n",
         std::string("\x88\x14\x03\xEA", 4) + "invalid Upgrade: " + std::string(1, '\0'), false},
        {"other upgrade", "GET / HTTP/1.1\r\nUpgrade: h2c\r\n\r\n",
         std::string("\x88\x17\x03\xEA", 4) + "invalid Upgrade: h2c" + std::string(1, '\0'), false},
        {"garbage", std::string("\x16\x03\x01\x02\x00\xFF\xFEgarbage\r\n\r\n", 18),
         std::string("\x88\x14\x03\xEA", 4) + "invalid Upgrade: " + std::string(1, '\0'), false},
    };
    int opened = 0;
    // Each case uses a fresh connection and compares the answer byte for byte; refused ones must
    // then be ended by the server.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer peer(port);
        ASSERT_TRUE(peer.Send(c.request));
        std::string answer;
        ASSERT_TRUE(peer.ReadExact(answer, c.answer.size()));
        EXPECT_EQ(answer, c.answer);
        if (c.opens) {
            ++opened;
            ExpectServed(peer);
        } else {
            EXPECT_TRUE(peer.Ended());
        }
    }
    // Every one of the seven connections reports a close to the listener, but only the opened ones
    // report an open, so open must equal opened, here 2.
    ASSERT_TRUE(listener.WaitCount("close", static_cast<int>(std::size(cases))));
    EXPECT_EQ(listener.Count("open"), opened);
}

TEST_F(WebSocketFixture, HandshakeWithoutKeyGetsTheLongReason) {
    RawPeer peer(port);
    peer.Send("GET / HTTP/1.1\r\nUpgrade: websocket\r\n\r\n");
    const Frame frame = peer.ReadFrame();
    ASSERT_TRUE(frame.ok);
    EXPECT_EQ(frame.opcode, 8);
    // The same two leading bytes as the close-frame refusals in HandshakeAnswers; only the reason
    // differs when the key is missing.
    EXPECT_EQ(frame.payload.substr(0, 2), "\x03\xEA");
    EXPECT_NE(frame.payload.find("It requires WebSocket protocol 13."), std::string::npos);
    EXPECT_TRUE(peer.Ended());
}

TEST_F(WebSocketFixture, KeepsOriginAndHostOfTheHandshake) {
    auto peer = Open();
    ExpectServed(*peer);
    // The first connection of a freshly started server has id 10000, as several tests here rely
    // on; an id that was never used yields an empty origin.
    EXPECT_EQ(ws.GetOrigin(10000), "http://page.test:81");
    EXPECT_EQ(ws.GetHost(10000), "127.0.0.1:2525");
    EXPECT_EQ(ws.GetOrigin(424242), "");
}

TEST_F(WebSocketFixture, PeersThatLeaveDuringTheHandshakeEndOnlyThemselves) {
    auto witness = Open();
    for (int i = 0; i < 3; ++i) {
        RawPeer leaver(port);
        leaver.Send("GET / HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-K");
        // Each leaver sends half a header and then resets the connection as it goes out of scope,
        // so the server sees a reset in the middle of a handshake.
        linger lg{1, 0};
        setsockopt(leaver.Fd(), SOL_SOCKET, SO_LINGER, &lg, sizeof(lg));  // reset on close
    }
    RawPeer silent(port);  // says nothing: the handshake times out
    std::string nothing;
    EXPECT_TRUE(silent.Ended());
    ExpectServed(*witness);
}

TEST_F(WebSocketFixture, FramesAndTheirAnswers) {
    auto peer = Open();

    // A message in three frames reaches the listener once; masked and unmasked alike.
    ASSERT_TRUE(peer->SendFrame(1, "one,", false));
    // A masked start, an unmasked middle and a masked end are joined into one message with one
    // reply.
    ASSERT_TRUE(peer->SendFrame(0, "two,", false, false));
    ASSERT_TRUE(peer->SendFrame(0, "three", true));
    Frame reply = peer->ReadFrame();
    EXPECT_EQ(reply.payload, "echo:one,two,three");
    EXPECT_TRUE(reply.fin);
    ASSERT_TRUE(peer->SendFrame(1, "plain", true, false));
    EXPECT_EQ(peer->ReadFrame().payload, "echo:plain");
    // Reserved bits are ignored.
    ASSERT_TRUE(peer->SendFrame(1, "reserved", true, true, 7));
    EXPECT_EQ(peer->ReadFrame().payload, "echo:reserved");

    // A ping between fragments is answered at once with its payload.
    ASSERT_TRUE(peer->SendFrame(1, "a", false));
    // The pong with opcode 10 comes before the fragmented message is finished, and the fragments a
    // and b still join into echo:ab.
    ASSERT_TRUE(peer->SendFrame(9, "abc"));
    reply = peer->ReadFrame();
    EXPECT_EQ(reply.opcode, 10);
    EXPECT_EQ(reply.payload, "abc");
    ASSERT_TRUE(peer->SendFrame(0, "b", true));
    EXPECT_EQ(peer->ReadFrame().payload, "echo:ab");

    // Pongs need no answer; binary goes to the listener's binary call.
    ASSERT_TRUE(peer->SendFrame(10, "x"));
    ASSERT_TRUE(peer->SendFrame(2, std::string("\x01\x02\x00", 3)));
    reply = peer->ReadFrame();
    EXPECT_EQ(reply.opcode, 2);
    // The echo listener answers binary with the bytes reversed, as opcode 2 with 01 02 00 in and
    // 00 02 01 out shows.
    EXPECT_EQ(reply.payload, std::string("\x00\x02\x01", 3));

    // Replies in every length form, an empty one as 0x81 0x00, and never other than UTF-8.
    for (unsigned n : {0u, 125u, 126u, 200u, 65535u, 65536u, 70000u}) {
        ASSERT_TRUE(peer->SendFrame(1, "len:" + std::to_string(n)));
        reply = peer->ReadFrame();
        ASSERT_TRUE(reply.ok) << n;
        EXPECT_EQ(reply.payload, std::string(n, 'r'));
    }
    ASSERT_TRUE(peer->SendFrame(1, "silent"));
    reply = peer->ReadFrame();
    EXPECT_TRUE(reply.ok && reply.opcode == 1 && reply.payload.empty());
    ASSERT_TRUE(peer->SendFrame(1, "bad-bytes"));
    EXPECT_EQ(peer->ReadFrame().payload, "\xC3\xA9t\xC3\xA9");

    // Text after a zero byte is not part of the message; non-ASCII arrives whole.
    ASSERT_TRUE(peer->SendFrame(1, std::string("cut\0off", 7)));
    EXPECT_EQ(peer->ReadFrame().payload, "echo:cut");
    ASSERT_TRUE(peer->SendFrame(1, "h\xC3\xA9llo \xE2\x9C\x93"));
    EXPECT_EQ(peer->ReadFrame().payload, "echo:h\xC3\xA9llo \xE2\x9C\x93");
    {
        std::lock_guard<std::mutex> lock(listener.mutex);
        EXPECT_EQ(listener.texts.back(), "h\xC3\xA9llo \xE2\x9C\x93");
    }
}

TEST_F(WebSocketFixture, BadFramesGetTheirCloseAnswers) {
    // Opened before any bad frame and served at the end, to show that each bad frame ends only its
    // own connection.
    auto witness = Open();
    const struct {
        const char* name;
        // Frames are given as raw bytes so that malformed headers can be sent; the 14-byte ones
        // are two header bytes, eight length bytes and four mask bytes with no payload, so the
        // server must judge them by the header alone.
        std::string frames;     // what the peer sends after the handshake
        std::string close;      // the close payload expected back; "" for none
        bool ends;              // the connection then ends
        std::string next = "";  // else: data that the peer still sends, which gets no answer
    } cases[] = {
        {"close 1001", RawPeer::Encode(8, "\x03\xE9"), ClosePayload(1001, ""), true},
        {"close with reason",
         RawPeer::Encode(8,
                         "\x03\xE8"
                         "bye"),
         ClosePayload(1000, ""), true},
        {"close without code", RawPeer::Encode(8, ""), ClosePayload(1000, ""), true},
        {"close with a bad code", RawPeer::Encode(8, "\x03\xE7"), ClosePayload(999, ""), true},
        {"control frame of 126 bytes", RawPeer::Encode(9, std::string(126, 'p')),
         ClosePayload(1002, "Payload of control frame must be less than 126 bytes."), true},
        {"continuation first", RawPeer::Encode(0, "lost"),
         ClosePayload(1003, "Continuation packet received when one is not required."), true},
        {"unknown opcode", RawPeer::Encode(3, "?"), ClosePayload(1002, "Received unknown opcode"), false,
         RawPeer::Encode(1, "on")},
        {"new message inside a fragmented one", RawPeer::Encode(1, "a", false) + RawPeer::Encode(1, "b"),
         ClosePayload(1003, "Continuation packet required when one is not seen."), false,
         RawPeer::Encode(0, "c")},
        {"frame over 16 MiB", std::string("\x81\xFF\x00\x00\x00\x00\x01\x00\x00\x01\x00\x00\x00\x00", 14),
         ClosePayload(1009, "Message too big"), true},
        {"length of 2^32 and more",
         std::string("\x81\xFF\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00", 14), "", true},
        {"length 0xFFFFFFFF", std::string("\x81\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\x00\x00\x00\x00", 14),
         ClosePayload(1009, "Message too big"), true},
    };
    // Each case gets its own connection; when a close payload is expected it must be the first
    // frame that comes back.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto peer = Open();
        ASSERT_TRUE(peer->Send(c.frames));
        if (!c.close.empty()) {
            const Frame frame = peer->ReadFrame();
            ASSERT_TRUE(frame.ok);
            EXPECT_EQ(frame.opcode, 8);
            EXPECT_EQ(frame.payload, c.close);
        }
        if (c.ends) {
            EXPECT_TRUE(peer->Ended());
        } else {
            // After its close frame the server sends no data: the peer's close ends the connection.
            const int texts = listener.Count("text");
            ASSERT_TRUE(peer->Send(c.next));
            ASSERT_TRUE(peer->SendFrame(8, "\x03\xE8"));
            bool closed = false;
            EXPECT_EQ(peer->ReadUntilClosed(closed), "");
            EXPECT_TRUE(closed);
            EXPECT_EQ(listener.Count("text"), texts);
        }
    }
    ExpectServed(*witness);
}

// A listener that throws ends that connection only, and the log says why: what() of a
// std::exception, else that the reason is unknown.
TEST_F(WebSocketFixture, ListenerThatThrowsIsLoggedWithItsReason) {
    // Captures log output for this scope, so the reason logged for each throwing connection can be
    // searched.
    testutil::ScopedLogCapture log;
    auto witness = Open();
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {{"throw", "the listener failed"}, {"throw-other", "the reason is unknown"}};
    for (const auto& c : cases) {
        auto peer = Open();
        ASSERT_TRUE(peer->SendFrame(1, c.text));
        EXPECT_TRUE(peer->Ended(kWaitMs)) << c.text;
        // The log line may come after the connection has ended, so it is polled for up to kWaitMs.
        EXPECT_TRUE(testutil::WaitUntil(
            [&] {
                return log.Sink().Has(
                    {"WebSocket server", "a frame on connection", "failed; it ends", c.reason});
            },
            kWaitMs))
            << c.text;
    }
    ExpectServed(*witness);
}

TEST_F(WebSocketFixture, ReassembledMessagesAreBoundedToo) {
    auto peer = Open();
    // Each fragment is 9 MiB, below the 16 MiB frame limit seen in BadFramesGetTheirCloseAnswers,
    // but together 18 MiB, so only a limit on the joined message can refuse them.
    const std::string nine(9u << 20, 'n');
    ASSERT_TRUE(peer->SendFrame(1, nine, false));
    // The result is not checked because the server may close while the second fragment is still
    // being written.
    peer->SendFrame(0, nine, true);  // the server may stop reading once it has seen the header
    const Frame frame = peer->ReadFrame();
    ASSERT_TRUE(frame.ok);
    EXPECT_EQ(frame.payload, ClosePayload(1009, "Message too big"));
    EXPECT_TRUE(peer->Ended());
}

TEST_F(WebSocketFixture, ServerCloseAndSendsFromOtherThreads) {
    auto peer = Open();
    ExpectServed(*peer);
    CDataBuffer frame;
    CWebSocketServer::WriteTextFrame(frame, "pushed");
    // Sends a prebuilt frame by connection id from a thread other than the server's; an id with no
    // connection returns false.
    std::thread pusher([&] { EXPECT_TRUE(ws.SendBuffer(10000, frame)); });
    pusher.join();
    EXPECT_EQ(peer->ReadFrame().payload, "pushed");
    EXPECT_FALSE(ws.SendBuffer(99999, frame));

    ws.Close(10000, 1000, std::wstring(L"Requested shutdown"));
    // Nothing follows the close frame: later sends fail, and so does a second close.
    EXPECT_FALSE(ws.SendBuffer(10000, frame));
    // Ignored: the peer must read the first close with code 1000 and its reason, not this one.
    ws.Close(10000, 1001, "again");
    Frame close = peer->ReadFrame();
    EXPECT_EQ(close.opcode, 8);
    EXPECT_EQ(close.payload, ClosePayload(1000, "Requested shutdown"));
    // Data still under way is not answered; the peer's close completes the closing handshake
    // and no second close comes back.
    ASSERT_TRUE(peer->SendFrame(1, "late"));
    // The peer's close after late data gets no reply and no second close frame; the connection
    // then simply ends.
    ASSERT_TRUE(peer->SendFrame(8, "\x03\xE8"));
    bool closed = false;
    EXPECT_EQ(peer->ReadUntilClosed(closed), "");
    EXPECT_TRUE(closed);

    // A long reason is cut so that the close frame stays a valid control frame.
    auto second = Open();
    ws.Close(10001, 1000, std::string(300, 'r'));
    close = second->ReadFrame();
    // 300 bytes of reason are cut so the whole payload, code and zero byte included, is 125 bytes,
    // the largest a control frame may carry.
    EXPECT_EQ(close.payload.size(), 125u);
}

TEST_F(WebSocketFixture, QuietConnectionsArePingedAndEnded) {
    // Idle times take effect through a restart here, and the new start gets a new port that later
    // Open calls use.
    ws.GetServer()->Stop();
    ws.GetServer()->SetIdleTimes(300, 300);
    ASSERT_TRUE(ws.GetServer()->Start(0));
    port = ws.GetServer()->GetPort();

    auto silent = Open();
    // A peer that never answers is sent an empty ping and then ended; one that answers with empty
    // pongs outlives three pings and is still served.
    Frame ping = silent->ReadFrame();
    EXPECT_EQ(ping.opcode, 9);
    EXPECT_TRUE(ping.payload.empty());
    EXPECT_TRUE(silent->Ended());

    auto answering = Open();
    for (int i = 0; i < 3; ++i) {
        ping = answering->ReadFrame();
        ASSERT_EQ(ping.opcode, 9);
        ASSERT_TRUE(answering->SendFrame(10, ""));
    }
    ExpectServed(*answering);
}

TEST_F(WebSocketFixture, ManyConnectionsAtOnce) {
    // Opening 200 peers one after the other can take longer than the idle time on a loaded
    // machine; the peers here do not answer pings, so the idle rule must not meet them.
    ws.GetServer()->Stop();
    // Idle and handshake limits far above kWaitMs so that slowly opened peers, which never answer
    // pings, are not ended while the others are being opened.
    ws.GetServer()->SetIdleTimes(10 * kWaitMs, 10 * kWaitMs);
    ws.SetHandshakeTimeout(kWaitMs);
    ASSERT_TRUE(ws.GetServer()->Start(0));
    port = ws.GetServer()->GetPort();

    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int i = 0; i < 200; ++i)
        peers.push_back(Open());
    // All requests go out before any answer is read, so each echo must still arrive on the
    // connection whose request it carries.
    for (size_t i = 0; i < peers.size(); ++i)
        ASSERT_TRUE(peers[i]->SendFrame(1, "n" + std::to_string(i)));
    for (size_t i = 0; i < peers.size(); ++i)
        EXPECT_EQ(peers[i]->ReadFrame(kWaitMs).payload, "echo:n" + std::to_string(i));
    EXPECT_EQ(listener.Count("open"), 200);
}

TEST_F(WebSocketFixture, APeerThatReadsNoAnswerIsNotReadEither) {
    // Requests for big answers from a peer that takes none of them at first: what waits for it
    // stays bounded, its further requests wait in its socket, and all are answered once it reads.
    ws.GetServer()->Stop();
    ws.GetServer()->SetIdleTimes(10 * kWaitMs, 10 * kWaitMs);
    ws.GetServer()->SetSendTimeout(10 * kWaitMs);
    ASSERT_TRUE(ws.GetServer()->Start(0));
    port = ws.GetServer()->GetPort();
    auto peer = Open();
    // The trailing space matches only open events that carry an id; the loop below takes the id
    // from the last of them.
    ASSERT_EQ(listener.Count("open "), 1);
    int id = -1;
    {
        std::lock_guard<std::mutex> lock(listener.mutex);
        for (const std::string& event : listener.events)
            if (event.compare(0, 5, "open ") == 0)
                id = std::stoi(event.substr(5));
    }

    constexpr int kRequests = 1000;
    // 1000 requests for 32 KiB each would queue about 31 MiB of answers if the server kept reading
    // while the peer does not.
    constexpr size_t kAnswer = 32 * 1024;
    std::string requests;
    for (int i = 0; i < kRequests; ++i)
        requests += RawPeer::Encode(1, "len:" + std::to_string(kAnswer));
    ASSERT_TRUE(peer->Send(requests));
    CCommServerBase& server = *ws.GetServer();
    EXPECT_TRUE(testutil::WaitUntil(
        [&] {
            // Waits until the held answers have passed the pause threshold, or until every request
            // was handled, whichever comes first.
            return server.GetHeldBytes(id) > CCommServerBase::kReadPauseBytes ||
                   listener.Count("text") == kRequests;
        },
        kWaitMs));

    // One answer past the pause at most: the server looks before it reads each request.
    const size_t bound = CCommServerBase::kReadPauseBytes + kAnswer + 2048;
    size_t held = 0;
    int answers = 0;
    // Reading the answers lets the server resume; the largest held amount seen while draining is
    // kept for the bound check.
    for (; answers < kRequests; ++answers) {
        held = std::max(held, server.GetHeldBytes(id));
        const Frame frame = peer->ReadFrame(kWaitMs);
        if (!frame.ok || frame.payload.size() != kAnswer)
            break;
    }
    EXPECT_EQ(answers, kRequests);
    EXPECT_LE(held, bound);
    ExpectServed(*peer);
}

TEST_F(WebSocketFixture, MessageLimitIsASetting) {
    // With a limit of 1 MiB, a single frame or fragments summing to exactly 1 MiB pass, and one
    // byte more in either form is refused.
    ws.SetMaxMessageSize(1u << 20);
    const struct {
        const char* name;
        std::vector<std::string> fragments;
        bool accepted;
    } cases[] = {
        {"one frame at the limit", {std::string(1u << 20, 'm')}, true},
        {"one frame over it", {std::string((1u << 20) + 1, 'm')}, false},
        {"fragments up to the limit", {std::string(1u << 19, 'm'), std::string(1u << 19, 'm')}, true},
        {"fragments over it", {std::string(1u << 19, 'm'), std::string((1u << 19) + 1, 'm')}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto peer = Open();
        // A frame over the limit may be refused at its header, before the peer has sent it all.
        for (size_t i = 0; i < c.fragments.size(); ++i) {
            // A failed send is allowed only in refused cases, because the server may close on
            // seeing the header before the payload is written.
            if (!peer->SendFrame(i == 0 ? 1 : 0, c.fragments[i], i + 1 == c.fragments.size())) {
                ASSERT_FALSE(c.accepted);
            }
        }
        const Frame frame = peer->ReadFrame(kWaitMs);
        ASSERT_TRUE(frame.ok);
        if (c.accepted) {
            ASSERT_EQ(frame.opcode, 1);
            // The reply is echo: plus the message, so 1 MiB plus 5 bytes.
            EXPECT_EQ(frame.payload.size(), (1u << 20) + 5);
            ExpectServed(*peer);
        } else {
            ASSERT_EQ(frame.opcode, 8) << "a reply of " << frame.payload.size() << " bytes";
            EXPECT_EQ(frame.payload, ClosePayload(1009, "Message too big"));
            EXPECT_TRUE(peer->Ended(kWaitMs));
        }
    }
}

TEST_F(WebSocketFixture, TrickledHandshakesCannotHoldEverySlot) {
    ws.GetServer()->Stop();
    // Four slots against six trickling peers: a fresh peer must still be served, so pending
    // handshakes cannot hold every slot.
    ws.GetServer()->SetMaxConnections(4);
    ASSERT_TRUE(ws.GetServer()->Start(0));
    port = ws.GetServer()->GetPort();
    // Retried by WaitUntil until a fresh peer completes its handshake and gets its echo, or
    // kWaitMs passes.
    const auto served = [&] {
        RawPeer fresh(port);
        if (fresh.Handshake().compare(0, 12, "HTTP/1.1 101") != 0)
            return false;
        EXPECT_TRUE(fresh.SendFrame(1, "fresh"));
        return fresh.ReadFrame(kWaitMs).payload == "echo:fresh";
    };

    // More trickling peers than there are slots; each would take minutes to finish its head.
    testutil::SlowPeers slow(port, 6, "GET / HTTP/1.1\r\nUpgrade: websocket\r\nX-Pad: ");
    ASSERT_EQ(slow.Count(), 6);
    EXPECT_TRUE(testutil::WaitUntil(served, kWaitMs));
    // The slow peers stay present while fresh peers are served, and after Release a fresh peer
    // must still be served.
    EXPECT_TRUE(slow.Present());
    slow.Release();
    EXPECT_TRUE(testutil::WaitUntil(served, kWaitMs));
}

TEST_F(WebSocketFixture, StopTellsTheListener) {
    auto peer = Open();
    ExpectServed(*peer);
    EXPECT_TRUE(ws.GetServer()->Stop());
    // Stopping reports one stop and one close for connection 10000, and the peer sees its
    // connection end.
    EXPECT_EQ(listener.Count("stop"), 1);
    EXPECT_EQ(listener.Count("close 10000"), 1);
    EXPECT_TRUE(peer->Ended());
}
