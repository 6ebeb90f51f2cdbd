/*
 * Runs a scripted FTP server on its own thread. The constructor binds a loopback listener on a
 * port the kernel picks and starts Run, which accepts one control connection at a time and hands
 * it to Serve. Serve sends the greeting the script asks for, then reads CRLF-ended commands and
 * answers each from the in-memory file map, opening a fresh passive listener for each PASV and
 * using it for the next RETR or STOR. The map is shared with the test thread under m_lock, and
 * every wait loop checks m_stop, which the destructor sets, between its 50 ms polls.
 */
#include "tests/core/remote/ScriptedFtpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace peers {

namespace {

// How far the endless parts of a script go before they give up.
constexpr int kEndlessLines = 3000;
// Bytes a dripping download sends, cycling through the file's content, before it stops; at the
// default 10 ms pause that takes about 30 seconds.
constexpr size_t kDripBytes = 3000;
// Bytes an oversized download sends at least: 64 MiB, checked after each chunk of about 64 KiB.
constexpr size_t kOversizeBytes = 64u << 20;
// Bound on quiet time, counted in 50 ms poll timeouts, for reading a command, accepting a data
// connection and reading an upload: 30 seconds.
constexpr int kIdleMs = 30000;

int ListenOnLoopback(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

void Pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

// If the listener cannot be opened no thread starts and Port stays 0.
ScriptedFtpServer::ScriptedFtpServer(Script script) : m_script(script) {
    m_listener = ListenOnLoopback(m_port);
    if (m_listener >= 0)
        m_thread = std::thread([this] { Run(); });
}

ScriptedFtpServer::~ScriptedFtpServer() {
    // Set before the join: the loops in Run, Serve and their helpers check m_stop between polls of
    // at most 50 ms, so the join waits only for the step in progress to notice it.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        ::close(m_listener);
}

// Takes m_lock because the server thread reads and changes the same map during a session; any
// content already at path is replaced.
void ScriptedFtpServer::PutFile(const std::string& path, const std::string& content) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_files[path] = content;
}

// Returns a copy taken under the lock, so the caller can inspect it while the server keeps
// changing the map.
std::map<std::string, std::string> ScriptedFtpServer::Files() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_files;
}

void ScriptedFtpServer::Run() {
    while (!m_stop) {
        pollfd p{m_listener, POLLIN, 0};
        // A 50 ms poll instead of a blocking accept lets the loop see m_stop.
        if (::poll(&p, 1, 50) != 1)
            continue;
        int control = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (control < 0)
            continue;
        // Sessions run one after another on this thread; a second client waits in the listen
        // backlog until the first session ends.
        Serve(control);
        ::close(control);
    }
}

// Polls for POLLOUT in 50 ms steps and sends without blocking, so a client that stops reading
// cannot hold the thread once m_stop is set. Returns true only when every byte went out; a closed
// or failed peer, or stopping midway, gives false. An empty string gives true at once.
bool ScriptedFtpServer::SendAll(int fd, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size() && !m_stop) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 50) < 1)
            continue;
        ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        // EAGAIN and EINTR retry; MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return sent == data.size();
}

// Takes the next CRLF-ended line out of pending, receiving more only when none is complete; bytes
// past the line stay in pending, so one recv carrying several commands yields them over several
// calls. False when the peer closes or fails, on stop, or after kIdleMs of empty polls; idle grows
// only on empty polls, so a client that keeps sending without a CRLF keeps it waiting.
bool ScriptedFtpServer::ReadLine(int fd, std::string& pending, std::string& line) {
    for (int idle = 0; idle < kIdleMs && !m_stop;) {
        size_t end = pending.find("\r\n");
        if (end != std::string::npos) {
            line = pending.substr(0, end);
            pending.erase(0, end + 2);
            return true;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) < 1) {
            idle += 50;
            continue;
        }
        char buffer[4096];
        ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0)
            return false;
        pending.append(buffer, static_cast<size_t>(n));
    }
    return false;
}

// Returns the accepted data descriptor, or -1 after kIdleMs with no connection, on stop, or when
// accept4 fails.
int ScriptedFtpServer::AcceptData(int listener) {
    for (int waited = 0; waited < kIdleMs && !m_stop; waited += 50) {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 50) == 1)
            return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
    return -1;
}

// Reads the upload until the client closes the data connection, an error, stop or kIdleMs of
// silence, then stores whatever arrived under path, even if the transfer was cut short.
bool ScriptedFtpServer::Store(int control, int data, const std::string& path) {
    std::string content;
    for (int idle = 0; idle < kIdleMs && !m_stop;) {
        pollfd p{data, POLLIN, 0};
        if (::poll(&p, 1, 50) < 1) {
            idle += 50;
            continue;
        }
        char buffer[4096];
        const ssize_t n = ::recv(data, buffer, sizeof(buffer), 0);
        if (n <= 0)
            break;
        content.append(buffer, static_cast<size_t>(n));
        // In the stall script only the first recv is kept, at most 4096 bytes.
        if (m_script.upload == Upload::kStall)
            break;
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_files[path] = content;
    }
    // Stalling: MSG_PEEK leaves any command unread while a zero or failed peek shows the client
    // has gone; no reply is ever sent.
    if (m_script.upload == Upload::kStall) {
        // Reads nothing more: the session ends when the client closes its control connection.
        for (int idle = 0; idle < kIdleMs && !m_stop; idle += 50) {
            pollfd p{control, POLLIN, 0};
            char c;
            if (::poll(&p, 1, 50) == 1 && ::recv(control, &c, 1, MSG_PEEK) <= 0) {
                m_clientLeftEarly = true;
                break;
            }
        }
        ::close(data);
        // False makes Serve end the session without reading another command.
        return false;
    }
    ::close(data);
    return SendAll(control, "226 stored\r\n");
}

void ScriptedFtpServer::Serve(int control) {
    // Endless greetings send up to kEndlessLines lines, pausing pauseMs after each, before the
    // normal 220; a client that drops during them sets m_clientLeftEarly and ends the session.
    if (m_script.greeting != Greeting::kNormal) {
        const std::string line =
            m_script.greeting == Greeting::kEndlessContinuation ? "120-wait\r\n" : "120 wait\r\n";
        for (int i = 0; i < kEndlessLines && !m_stop; ++i) {
            if (!SendAll(control, line)) {
                m_clientLeftEarly = true;
                return;
            }
            Pause(m_script.pauseMs);
        }
        // The continuation form ends with a final "120 " line so its multi-line reply is complete
        // before the 220.
        if (m_script.greeting == Greeting::kEndlessContinuation)
            SendAll(control, "120 wait\r\n");
    }
    if (!SendAll(control, "220 ready\r\n"))
        return;
    std::string pending, line;
    int passive = -1;
    std::string renameFrom;
    while (!m_stop && ReadLine(control, pending, line)) {
        // Splits at the first space: "RETR a b" gives verb RETR and argument "a b"; with no space
        // the argument is empty. Verbs match case-sensitively.
        const size_t space = line.find(' ');
        const std::string verb = line.substr(0, space);
        const std::string argument = space == std::string::npos ? "" : line.substr(space + 1);
        std::string reply;
        bool found = false;
        std::string content;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            auto it = m_files.find(argument);
            found = it != m_files.end();
            if (found)
                content = it->second;
        }
        if (verb == "USER") {
            reply = "331 password\r\n";
        } else if (verb == "PASS") {
            reply = "230 in\r\n";
        } else if (verb == "TYPE") {
            reply = "200 ok\r\n";
        } else if (verb == "SIZE") {
            reply = found ? "213 " + std::to_string(content.size()) + "\r\n" : "550 no file\r\n";
        } else if (verb == "PASV") {
            // Each PASV replaces the previous passive listener.
            if (passive >= 0)
                ::close(passive);
            int port = 0;
            passive = ListenOnLoopback(port);
            // The port goes out as its high and low bytes: port 50000 gives ",195,80)" since
            // 195*256+80 is 50000.
            reply = "227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) + "," +
                    std::to_string(port % 256) + ")\r\n";
        } else if (verb == "RETR") {
            // RETR needs a prior PASV and an existing file; lacking either gives 550 and leaves
            // the listener open.
            if (passive < 0 || !found) {
                reply = "550 no\r\n";
            } else {
                SendAll(control, "150 data\r\n");
                // The passive listener serves one transfer and is closed whether or not a client
                // connected; a failed accept ends the whole session.
                int data = AcceptData(passive);
                ::close(passive);
                passive = -1;
                if (data < 0)
                    return;
                if (m_script.download == Download::kDrip) {
                    // Sends one byte per SendAll, wrapping round the content: a file "abcd" goes
                    // out as abcdabcd... until kDripBytes bytes; an empty file sends nothing.
                    for (size_t i = 0; i < kDripBytes && !content.empty() && !m_stop; ++i) {
                        if (!SendAll(data, content.substr(i % content.size(), 1))) {
                            m_clientLeftEarly = true;
                            break;
                        }
                        Pause(m_script.pauseMs);
                    }
                } else if (m_script.download == Download::kOversize) {
                    // First chunk is the file plus 64 KiB of 'x', later ones 64 KiB of 'y', until
                    // at least kOversizeBytes have gone, far more than SIZE announced.
                    std::string more = content + std::string(65536, 'x');
                    for (size_t sent = 0; sent < kOversizeBytes && !m_stop; sent += more.size()) {
                        if (!SendAll(data, more)) {
                            m_clientLeftEarly = true;
                            break;
                        }
                        more.assign(65536, 'y');
                    }
                } else {
                    // The 226 reply follows whether or not this send completed.
                    SendAll(data, content);
                }
                ::close(data);
                reply = "226 done\r\n";
            }
        } else if (verb == "STOR") {
            // Without a PASV the reply is 425; otherwise Store sends the reply itself, so continue
            // skips the shared send below.
            if (passive < 0) {
                reply = "425 no data connection\r\n";
            } else {
                SendAll(control, "150 data\r\n");
                int data = AcceptData(passive);
                ::close(passive);
                passive = -1;
                if (data < 0 || !Store(control, data, argument))
                    return;
                continue;
            }
        } else if (verb == "DELE") {
            std::lock_guard<std::mutex> lock(m_lock);
            // erase returns how many entries it removed, 0 or 1, which picks the reply.
            reply = m_files.erase(argument) ? "250 deleted\r\n" : "550 no file\r\n";
        } else if (verb == "RNFR") {
            // Remembers the name only if the file exists, so a failed RNFR also clears an earlier
            // one.
            renameFrom = found ? argument : "";
            reply = found ? "350 go on\r\n" : "550 no file\r\n";
        } else if (verb == "RNTO") {
            std::lock_guard<std::mutex> lock(m_lock);
            // Looked up again under the lock, so a file deleted after RNFR gives 503.
            auto it = m_files.find(renameFrom);
            if (it == m_files.end()) {
                reply = "503 RNFR first\r\n";
            } else {
                // Overwrites any file already held at the new path.
                m_files[argument] = it->second;
                m_files.erase(renameFrom);
                reply = "250 renamed\r\n";
            }
            // Cleared whatever the outcome, so each RNTO needs its own RNFR.
            renameFrom.clear();
        } else if (verb == "LIST") {
            reply = "550 no listing\r\n";
        } else if (verb == "QUIT") {
            // QUIT replies and leaves the loop; Run then closes the control connection.
            SendAll(control, "221 bye\r\n");
            break;
        } else {
            reply = "502 not here\r\n";
        }
        if (!SendAll(control, reply))
            break;
    }
    // A passive listener no RETR or STOR used is closed when the session ends.
    if (passive >= 0)
        ::close(passive);
}

}  // namespace peers
