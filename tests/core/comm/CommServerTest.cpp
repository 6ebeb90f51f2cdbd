/*
 * Exercises the socket connection server end to end. A fixture starts it on a system-chosen port
 * with a line-protocol handler that records each callback as a text event; loopback peers then
 * connect, send lines and read answers. Tests wait on those events, on the server's busy and
 * connection counts and on open descriptors, each wait bounded by kWaitMs so that a slow machine
 * only delays them. The handler's flags are flipped between peers to refuse, throw, ping or keep
 * idle connections. Tests that need other idle, send, queue or connection limits stop the
 * fixture's server, set them and start it again.
 */
#include "core/comm/CommServerSocket.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/base/StringHelpers.h"
#include "core/comm/SocketIo.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/RecordingLogSink.h"
#include "tests/support/Waits.h"

using testutil::EndsWhileStalled;
using testutil::WaitUntil;

using namespace comm;
using namespace std::chrono_literals;

namespace {

// Bound of every wait for the server: generous, since a loaded machine can hold a thread back
// for seconds; a passing wait ends as soon as its condition holds.
constexpr int kWaitMs = 30000;
// Connection ids count up from here (10000 in the recorded events) and keep counting across a Stop
// and Start. The n-th peer of a freshly started fixture is therefore kFirstId + n - 1.
constexpr int kFirstId = CCommServerBase::kFirstConnectionId;

// A line protocol: each request is one line; "quit" answers and closes, "throw" throws,
// "throw-other" throws what is no std::exception, "big" answers 200 KB and closes; any other
// line is echoed.
class LineHandler : public IProcessServer {
public:
    // Guards events; Note notifies changed under it so that WaitCount can wake early.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;  // "connect 10000", "process 10000", ...
    // OnConnect returns this: false refuses the peer without throwing.
    std::atomic<bool> acceptConnect{true};
    std::atomic<bool> throwInConnect{false};
    // OnIdle returns this: true ends the quiet connection; false keeps it, and the server asks
    // again later.
    std::atomic<bool> idleEnds{true};
    std::atomic<int> idleCalls{0};
    std::atomic<int> stops{0};
    // Set in the fixture's SetUp, before Start. OnIdle dereferences it only while pingOnIdle is
    // set.
    CCommServerBase* server = nullptr;
    std::atomic<bool> pingOnIdle{false};

    void OnStop() override { ++stops; }
    // The event is recorded before any throw or refusal, so a refused peer still leaves a connect
    // event, followed by its disconnect.
    bool OnConnect(int id, const wchar_t* address) override {
        Note("connect " + std::to_string(id) + " " + base::WideToAnsi(address));
        // The logging test matches this message verbatim.
        if (throwInConnect)
            throw std::runtime_error("socket disconected");
        return acceptConnect;
    }
    void OnDisconnect(int id) override { Note("disconnect " + std::to_string(id)); }
    // Reads a byte at a time until '\n' or until the reader yields nothing. The newline is
    // dropped, so "hello\n" gives the line "hello" and the answer "echo:hello\n".
    bool Process(int id, CDataStreamReader& reader, CDataBuffer& response) override {
        Note("process " + std::to_string(id));
        std::string line;
        char c;
        while (reader.Read(&c, 1) == 1 && c != '\n')
            line += c;
        if (line == "throw")
            throw std::runtime_error("insufficient data");
        if (line == "throw-other")
            throw 42;
        // Returning false after queuing the answer asks the server to close. The peer must still
        // receive "bye\n" whole before the close.
        if (line == "quit") {
            response.AppendString("bye\n");
            return false;
        }
        // 200000 bytes answered and then closed. The peer checks every byte arrived before the
        // end.
        if (line == "big") {
            const std::string body(200000, 'b');
            response.Append(body.data(), static_cast<unsigned>(body.size()));
            return false;
        }
        response.AppendString(("echo:" + line + "\n").c_str());
        return true;
    }
    // A true return ends the connection, false keeps it. With pingOnIdle the peer receives "?\n"
    // and can answer it to show activity.
    bool OnIdle(int, int id) override {
        ++idleCalls;
        if (pingOnIdle)
            server->SendToClient(id, "?\n", 2);
        return idleEnds;
    }

    // Every callback reports through here, possibly from several server threads at once, hence the
    // lock.
    void Note(const std::string& event) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
        changed.notify_all();
    }
    int Count(const std::string& prefix) {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        for (auto& e : events)
            if (e.compare(0, prefix.size(), prefix) == 0)
                ++n;
        return n;
    }
    // Returns false once limit has passed with fewer than count matching events, true as soon as
    // enough exist.
    bool WaitCount(const std::string& prefix, int count,
                   std::chrono::milliseconds limit = std::chrono::milliseconds(kWaitMs)) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (Count(prefix) < count) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            // Count releases the lock before this wait, so a Note can land in between and its
            // notify is missed. The 20 ms cap bounds that loss.
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait_for(lock, 20ms);
        }
        return true;
    }
};

// A peer on loopback.
using Peer = testutil::LoopbackClient;

// Counts entries in /proc/self/fd, including "." and ".." and the directory's own descriptor. Only
// differences between two calls are compared, so those constant extras cancel. Returns 0 where the
// directory cannot be opened.
int OpenDescriptors() {
    int n = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir))
            ++n;
        closedir(dir);
    }
    return n;
}

// The busy count drops just after a response went out: wait for it, bounded.
bool WaitIdle(const CCommServerBase& server) {
    return WaitUntil([&] { return server.GetBusyCount() == 0; }, kWaitMs);
}

// handler is declared before server, so it is built first and destroyed after server, which holds
// a pointer to it.
struct ServerFixture : ::testing::Test {
    LineHandler handler;
    CCommServerSocketBase server{&handler};
    void SetUp() override {
        handler.server = &server;
        // Peers held back on a loaded machine must not meet the idle rule or the send time-out:
        // only the tests of those set short times.
        server.SetIdleTimes(10 * kWaitMs, 10 * kWaitMs);
        server.SetSendTimeout(kWaitMs);
        // Port 0 lets the system pick a free port; peers reach the server only through GetPort.
        ASSERT_TRUE(server.Start(0));
        ASSERT_NE(server.GetPort(), 0);
    }
};

}  // namespace

// Ids keep counting across a restart: the first peer after Stop and Start is 10001, not 10000.
TEST_F(ServerFixture, ServesRequestsAndKeepsIdsAcrossRestart) {
    {
        Peer peer(server.GetPort());
        ASSERT_TRUE(peer.Send("hello\nworld\n"));
        EXPECT_EQ(peer.ReadLine(), "echo:hello");
        EXPECT_EQ(peer.ReadLine(), "echo:world");
    }
    // Leaving the block closes the peer. Its disconnect marks that the connect event is already
    // recorded.
    ASSERT_TRUE(handler.WaitCount("disconnect 10000", 1));
    {
        std::lock_guard<std::mutex> lock(handler.mutex);
        EXPECT_EQ(handler.events.front(), "connect 10000 127.0.0.1");
    }
    EXPECT_FALSE(server.Start(server.GetPort()));  // already running

    // Only the first Stop of a run returns true and calls OnStop; a second Stop returns false and
    // leaves the count at 1.
    EXPECT_TRUE(server.Stop());
    EXPECT_EQ(handler.stops, 1);
    EXPECT_FALSE(server.Stop());
    EXPECT_EQ(handler.stops, 1);
    EXPECT_FALSE(server.IsRunning());

    ASSERT_TRUE(server.Start(0));
    Peer again(server.GetPort());
    ASSERT_TRUE(again.Send("x\n"));
    EXPECT_EQ(again.ReadLine(), "echo:x");
    EXPECT_EQ(handler.Count("connect 10001"), 1);
}

TEST_F(ServerFixture, RefusedConnectionsGetDisconnectOnly) {
    // First pass: acceptConnect false without a throw (a plain refusal). Second pass: a throw from
    // OnConnect. Both must end the peer before any Process call.
    for (bool throws : {false, true}) {
        handler.acceptConnect = throws;
        handler.throwInConnect = throws;
        Peer peer(server.GetPort());
        // The result is ignored: the server may already have closed the socket.
        peer.Send("never read\n");
        EXPECT_TRUE(peer.Ended());
    }
    ASSERT_TRUE(handler.WaitCount("disconnect", 2));
    EXPECT_EQ(handler.Count("process"), 0);
}

// A handler call that throws is logged with its reason: what() of a std::exception, else that
// the reason is unknown.
TEST_F(ServerFixture, HandlerThatThrowsIsLoggedWithItsReason) {
    // Each case opens one new peer, so the ids named in the expected log lines follow case order:
    // 10000, 10001, 10002. The third case throws in OnConnect, so its line "x" is never processed.
    testutil::ScopedLogCapture log;
    const struct {
        bool inConnect;
        const char* line;
        const char* call;
        const char* reason;
    } cases[] = {
        {false, "throw", "Process threw on connection 10000; it ends", "insufficient data"},
        {false, "throw-other", "Process threw on connection 10001; it ends", "the reason is unknown"},
        {true, "x", "OnConnect threw on connection 10002; it is refused", "socket disconected"},
    };
    for (const auto& c : cases) {
        handler.throwInConnect = c.inConnect;
        Peer peer(server.GetPort());
        peer.Send(std::string(c.line) + "\n");
        EXPECT_TRUE(peer.Ended()) << c.line;
        // Polled, since the log line may be written after the peer has already seen the close.
        EXPECT_TRUE(WaitUntil(
            [&] {
                return log.Sink().Has({"connection server", c.call, c.reason});
            },
            kWaitMs))
            << c.line;
    }
}

TEST_F(ServerFixture, AnswerThenCloseDeliversTheWholeAnswer) {
    Peer quit(server.GetPort());
    quit.Send("quit\n");
    bool closed = false;
    // ReadUntilClosed returns every byte up to the close and sets closed when one was seen.
    EXPECT_EQ(quit.ReadUntilClosed(closed), "bye\n");
    EXPECT_TRUE(closed);

    Peer big(server.GetPort());
    big.Send("big\n");
    closed = false;
    EXPECT_EQ(big.ReadUntilClosed(closed), std::string(200000, 'b'));
    EXPECT_TRUE(closed);
}

// Three peers end abnormally: thrower, resetter and quitter. The good peer, connected before them,
// must still be answered afterwards, and the busy count must fall back to zero.
TEST_F(ServerFixture, FailuresEndOnlyTheirConnectionAndLeaveNothingBusy) {
    Peer good(server.GetPort());
    ASSERT_TRUE(good.Send("a\n"));
    ASSERT_EQ(good.ReadLine(), "echo:a");

    Peer thrower(server.GetPort());
    thrower.Send("throw\n");
    EXPECT_TRUE(thrower.Ended());

    {
        Peer resetter(server.GetPort());
        resetter.Send("half a li");
    }  // closed with a reset in the middle of a request

    Peer quitter(server.GetPort());
    quitter.Send("quit\n");
    EXPECT_TRUE(quitter.Ended());

    // Three disconnects: the thrower, the reset peer and the quitter. The good peer stays.
    ASSERT_TRUE(handler.WaitCount("disconnect", 3));
    ASSERT_TRUE(good.Send("b\n"));
    EXPECT_EQ(good.ReadLine(), "echo:b");
    EXPECT_TRUE(WaitIdle(server));
}

TEST_F(ServerFixture, ManyClientsAtOnce) {
    // 40 peers times 25 requests: 1000 exact echoes expected. A failed send ends that thread
    // early, so answered falls short and the check fails.
    constexpr int kClients = 40;
    constexpr int kRequests = 25;
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; ++c) {
        threads.emplace_back([&, c] {
            Peer peer(server.GetPort());
            for (int r = 0; r < kRequests; ++r) {
                const std::string text = std::to_string(c) + "-" + std::to_string(r);
                if (!peer.Send(text + "\n"))
                    return;
                if (peer.ReadLine() == "echo:" + text)
                    ++answered;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(answered, kClients * kRequests);
    // Each peer is destroyed as its thread ends: 40 disconnects.
    EXPECT_TRUE(handler.WaitCount("disconnect", kClients));
    EXPECT_TRUE(WaitIdle(server));
}

TEST_F(ServerFixture, QuietConnectionsEndByTheIdleRule) {
    server.Stop();
    // With these times a silent peer is asked once and then ended after the grace time, the second
    // value.
    server.SetIdleTimes(300, 200);
    ASSERT_TRUE(server.Start(0));

    // Silent: asked once, then ended after the grace time.
    Peer silent(server.GetPort());
    EXPECT_TRUE(silent.Ended());
    // Exactly one call: idleEnds is true, so the first question ends the connection.
    EXPECT_EQ(handler.idleCalls, 1);

    // Answering the idle question keeps the connection (a grace time a loaded machine can meet).
    server.Stop();
    server.SetIdleTimes(300, kWaitMs);
    ASSERT_TRUE(server.Start(0));
    // The handler survives the restart, so its counters and flags are reset by hand.
    handler.idleCalls = 0;
    handler.pingOnIdle = true;
    Peer answering(server.GetPort());
    // Each round the server asks "?" through OnIdle. The peer's "pong" is echoed and counts as
    // activity, so the connection outlives the grace time.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(answering.ReadLine(), "?");
        ASSERT_TRUE(answering.Send("pong\n"));
        ASSERT_EQ(answering.ReadLine(), "echo:pong");
    }
    EXPECT_GE(handler.idleCalls, 3);

    // An idle handler that says false is asked again and again; the connection stays.
    handler.pingOnIdle = false;
    // False from OnIdle keeps the connection. The wait then needs at least three questions to the
    // same quiet peer.
    handler.idleEnds = false;
    handler.idleCalls = 0;
    Peer kept(server.GetPort());
    ASSERT_TRUE(WaitUntil([&] { return handler.idleCalls >= 3; }, kWaitMs));
    ASSERT_TRUE(kept.Send("still\n"));
    EXPECT_EQ(kept.ReadLine(), "echo:still");
}

TEST_F(ServerFixture, SendsToAPeerThatStopsReadingAreBounded) {
    server.Stop();
    // 200 ms send time-out: a peer that has stopped reading must make a send fail quickly.
    server.SetSendTimeout(200);
    ASSERT_TRUE(server.Start(0));
    Peer stalled(server.GetPort());
    ASSERT_TRUE(stalled.Send("a\n"));
    ASSERT_EQ(stalled.ReadLine(), "echo:a");
    const std::string block(1 << 20, 's');
    bool failed = false;
    // Up to 256 blocks of 1 MiB, far more than socket buffers hold. The loop stops at the first
    // refused send; the limit only bounds the loop.
    for (int i = 0; i < 256 && !failed; ++i)
        failed = !server.SendToClient(10000, block.data(), static_cast<int>(block.size()));
    EXPECT_TRUE(failed);
    EXPECT_TRUE(handler.WaitCount("disconnect 10000", 1));
    EXPECT_FALSE(server.SendToClient(10000, "x", 1));
    EXPECT_TRUE(WaitUntil([&] { return server.GetConnectionCount() == 0; }, kWaitMs));
    // Once the connection is gone its id maps to no socket, and sends to it fail.
    EXPECT_EQ(server.GetClientSocket(10000), -1);
}

// A peer that never reads, with a small receive buffer: sends to it stall at once.
class StalledPeer {
public:
    // The small receive buffer is set before connect, since it shapes the window agreed when the
    // connection opens.
    explicit StalledPeer(int port) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int size = 4096;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~StalledPeer() { Release(); }
    // Closes it: a send that waits for it ends.
    void Release() {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
    int fd = -1;
    bool connected = false;
};

TEST_F(ServerFixture, SendsNeverWaitForPeersThatStopReading) {
    // A send time-out that no test waits for: only a queue can return while the peers stall.
    server.Stop();
    // Time-out of 300 s: a send that waited on a stalled peer would not return within the test's
    // waits.
    server.SetSendTimeout(10 * kWaitMs);
    ASSERT_TRUE(server.Start(0));
    std::vector<std::unique_ptr<StalledPeer>> stalled;
    for (int i = 0; i < 3; ++i) {
        stalled.push_back(std::make_unique<StalledPeer>(server.GetPort()));
        ASSERT_TRUE(stalled.back()->connected);
    }
    Peer healthy(server.GetPort());
    // Waits until all four connections exist, so ids 10000 to 10003 are live before sending. The
    // stalled peers came first: 10000 to 10002, healthy is 10003.
    ASSERT_TRUE(WaitUntil([&] { return server.GetConnectionCount() == 4; }, kWaitMs));

    constexpr int kBlocks = 16;
    constexpr int kBlock = 256 * 1024;
    // Block n is all letter 'a' + n ('a' to 'p'), so any reordering or loss on the healthy peer
    // shows in the comparison.
    const auto blockOf = [](int n) { return std::string(kBlock, static_cast<char>('a' + n)); };
    // returned is true only if the sending loop finished while the peers still stalled. The second
    // function releases them afterwards so that nothing stays stuck.
    const bool returned = EndsWhileStalled(
        [&] {
            for (int n = 0; n < kBlocks; ++n) {
                const std::string block = blockOf(n);
                for (int id = 10000; id <= 10003; ++id)
                    server.SendToClient(id, block.data(), kBlock);
            }
        },
        [&] {
            for (auto& peer : stalled)
                peer->Release();
        });
    EXPECT_TRUE(returned);

    std::string got;
    std::vector<char> buffer(kBlock);
    // 16 blocks of 256 KiB: 4 MiB expected in order. A failed or timed-out read stops early, and
    // the comparison then fails.
    while (got.size() < size_t(kBlocks) * kBlock) {
        const int n = ReceiveWithTimeout(buffer.data(), healthy.Fd(), kBlock, kWaitMs);
        if (n <= 0)
            break;
        got.append(buffer.data(), static_cast<size_t>(n));
    }
    std::string expected;
    for (int n = 0; n < kBlocks; ++n)
        expected += blockOf(n);
    EXPECT_TRUE(got == expected) << "the healthy peer got " << got.size() << " bytes, not in order";
    // The stalled peers are still connected: their queues stay below the bound.
    EXPECT_EQ(server.GetConnectionCount(), 4);
}

TEST_F(ServerFixture, AQueuePastItsBoundEndsTheConnection) {
    testutil::ScopedLogCapture log;
    server.Stop();
    server.SetSendTimeout(10 * kWaitMs);
    // 4 << 20 = 4194304 bytes, the number the log line must quote.
    server.SetSendQueueLimit(4 << 20);
    ASSERT_TRUE(server.Start(0));
    StalledPeer stalled(server.GetPort());
    ASSERT_TRUE(stalled.connected);
    ASSERT_TRUE(WaitUntil([&] { return server.GetConnectionCount() == 1; }, kWaitMs));
    const std::string block(1 << 20, 'q');
    bool refused = false;
    const bool returned = EndsWhileStalled(
        [&] {
            // 1 MiB blocks to a peer that never reads: a send must be refused once the queue
            // passes 4 MiB, well before the 64th block.
            for (int i = 0; i < 64 && !refused; ++i)
                refused = !server.SendToClient(10000, block.data(), static_cast<int>(block.size()));
        },
        [&] { stalled.Release(); });
    EXPECT_TRUE(returned);
    EXPECT_TRUE(refused);
    EXPECT_TRUE(handler.WaitCount("disconnect 10000", 1));
    EXPECT_FALSE(server.SendToClient(10000, "x", 1));
    EXPECT_TRUE(log.Sink().Has({"connection server", "send queue passed its bound", "bound 4194304"}));
}

// Three threads each send ten 100 KiB blocks of one letter to the single peer, id 10000. The
// reader checks every block-aligned 100 KiB span holds one letter, which holds only if each send
// reaches the socket whole and unbroken.
TEST_F(ServerFixture, SendsFromSeveralThreadsNeverInterleave) {
    Peer peer(server.GetPort());
    ASSERT_TRUE(peer.Send("a\n"));
    ASSERT_EQ(peer.ReadLine(), "echo:a");
    constexpr int kBlock = 100 * 1024;
    constexpr int kPerThread = 10;
    std::vector<std::thread> senders;
    for (char letter : {'A', 'B', 'C'}) {
        senders.emplace_back([&, letter] {
            const std::string block(kBlock, letter);
            for (int i = 0; i < kPerThread; ++i)
                server.SendToClient(10000, block.data(), kBlock);
        });
    }
    std::string got;
    // 3 × 10 × 102400 = 3072000 bytes.
    const size_t total = size_t(3) * kPerThread * kBlock;
    char buffer[65536];
    while (got.size() < total) {
        // Never asks for more than remains, so a read cannot reach past the last block.
        const int want = static_cast<int>(std::min(sizeof(buffer), total - got.size()));
        const int n = ReceiveWithTimeout(buffer, peer.Fd(), want, kWaitMs);
        if (n <= 0)
            break;
        got.append(buffer, static_cast<size_t>(n));
    }
    for (auto& t : senders)
        t.join();
    ASSERT_EQ(got.size(), total);
    for (size_t at = 0; at < total; at += kBlock) {
        const char letter = got[at];
        ASSERT_TRUE(
            std::all_of(got.begin() + at, got.begin() + at + kBlock, [&](char c) { return c == letter; }))
            << "block at " << at << " is mixed";
    }
}

TEST_F(ServerFixture, StopEndsLiveConnectionsAndLeavesNoDescriptor) {
    // The fixture's server is stopped first, so before does not include its listening socket.
    server.Stop();
    const int before = OpenDescriptors();
    ASSERT_TRUE(server.Start(0));
    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < 20; ++i) {
        peers.push_back(std::make_unique<Peer>(server.GetPort()));
        ASSERT_TRUE(peers.back()->Send("hi\n"));
        ASSERT_EQ(peers.back()->ReadLine(), "echo:hi");
    }
    EXPECT_EQ(server.GetConnectionCount(), 20);
    EXPECT_TRUE(server.Stop());
    // Stop must end every live connection itself, with one disconnect each, before it returns.
    EXPECT_EQ(handler.Count("disconnect"), 20);
    EXPECT_EQ(server.GetConnectionCount(), 0);
    for (auto& peer : peers)
        EXPECT_TRUE(peer->Ended());
    peers.clear();
    // The peers' own descriptors close with clear; the count is equal only if the server released
    // its listener and all 20 connections.
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(ServerFixture, FinishedConnectionsAreFreedWithoutAnotherPeerComing) {
    // Waits until nothing is left from earlier, so before is a settled count.
    ASSERT_TRUE(WaitUntil([&] { return server.GetConnectionCount() == 0; }, kWaitMs));
    const int before = OpenDescriptors();
    constexpr int kPeers = 30;
    {
        std::vector<std::unique_ptr<Peer>> peers;
        for (int i = 0; i < kPeers; ++i) {
            peers.push_back(std::make_unique<Peer>(server.GetPort()));
            ASSERT_TRUE(peers.back()->Send("hi\n"));
            ASSERT_EQ(peers.back()->ReadLine(), "echo:hi");
        }
    }
    // All 30 peers closed when the block ended. The server's descriptors must be freed without any
    // further accept to trigger it.
    ASSERT_TRUE(handler.WaitCount("disconnect", kPeers));
    // No peer comes after the burst: the accept loop frees the finished ones on its own.
    EXPECT_TRUE(WaitUntil([&] { return OpenDescriptors() <= before; }, kWaitMs))
        << OpenDescriptors() - before << " descriptors still held";
}

TEST_F(ServerFixture, StopStillSendsWhatWasQueuedForEachPeer) {
    // A last block queued just before the server stops (a close frame, a goodbye) reaches every
    // peer whole. The block is larger than the socket buffers hold: most of it can only go out
    // while the server stops.
    constexpr int kPeers = 3;
    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < kPeers; ++i) {
        peers.push_back(std::make_unique<Peer>(server.GetPort()));
        ASSERT_TRUE(peers.back()->Send("hi\n"));
        ASSERT_EQ(peers.back()->ReadLine(), "echo:hi");
    }
    // One 16 MiB buffer shared by the three connections through the shared pointer.
    auto last = std::make_shared<CDataBuffer>();
    const std::string text(16 << 20, 'z');
    last->Append(text.data(), static_cast<unsigned>(text.size()));
    // The three peers are the first connections of this server, so their ids are kFirstId to
    // kFirstId + 2.
    for (int id = kFirstId; id < kFirstId + kPeers; ++id)
        ASSERT_TRUE(server.SendToClient(id, last, true));
    // Stop runs while the readers drain. Each reader must get all 16 MiB and then see the close.
    std::thread stopping([&] { EXPECT_TRUE(server.Stop()); });
    std::vector<size_t> got(kPeers);
    std::vector<std::thread> readers;
    for (int i = 0; i < kPeers; ++i) {
        readers.emplace_back([&, i] {
            bool closed = false;
            got[i] = peers[i]->ReadUntilClosed(closed).size();
            EXPECT_TRUE(closed);
        });
    }
    for (auto& reader : readers)
        reader.join();
    stopping.join();
    EXPECT_EQ(got, std::vector<size_t>(kPeers, text.size()));
    EXPECT_EQ(handler.Count("disconnect"), kPeers);
}

TEST_F(ServerFixture, ConnectionsOverTheCapAreClosedAtAccept) {
    server.Stop();
    server.SetMaxConnections(3);
    ASSERT_TRUE(server.Start(0));
    std::vector<std::unique_ptr<Peer>> peers;
    // Three peers fill the cap of 3.
    for (int i = 0; i < 3; ++i) {
        peers.push_back(std::make_unique<Peer>(server.GetPort()));
        ASSERT_TRUE(peers.back()->Send("in\n"));
        ASSERT_EQ(peers.back()->ReadLine(), "echo:in");
    }
    Peer over(server.GetPort());
    over.Send("out\n");
    EXPECT_TRUE(over.Ended());
    // Destroying one peer frees a slot once the server sees it leave.
    peers.pop_back();
    ASSERT_TRUE(WaitUntil([&] { return server.GetConnectionCount() < 3; }, kWaitMs));
    Peer next(server.GetPort());
    ASSERT_TRUE(next.Send("in\n"));
    EXPECT_EQ(next.ReadLine(), "echo:in");
}

TEST_F(ServerFixture, SilentPeersGiveTheirSlotsUpOldestFirst) {
    // The idle rule is far off here: only giving slots up lets new peers in.
    server.Stop();
    server.SetMaxConnections(3);
    ASSERT_TRUE(server.Start(0));
    // spoke has sent a line; silentOld and silentNew never do. All three together fill the cap.
    Peer spoke(server.GetPort());
    ASSERT_TRUE(spoke.Send("in\n"));
    ASSERT_EQ(spoke.ReadLine(), "echo:in");
    Peer silentOld(server.GetPort()), silentNew(server.GetPort());
    ASSERT_TRUE(WaitUntil([&] { return server.GetConnectionCount() == 3; }, kWaitMs));

    // A non-blocking recv failing with EAGAIN means no data and no close yet; a closed connection
    // returns 0 or another error.
    const auto stillOpen = [](Peer& peer) {
        char c;
        return recv(peer.Fd(), &c, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN;
    };
    Peer first(server.GetPort());
    ASSERT_TRUE(first.Send("first\n"));
    EXPECT_EQ(first.ReadLine(), "echo:first");
    // The newcomer took the slot of the oldest silent peer; the newer silent one is untouched.
    EXPECT_TRUE(silentOld.Ended());
    EXPECT_TRUE(stillOpen(silentNew));
    Peer second(server.GetPort());
    ASSERT_TRUE(second.Send("second\n"));
    EXPECT_EQ(second.ReadLine(), "echo:second");
    EXPECT_TRUE(silentNew.Ended());

    // Every slot is held by a peer that has spoken: the newcomer is closed, the others stay.
    ASSERT_TRUE(WaitUntil([&] { return server.GetConnectionCount() == 3; }, kWaitMs));
    // Only peers that have spoken remain, so none gives its slot up and the newcomer is closed
    // instead.
    Peer over(server.GetPort());
    EXPECT_TRUE(over.Ended());
    for (Peer* peer : {&spoke, &first, &second}) {
        ASSERT_TRUE(peer->Send("again\n"));
        EXPECT_EQ(peer->ReadLine(), "echo:again");
    }
}

// A second server on the same handler cannot bind the first one's port. It is left not running,
// and Stop on it returns false.
TEST(CommServer, StartOnAPortInUseFails) {
    LineHandler handler;
    CCommServerSocketBase first(&handler);
    ASSERT_TRUE(first.Start(0));
    CCommServerSocketBase second(&handler);
    EXPECT_FALSE(second.Start(first.GetPort()));
    EXPECT_FALSE(second.IsRunning());
    EXPECT_FALSE(second.Stop());
    EXPECT_TRUE(first.Stop());
}

TEST_F(ServerFixture, AWaitForNoConnectionsEndsWhenTheLastPeerGoesOrAtItsDeadline) {
    // A 50 ms deadline, short enough for the wait that must time out.
    const auto soon = [] { return std::chrono::steady_clock::now() + std::chrono::milliseconds(50); };
    EXPECT_TRUE(server.WaitForNoConnections(soon())) << "none live: at once";
    auto first = std::make_unique<Peer>(server.GetPort());
    auto second = std::make_unique<Peer>(server.GetPort());
    for (Peer* peer : {first.get(), second.get()}) {
        ASSERT_TRUE(peer->Send("hi\n"));
        ASSERT_EQ(peer->ReadLine(), "echo:hi");
    }
    // Two live peers: the wait returns false at its deadline.
    EXPECT_FALSE(server.WaitForNoConnections(soon())) << "two live: the deadline ends the wait";
    // The peers leave from another thread while the wait runs.
    std::thread leaving([&] {
        first.reset();
        second.reset();
    });
    // Returns true once the last peer has gone, well before the long deadline.
    EXPECT_TRUE(
        server.WaitForNoConnections(std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs)));
    leaving.join();
    EXPECT_EQ(server.GetConnectionCount(), 0);
}
