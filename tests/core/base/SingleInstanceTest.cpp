/*
 * Exercises the single-instance guard and its socket channel end to end. A peer program, started
 * as a child process, becomes the instance in a temporary runtime folder, and each test drives it
 * through CSingleInstance or raw CInstanceChannel calls. The test reads the lines the peer prints
 * to see what reached its listener. A request may only be sent after the peer printed "ready",
 * since it prints that line only once Create has succeeded. The cases cover hand-over and close, a
 * hung and a killed instance, malformed or stalled requests, a caller of another user, and unsafe
 * folder states.
 */
#include "core/base/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

namespace {

using platform::CInstanceChannel;
using platform::InstanceRequest;

// Bounds reading a line, waiting for an exit and every call expected to be answered; the timeout
// cases pass their own shorter bounds instead.
constexpr int kWaitMs = 20000;  // bound of every wait for the peer

using testutil::TempFolder;

// The running instance: the peer program, started with its output on a pipe.
class Peer {
public:
    // The runtime folder is the peer's first argument; a second argument "hang" makes the peer's
    // listener block for good in OnCommandLine.
    Peer(const std::string& folder, bool hang = false) {
        std::vector<std::string> args{SINGLE_INSTANCE_PEER, folder};
        if (hang)
            args.push_back("hang");
        testutil::ChildProcess::Options options;
        // The peer's stdout is piped so ReadLine sees each line, and the peer flushes after every
        // line it prints.
        options.pipeOutput = true;
        m_process = testutil::ChildProcess(args, options);
    }

    // The next line the peer printed; nothing when none comes within the bound.
    std::optional<std::string> ReadLine() {
        std::string line;
        // A false result, meaning no full line within kWaitMs, becomes nullopt, which never equals
        // an expected string in the assertions.
        if (!m_process.ReadLine(line, kWaitMs))
            return std::nullopt;
        return line;
    }

    // The exit code once the peer has ended by itself within the bound.
    std::optional<int> WaitExit() {
        const std::optional<int> code = m_process.WaitExit(kWaitMs);
        // An end by signal is reported as -1, so a crash can never pass for a clean exit 0.
        if (code && m_process.EndedBySignal())
            return -1;
        return code;
    }

    // Stop ends the peer from outside, unlike a close request, after which the peer leaves its
    // main loop by itself.
    void Kill() { m_process.Stop(); }

private:
    testutil::ChildProcess m_process;
};

// A listener that records what reaches it (for the instance inside the test process).
class Recorder : public ILIMIT_SINGLE_INSTANCE {
public:
    void OnClose() override { events.push_back("close"); }
    void OnActivate() override { events.push_back("activate"); }
    void OnCommandLine(const char* text) override { events.push_back(std::string("line ") + text); }
    // The tests read this right after a send returns, expecting delivery to have finished by then
    // since no dispatcher is given.
    std::vector<std::string> events;
};

// Callers append the terminating zero themselves; only code 1 with zero-ended text within the size
// limit reaches a listener, as RequestsAreCheckedAndBounded shows.
InstanceRequest Data(uint32_t code, const std::string& bytes) {
    InstanceRequest request;
    request.kind = InstanceRequest::kData;
    request.code = code;
    request.data = bytes;
    return request;
}

TEST(SingleInstanceTest, SecondStartHandsOverAndClosesTheFirst) {
    TempFolder folder;
    Peer first(folder.Path());
    ASSERT_EQ(first.ReadLine(), "ready");

    Recorder recorder;
    CSingleInstance second(&recorder, nullptr, folder.Path());
    // The class name is the fixed prefix followed by exactly 36 more characters.
    EXPECT_EQ(second.GetClassName().size(), std::string("APPLICATION_INSTANCE_").size() + 36);
    ASSERT_TRUE(second.IsFound());
    EXPECT_TRUE(second.IsOtherAlive());
    EXPECT_FALSE(second.Create()) << "the first instance still runs";

    EXPECT_TRUE(second.SendActivate());
    // Blanks, double blanks, non-ASCII UTF-8 and a relative path must all arrive byte for byte, in
    // the order they were sent.
    const std::vector<std::string> paths = {"/home/u/My Sites/a b.css", "/tmp/café/ünïcödé  two blanks.css",
                                            "relative.css"};
    for (const std::string& path : paths)
        EXPECT_TRUE(second.SendCommandLine(path.c_str())) << path;
    // "activate" comes first because the peer's dispatcher runs the queued calls in order.
    EXPECT_EQ(first.ReadLine(), "activate");
    for (const std::string& path : paths)
        EXPECT_EQ(first.ReadLine(), "line " + path);

    // The peer's OnClose sets quit, so RunUntil returns and its main ends with 0.
    EXPECT_TRUE(second.CloseOtherInstance());
    EXPECT_EQ(first.ReadLine(), "close");
    EXPECT_EQ(first.WaitExit(), 0);
    EXPECT_FALSE(second.IsOtherAlive());
    // With no instance left, closing counts as done and returns true, while a command line has
    // nowhere to go and returns false.
    EXPECT_TRUE(second.CloseOtherInstance()) << "no other instance any more";
    EXPECT_FALSE(second.SendCommandLine("/late.css"));
    // The second instance has no channel of its own yet, so nothing could reach its recorder.
    EXPECT_TRUE(recorder.events.empty());

    // The found instance has gone since construction, so this one may become the instance.
    ASSERT_TRUE(second.Create()) << second.GetLastError();
    // A sender needs neither listener nor dispatcher; third only talks to second's channel.
    CSingleInstance third(nullptr, nullptr, folder.Path());
    EXPECT_TRUE(third.IsFound());
    EXPECT_TRUE(third.SendCommandLine("/from/third.css"));
    // The event is expected as soon as the send returns, since second was given no dispatcher.
    EXPECT_EQ(recorder.events, std::vector<std::string>{"line /from/third.css"});

    // Closing one's own channel tells the listener directly and frees the channel.
    EXPECT_TRUE(second.CloseOtherInstance());
    EXPECT_EQ(recorder.events.back(), "close");
    EXPECT_FALSE(third.IsOtherAlive());
    CSingleInstance fourth(nullptr, nullptr, folder.Path());
    // Made after second freed its channel, fourth must find no instance at all.
    EXPECT_FALSE(fourth.IsFound());
}

TEST(SingleInstanceTest, HungInstanceTimesOutAndAKilledOneLeavesNoStaleChannel) {
    TempFolder folder;
    Peer first(folder.Path(), true);
    ASSERT_EQ(first.ReadLine(), "ready");
    CSingleInstance second(nullptr, nullptr, folder.Path());
    ASSERT_TRUE(second.IsFound());
    // A 300 ms bound instead of kWaitMs: the hung listener never returns, so the send must give up
    // and report false.
    EXPECT_FALSE(second.SendCommandLine("/blocks/the/listener.css", 300));

    // Killed while hung; the next instance must not take the leftover state for a live instance
    // and must be able to create its own.
    first.Kill();
    CSingleInstance third(nullptr, nullptr, folder.Path());
    EXPECT_FALSE(third.IsFound());
    EXPECT_TRUE(third.Create()) << third.GetLastError();
}

TEST(SingleInstanceTest, RequestsAreCheckedAndBounded) {
    TempFolder folder;
    Peer first(folder.Path());
    ASSERT_EQ(first.ReadLine(), "ready");
    // A temporary CSingleInstance only supplies the class name, so this raw channel addresses the
    // peer's socket.
    CInstanceChannel channel(CSingleInstance(nullptr, nullptr, folder.Path()).GetClassName(), folder.Path());

    // Each answered, or dropped without an answer, and nothing reaches the listener.
    struct Case {
        const char* what;
        InstanceRequest request;
        std::optional<int32_t> answer;
    };
    InstanceRequest unknown;
    // 'Z' is no known kind; the other fields keep their defaults.
    unknown.kind = 'Z';
    // nullopt means the connection was dropped with no answer at all. The over-limit text is
    // kMaxData x's plus the zero, one byte past the limit. The one answered case gets 1 yet still
    // reaches no listener.
    const Case cases[] = {
        {"text without its terminating zero", Data(1, "/no/zero.css"), std::nullopt},
        {"text over the size limit", Data(1, std::string(CInstanceChannel::kMaxData, 'x') + '\0'),
         std::nullopt},
        {"empty data", Data(1, ""), std::nullopt},
        {"another data code", Data(2, std::string("/not/passed/on.css") + '\0'), 1},
        {"unknown request", unknown, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(channel.Call(c.request, 5000), c.answer) << c.what;

    // A peer that stalls in the middle of a request is dropped after the read bound.
    const int stalled = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Connects by hand to the peer's socket path, truncated to fit sun_path.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, channel.GetSocketPath().c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(connect(stalled, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Sends the first three bytes of a request and then nothing more, leaving the peer in the
    // middle of a read.
    ASSERT_EQ(send(stalled, "D\x01\x00", 3, MSG_NOSIGNAL), 3);

    // This is answered within kWaitMs only if the peer drops the stalled connection after its read
    // bound and then serves this one.
    EXPECT_EQ(channel.Call(Data(1, std::string("/after/all.css") + '\0'), kWaitMs), 1);
    EXPECT_EQ(first.ReadLine(), "line /after/all.css") << "only the sound request reached the listener";
    // Closed only now, so the stall lasts through the whole call above.
    close(stalled);
}

TEST(SingleInstanceTest, RefusesAnotherUser) {
    // Switching to another user needs root; other runs skip the test.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a peer as another user";
    TempFolder folder;
    Peer first(folder.Path());
    ASSERT_EQ(first.ReadLine(), "ready");
    CInstanceChannel channel(CSingleInstance(nullptr, nullptr, folder.Path()).GetClassName(), folder.Path());
    // Open the folder and the socket up, so that only the peer check stands in the way.
    ASSERT_EQ(chmod(folder.Path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(channel.GetFolder().c_str(), 0755), 0);
    ASSERT_EQ(chmod(channel.GetSocketPath().c_str(), 0777), 0);

    // The child takes group and user 65534 and returns a code for the parent; -1 means it died or
    // ran past kWaitMs / 1000 seconds.
    const int code = testutil::RunInChild(
        [&] {
            // setgid comes first, because once root is given up by setuid the process may no
            // longer change its group.
            if (setgid(65534) != 0 || setuid(65534) != 0)
                return 10;
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, channel.GetSocketPath().c_str(), sizeof address.sun_path - 1);
            // A bare connect must succeed, so a refusal below comes from the peer's check and not
            // from file modes.
            if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
                return 11;
            close(fd);
            InstanceRequest close;
            close.kind = InstanceRequest::kClose;
            // Neither a close request nor a data request may get any answer from an instance of
            // another user.
            const bool closeAnswered =
                CInstanceChannel::Call(channel.GetSocketPath(), close, 3000).has_value();
            const bool dataAnswered = CInstanceChannel::Call(channel.GetSocketPath(),
                                                             Data(1, std::string("/etc/shadow") + '\0'), 3000)
                                          .has_value();
            return closeAnswered || dataAnswered ? 1 : 0;
        },
        kWaitMs / 1000);
    ASSERT_NE(code, -1) << "the other user's check died or hung";
    EXPECT_EQ(code, 0) << "10/11: the other user could not even connect; 1: it was answered";
    // As the owner, a request still goes through, which shows the peer kept running and received
    // only this line.
    CSingleInstance second(nullptr, nullptr, folder.Path());
    EXPECT_TRUE(second.SendCommandLine("/mine.css"));
    EXPECT_EQ(first.ReadLine(), "line /mine.css") << "the other user's requests never reached the listener";
}

TEST(SingleInstanceTest, UnsafeFoldersAreRefused) {
    TempFolder folder;
    // A channel used on its own, with a class name given by hand.
    CInstanceChannel channel("APPLICATION_INSTANCE_test", folder.Path());

    // A folder of our own with loose modes is made private.
    ASSERT_EQ(mkdir(channel.GetFolder().c_str(), 0777), 0);
    ASSERT_EQ(chmod(channel.GetFolder().c_str(), 0777), 0);
    // The handler answers everything with a default reply; only the folder checks matter here.
    ASSERT_TRUE(channel.Listen([](const InstanceRequest&) { return platform::InstanceReply{}; }))
        << channel.GetLastError();
    struct stat info {};
    ASSERT_EQ(stat(channel.GetFolder().c_str(), &info), 0);
    // Listen narrowed the loose folder to owner-only access instead of refusing it.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    channel.Stop();
    // Removed so the next case can put a link at the same path.
    testutil::RemoveTree(channel.GetFolder());

    // A symbolic link in its place.
    TempFolder elsewhere;
    // The link points to a real folder of our own, so only its being a link can cause the refusal.
    ASSERT_EQ(symlink(elsewhere.Path().c_str(), channel.GetFolder().c_str()), 0);
    EXPECT_FALSE(channel.Listen([](const InstanceRequest&) { return platform::InstanceReply{}; }));
    EXPECT_NE(channel.GetLastError().find("symbolic link"), std::string::npos) << channel.GetLastError();
    // A refused Listen leaves no instance listening.
    EXPECT_FALSE(channel.IsInstanceListening());
    unlink(channel.GetFolder().c_str());

    // A folder of another user.
    if (geteuid() != 0)
        return;
    ASSERT_EQ(mkdir(channel.GetFolder().c_str(), 0700), 0);
    // chown gives the folder an owner other than the test process.
    ASSERT_EQ(chown(channel.GetFolder().c_str(), 65534, 65534), 0);
    EXPECT_FALSE(channel.Listen([](const InstanceRequest&) { return platform::InstanceReply{}; }));
    EXPECT_NE(channel.GetLastError().find("another user"), std::string::npos) << channel.GetLastError();
    EXPECT_FALSE(channel.IsInstanceListening());
}

}  // namespace
