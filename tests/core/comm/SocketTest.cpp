#include "core/comm/SocketIo.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/base/StringHelpers.h"
#include "core/comm/CommClientSocket.h"
#include "core/comm/DataReader.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/UnansweringHosts.h"
#include "tests/support/Waits.h"

using namespace comm;

namespace {

// A listener on 127.0.0.1 at a free port, accepting by hand.
struct Listener {
    int fd = -1;
    int port = 0;
    Listener() {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
        listen(fd, 16);
        socklen_t size = sizeof(sa);
        getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &size);
        port = ntohs(sa.sin_port);
    }
    ~Listener() { close(fd); }
    int AcceptOne() { return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }
};

std::wstring Address(int port) {
    return L"127.0.0.1:" + std::to_wstring(port);
}

}  // namespace

TEST(Socket, ClientConnectsSendsAndReceives) {
    Listener listener;
    CCommClientSocketBase client;
    ASSERT_TRUE(client.Connect(Address(listener.port)));
    EXPECT_TRUE(client.IsConnected());
    EXPECT_EQ(client.GetAddress(), Address(listener.port));
    const int peer = listener.AcceptOne();
    ASSERT_GE(peer, 0);

    CDataBuffer request;
    request.AppendString("ping");
    ASSERT_TRUE(client.SendBuffer(request));
    char got[8] = {};
    ASSERT_EQ(ReceiveWithTimeout(got, peer, 4, 2000), 4);
    EXPECT_EQ(std::string(got, 4), "ping");

    ASSERT_EQ(send(peer, "pong!", 5, MSG_NOSIGNAL), 5);
    CDataStreamReader reader(&client, client.GetSocket(), 2000);
    char back[5];
    reader.ReadExact(back, 5);
    EXPECT_EQ(std::string(back, 5), "pong!");

    // An empty buffer sends nothing and leaves the connection usable.
    CDataBuffer empty;
    EXPECT_FALSE(client.SendBuffer(empty));
    EXPECT_TRUE(client.IsConnected());
    ASSERT_TRUE(client.SendBuffer(request));

    EXPECT_EQ(client.Close(), 0);
    EXPECT_EQ(client.Close(), -1);
    EXPECT_FALSE(client.IsConnected());
    close(peer);
}

TEST(Socket, AddressWithoutPortMeansPort80) {
    // Whether or not something listens on port 80 here, the attempt must go to port 80:
    // the listener on its own port must not see a connection.
    Listener listener;
    CCommClientSocketBase client;
    client.Connect(L"127.0.0.1");
    if (client.IsConnected()) {
        sockaddr_in peer{};
        socklen_t size = sizeof(peer);
        getpeername(client.GetSocket(), reinterpret_cast<sockaddr*>(&peer), &size);
        EXPECT_EQ(ntohs(peer.sin_port), 80);
    }
    int flags = fcntl(listener.fd, F_GETFL);
    fcntl(listener.fd, F_SETFL, flags | O_NONBLOCK);
    EXPECT_LT(listener.AcceptOne(), 0);
}

TEST(Socket, BadAddressesFailToConnect) {
    Listener listener;
    const int port = listener.port;
    close(listener.fd);
    listener.fd = socket(AF_INET, SOCK_STREAM, 0);  // the port is free again: nothing listens
    CCommClientSocketBase client;
    for (const std::wstring& address :
         {Address(port), std::wstring(L":80"), std::wstring(L"127.0.0.1:notaport")}) {
        EXPECT_FALSE(client.Connect(address)) << base::WideToAnsi(address);
        EXPECT_FALSE(client.IsConnected());
    }
}

TEST(Socket, UnresolvableNameFailsToConnect) {
    // Looked up in a network namespace of its own, so that no query leaves the machine.
    const int code = testutil::RunInChild([] {
        if (unshare(CLONE_NEWNET) != 0)
            return 2;
        CCommClientSocketBase probe;
        return probe.Connect(L"no-such-host.invalid:80") ? 1 : 0;
    });
    ASSERT_NE(code, -1) << "the looking-up child died or hung";
    if (code == 2)
        GTEST_SKIP() << "no network namespace for the look-up";
    EXPECT_EQ(code, 0);
}

TEST(Socket, ListeningOnAPortInUseFails) {
    const int first = CreateSocket(L"ignored:0", true);
    ASSERT_GE(first, 0);
    ASSERT_EQ(listen(first, 4), 0);
    sockaddr_in sa{};
    socklen_t size = sizeof(sa);
    getsockname(first, reinterpret_cast<sockaddr*>(&sa), &size);
    const int port = ntohs(sa.sin_port);
    EXPECT_EQ(CreateSocket(L"host:" + std::to_wstring(port), true), -1);
    close(first);
    // Released, the port can be bound again at once.
    const int again = CreateSocket(L"host:" + std::to_wstring(port), true);
    EXPECT_GE(again, 0);
    close(again);
}

TEST(Socket, UnboundedReceiveCollectsPiecesUntilAPause) {
    Listener listener;
    const int client = CreateSocket(Address(listener.port), false);
    ASSERT_GE(client, 0);
    const int peer = listener.AcceptOne();
    std::atomic<pid_t> receiverId{0};
    char buffer[64] = {};
    int got = -1;
    std::thread receiver([&] {
        receiverId = ::gettid();
        got = ReceiveWithTimeout(buffer, client, sizeof(buffer), -1);
    });
    // Each piece goes out once the receiver has taken the one before and waits again, well
    // within its pause of 100 ms.
    const auto takenAndWaiting = [&] {
        int queued = -1;
        long call = -1;
        uintptr_t argument = 0;
        return ioctl(client, FIONREAD, &queued) == 0 && queued == 0 && receiverId != 0 &&
               testutil::SleepingCall(receiverId, call, argument) && (call == SYS_poll || call == SYS_ppoll);
    };
    for (const char* piece : {"one ", "two ", "three"}) {
        ASSERT_TRUE(testutil::WaitUntil(takenAndWaiting));
        send(peer, piece, strlen(piece), MSG_NOSIGNAL);
    }
    receiver.join();
    EXPECT_EQ(std::string(buffer, std::max(got, 0)), "one two three");
    // Nothing more: an unbounded receive returns 0 once a pass brings nothing.
    EXPECT_EQ(ReceiveWithTimeout(buffer, client, sizeof(buffer), -1), 0);
    // Bad arguments.
    EXPECT_EQ(ReceiveWithTimeout(nullptr, client, 4, 10), 0);
    EXPECT_EQ(ReceiveWithTimeout(buffer, client, 0, 10), 0);
    EXPECT_EQ(ReceiveWithTimeout(buffer, -1, 4, 10), -1);
    close(peer);
    bool closed = false;
    EXPECT_EQ(ReceiveWithTimeout(buffer, client, 4, 2000, &closed), 0);
    EXPECT_TRUE(closed);
    close(client);
}

TEST(Socket, SendToAClosedPeerFailsWithoutSignal) {
    Listener listener;
    CCommClientSocketBase client;
    ASSERT_TRUE(client.Connect(Address(listener.port)));
    const int peer = listener.AcceptOne();
    AbortSocket(peer);  // reset
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    CDataBuffer data;
    data.Append(std::string(100000, 'x').data(), 100000);
    // The process survives (no SIGPIPE); the send fails and closes the connection.
    EXPECT_FALSE(client.SendBuffer(data));
    EXPECT_FALSE(client.IsConnected());
    EXPECT_FALSE(client.SendBuffer(data));
}

TEST(Socket, SendIsBoundedWhenThePeerStopsReading) {
    Listener listener;
    CCommClientSocketBase client;
    client.SetSendTimeout(300);
    ASSERT_TRUE(client.Connect(Address(listener.port)));
    const int peer = listener.AcceptOne();  // never reads
    CDataBuffer data;
    const std::string block(1 << 20, 'y');
    bool failed = false;
    for (int i = 0; i < 64 && !failed; ++i) {
        data.Free();
        data.Append(block.data(), static_cast<unsigned>(block.size()));
        failed = !client.SendBuffer(data);
    }
    EXPECT_TRUE(failed);
    EXPECT_FALSE(client.IsConnected());
    close(peer);
}

TEST(Socket, WorksWithDescriptorsAbove1024) {
    std::vector<int> spare;
    for (int i = 0; i < 1100; ++i) {
        const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            break;
        spare.push_back(fd);
    }
    Listener listener;
    CCommClientSocketBase client;
    ASSERT_TRUE(client.Connect(Address(listener.port)));
    const int peer = listener.AcceptOne();
    if (spare.size() == 1100) {
        EXPECT_GT(client.GetSocket(), 1024);
    }
    send(peer, "hi", 2, MSG_NOSIGNAL);
    char buffer[2];
    int received = 0;
    ASSERT_TRUE(client.ReceiveTimeout(client.GetSocket(), buffer, 2, received, 2000));
    EXPECT_EQ(received, 2);
    EXPECT_GE(SendWithTimeout(1000, client.GetSocket(), "ok", 2), 2);
    close(peer);
    client.Close();
    for (int fd : spare)
        close(fd);
}

std::atomic<bool> g_posixConnect{false};
std::atomic<int> g_interruptedSocket{-1};

// connect() as POSIX has it after an interruption, while g_posixConnect is set: the connection
// goes on by itself, and connecting the same socket again answers EALREADY or EISCONN (Linux
// would wait again instead).
extern "C" int connect(int fd, const sockaddr* address, socklen_t length) {
    using Connect = int (*)(int, const sockaddr*, socklen_t);
    static const Connect real = reinterpret_cast<Connect>(dlsym(RTLD_NEXT, "connect"));
    if (g_posixConnect && fd == g_interruptedSocket) {
        sockaddr_storage peer{};
        socklen_t size = sizeof(peer);
        errno = getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0 ? EISCONN : EALREADY;
        return -1;
    }
    const int result = real(fd, address, length);
    if (g_posixConnect && result != 0 && errno == EINTR)
        g_interruptedSocket = fd;
    return result;
}

namespace {

std::atomic<bool> g_holdHandler{false};

// Returns only once the test lets it: the interrupted connect gets done meanwhile.
void HoldingHandler(int) {
    while (g_holdHandler.load()) {
        timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
}

int AcceptWithin(int listener, int timeoutMs) {
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) != 1)
        return -1;
    return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

}  // namespace

// A signal interrupts the connect, and the connection is made before the handler returns: the
// connection is reported made.
TEST(Socket, ConnectInterruptedByASignalIsStillMade) {
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = HoldingHandler;  // no SA_RESTART: the blocked connect returns EINTR
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

    // A listener with a backlog of 0 and one connection queued drops the next handshake, so the
    // connect below waits for its retransmission until the queue is emptied.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    socklen_t size = sizeof(sa);
    getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &size);
    const int port = ntohs(sa.sin_port);
    const int filler = CreateSocket(Address(port), false);
    ASSERT_GE(filler, 0);

    int connected = -1;
    g_holdHandler = true;
    g_posixConnect = true;
    std::thread connecting([&] { connected = CreateSocket(Address(port), false); });
    ASSERT_TRUE(testutil::WaitUntil([&] { return testutil::HasPendingConnect(port); }));
    pthread_kill(connecting.native_handle(), SIGUSR1);
    // While the handler holds, the queue is emptied and the retransmitted handshake completes.
    const int first = AcceptWithin(listener, 30000);
    const int peer = AcceptWithin(listener, 30000);
    g_holdHandler = false;
    connecting.join();
    g_posixConnect = false;
    sigaction(SIGUSR1, &previous, nullptr);

    EXPECT_GE(first, 0);
    ASSERT_GE(peer, 0);
    ASSERT_GE(connected, 0);
    EXPECT_EQ(SendWithTimeout(2000, connected, "ok", 2), 2);
    char buffer[2] = {};
    EXPECT_EQ(ReceiveWithTimeout(buffer, peer, 2, 5000), 2);
    EXPECT_EQ(std::string(buffer, 2), "ok");
    close(peer);
    close(first);
    close(connected);
    close(filler);
    close(listener);
}
