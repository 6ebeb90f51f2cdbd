// The FTP control connection against a scripted server: replies are bounded in size and time.
#include "core/remote/FtpConnection.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "core/base/Event.h"

namespace {

// Accepts one connection on 127.0.0.1, sends script, then holds the connection until released.
class ScriptedServer {
public:
    // Binds the listener to loopback with sin_port left at zero, so the kernel picks a free port;
    // getsockname then reads that port back into address for Port(). The backlog of one matches
    // the single connection each test makes.
    explicit ScriptedServer(std::string script) : m_script(std::move(script)) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(m_listener, 1);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // Serves exactly one client: send is looped because it may write only part of the script,
        // and MSG_NOSIGNAL turns a client that already hung up into an error return instead of a
        // signal. The connection then stays open until release, so the client sees silence rather
        // than end of stream, and only its own read timeout or size bound can end its wait.
        m_thread = std::thread([this] {
            int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            size_t sent = 0;
            while (sent < m_script.size()) {
                ssize_t n = ::send(fd, m_script.data() + sent, m_script.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<size_t>(n);
            }
            m_release.Wait(10000);
            ::close(fd);
        });
    }
    // Set comes first so a thread waiting on m_release returns at once. Shutting the listener down
    // wakes a thread still blocked in accept4 when no client ever connected, so the join cannot
    // hang.
    ~ScriptedServer() {
        m_release.Set();
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    int Port() const { return m_port; }

private:
    std::string m_script;
    int m_listener = -1;
    int m_port = 0;
    // Set only by the destructor; it bounds how long the served connection is held.
    base::CEvent m_release;
    std::thread m_thread;
};

// Each script must make Open fail and leave the connection closed. endless repeats "220-"
// continuation lines until it is longer than kMaxReply, so no final line arrives within the bound.
// The 'x' line is one byte over kMaxReplyLine and has no line end. The empty and "22" scripts end
// only through the read timeout, and the 500 script is a complete reply that is not a greeting.
TEST(FtpConnection, RepliesAreBoundedInSizeAndTime) {
    std::string endless = "220-Welcome\r\n";
    while (endless.size() <= remote::CFtpConnection::kMaxReply)
        endless += "220-and more\r\n";
    const std::string cases[] = {
        endless,                                                      // a reply that never ends
        std::string(remote::CFtpConnection::kMaxReplyLine + 1, 'x'),  // a line that never ends
        "",                                                           // a server that says nothing
        "22",                                                         // a cut greeting
        "500 not ready\r\n",                                          // a refusal
    };
    for (const std::string& script : cases) {
        SCOPED_TRACE(script.substr(0, 20));
        ScriptedServer server(script);
        remote::CFtpConnection connection;
        // Short timeouts keep the silent and cut cases quick.
        connection.SetTimeouts(300, 300);
        EXPECT_FALSE(connection.Open("127.0.0.1", server.Port(), false));
        EXPECT_FALSE(connection.IsOpen());
    }
}

// The 120 reply is preliminary and must be skipped. Inside the 220- reply, "220-220 not the end"
// and " 220 nor this" do not close it; only "220 done" does. If the reader stopped early, a
// leftover greeting line would be taken as the USER reply, and its code would not be 331.
TEST(FtpConnection, ReadsMultiLineReplies) {
    ScriptedServer server(
        "120 soon\r\n220-Hello\r\n220-220 not the end\r\n 220 nor this\r\n220 done\r\n331 user ok\r\n");
    remote::CFtpConnection connection;
    connection.SetTimeouts(1000, 1000);
    ASSERT_TRUE(connection.Open("127.0.0.1", server.Port(), false));
    remote::FtpReply reply;
    // The second argument is the first digit the reply must start with; 331 satisfies '3'.
    EXPECT_TRUE(connection.Command("USER someone", '3', &reply));
    EXPECT_EQ(reply.code, 331);
}

// Only a refusal of the account is told to the user as one; a busy or silent server is not.
TEST(FtpConnection, LoginTellsARefusedAccountFromOtherFailures) {
    const struct {
        std::string replies;  // after the greeting
        bool refused;
        std::string reason;
    } cases[] = {
        {"331 ok\r\n530 Login incorrect.\r\n", true, "530 Login incorrect."},
        {"530 Non-anonymous sessions must use encryption.\r\n", true,
         "530 Non-anonymous sessions must use encryption."},
        {"421 Too many users.\r\n", false, "421 Too many users."},
        {"331 ok\r\n421 Timeout.\r\n", false, "421 Timeout."},
        {"331 ok\r\n", false, "read: timed out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.replies);
        ScriptedServer server("220 hi\r\n" + c.replies);
        remote::CFtpConnection connection;
        connection.SetTimeouts(500, 1000);
        ASSERT_TRUE(connection.Open("127.0.0.1", server.Port(), false));
        // refused starts as the opposite of the expected value, so the check below passes only if
        // Login writes it.
        bool refused = !c.refused;
        EXPECT_FALSE(connection.Login("ann", "secret", &refused));
        EXPECT_EQ(c.refused, refused);
        EXPECT_EQ(c.reason, connection.GetLastFailureReason());
    }
}

// Both calls must be refused before anything is sent, so the connection is not torn down.
TEST(FtpConnection, RefusesLineBreaksWithoutSending) {
    ScriptedServer server("220 hi\r\n");
    remote::CFtpConnection connection;
    connection.SetTimeouts(1000, 1000);
    ASSERT_TRUE(connection.Open("127.0.0.1", server.Port(), false));
    EXPECT_FALSE(connection.Command("SIZE a\r\nDELE b", '2'));
    EXPECT_FALSE(connection.Login("user\n", "password"));
    // Nothing went out, so nothing failed: the connection stays open.
    EXPECT_TRUE(connection.IsOpen());
}

}  // namespace
