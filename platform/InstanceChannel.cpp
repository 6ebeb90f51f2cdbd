/*
 * Implements the per-user single-instance channel over a Unix stream socket. Listen takes an
 * exclusive flock on the lock file, binds the socket and starts a thread. That thread's Run loop
 * polls the listening socket and an eventfd. Serve handles each accepted client: it checks the
 * peer's uid, reads one framed request under a deadline, calls the handler and writes a four-byte
 * answer. Stop writes to the eventfd and joins the thread, and CloseListener removes the socket
 * before dropping the lock. Clients use Call, which connects, sends the same frame and reads the
 * answer before one deadline.
 */
#include "platform/InstanceChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/KnownFolders.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Owns one descriptor and closes it when destroyed or reset; Release hands the descriptor to the
// caller so that it is not closed here.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : m_fd(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int Get() const { return m_fd; }
    int Release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void Reset(int fd = -1) {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// Turns a deadline into a poll timeout, clamped at 0: a deadline 1500 ms ahead gives 1500 and a
// passed one gives 0, so poll returns at once instead of blocking forever.
int MsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool WaitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = poll(&p, 1, MsLeft(deadline));
        if (n < 0 && errno == EINTR)
            continue;
        // POLLHUP and POLLERR also count as ready, so the caller's next recv or send reports the
        // closed or failed socket instead of waiting until the deadline.
        return n > 0 && (p.revents & (events | POLLHUP | POLLERR));
    }
}

// Reads exactly size bytes before the deadline.
bool ReadExact(int fd, void* buffer, size_t size, Clock::time_point deadline) {
    auto* out = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < size) {
        // The socket is non-blocking, so EAGAIN only means no data yet; the loop then waits in
        // WaitFor and retries until all size bytes have arrived or the deadline passes.
        const ssize_t n = recv(fd, out + done, size - done, 0);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n == 0)
            return false;  // the peer closed
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        if (!WaitFor(fd, POLLIN, deadline))
            return false;
    }
    return true;
}

bool WriteAll(int fd, const std::string& data, Clock::time_point deadline) {
    size_t done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL makes a write to a peer that has closed fail with EPIPE instead of raising
        // SIGPIPE in this process.
        const ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        if (!WaitFor(fd, POLLOUT, deadline))
            return false;
    }
    return true;
}

// Writes little-endian whatever the host's byte order, so 0x00000105 is appended as 05 01 00 00;
// GetU32 reverses this.
void PutU32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint32_t GetU32(const unsigned char* in) {
    return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
           static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}

bool MakeAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The path and its terminating NUL must fit in sun_path; the structure was zeroed first, so
    // the rest of sun_path is NUL.
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A connected, non-blocking client socket, or -1.
int ConnectTo(const std::string& path, Clock::time_point deadline) {
    sockaddr_un address;
    if (!MakeAddress(path, address))
        return -1;
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.Get() < 0)
        return -1;
    for (;;) {
        if (connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            break;
        if (errno == EINTR)
            continue;
        // A full backlog: the instance is busy; try again until the deadline.
        if (errno == EAGAIN && MsLeft(deadline) > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        // Other errors, such as a missing socket file or a refused connection, fail at once,
        // because no instance is listening there.
        return -1;
    }
    return fd.Release();
}

// Reads errno when called, so it must run before any other call that may change errno.
std::string ErrnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

}  // namespace

// State of the listening side, shared by the channel and its thread. The thread reaches it through
// a raw pointer, so it must stay alive until Stop has joined the thread.
struct CInstanceChannel::Server {
    std::string socketPath;
    Handler handler;
    int listenFd = -1;
    int lockFd = -1;
    int wakeFd = -1;
    std::thread thread;
    std::atomic<bool> listening{false};

    // Removes the socket while the lock is still held, then releases the lock.
    void CloseListener() {
        // Each descriptor is set to -1 once closed, so Run, Serve and Stop may all call this;
        // later calls only clear listening.
        if (listenFd >= 0) {
            unlink(socketPath.c_str());
            close(listenFd);
            listenFd = -1;
        }
        if (lockFd >= 0) {
            close(lockFd);
            lockFd = -1;
        }
        listening = false;
    }

    void Run() {
        for (;;) {
            pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
            // Waits with no timeout on the listening socket and the eventfd; only a write to the
            // eventfd by Stop, or a failed poll, ends the loop.
            const int n = poll(fds, 2, -1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 || fds[1].revents)
                break;
            if (!(fds[0].revents & POLLIN))
                continue;
            // Clients are served one at a time on this thread; the accepted socket is non-blocking
            // so that its reads and writes go through the deadline helpers.
            UniqueFd client(accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (client.Get() < 0)
                continue;
            if (Serve(client.Get()))
                return;  // stopped by a close request
        }
        CloseListener();
    }

    // Serves one request; true when it stopped the listener.
    bool Serve(int fd) {
        ucred peer{};
        socklen_t size = sizeof peer;
        // SO_PEERCRED gives the credentials of the connecting process; a peer of another user is
        // dropped without an answer.
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != geteuid())
            return false;

        // One deadline covers the whole request, so a client that sends slowly holds the thread
        // for at most kRequestTimeoutMs.
        const auto deadline = Clock::now() + std::chrono::milliseconds(kRequestTimeoutMs);
        InstanceRequest request;
        if (!ReadExact(fd, &request.kind, 1, deadline))
            return false;
        // A data frame is the kind byte, then code and length as little-endian u32, then the
        // bytes. Code 7 with 3 bytes is 'D', 07 00 00 00, 03 00 00 00 and the 3 bytes, 12 in all.
        if (request.kind == InstanceRequest::kData) {
            unsigned char header[8];
            if (!ReadExact(fd, header, sizeof header, deadline))
                return false;
            request.code = GetU32(header);
            const uint32_t length = GetU32(header + 4);
            // An empty payload, or one above kMaxData (32 KiB), is refused before any memory is
            // allocated for it.
            if (length == 0 || length > kMaxData)
                return false;
            request.data.resize(length);
            if (!ReadExact(fd, request.data.data(), length, deadline))
                return false;
        } else if (request.kind != InstanceRequest::kActivate && request.kind != InstanceRequest::kClose) {
            return false;
        }

        // The handler runs on this thread; a Stop call from it returns at once instead of joining
        // its own thread.
        const InstanceReply reply = handler(request);
        if (!reply.answer)
            return false;
        // The listener is closed before the answer is written, so by the time the caller reads the
        // answer the socket file and lock are gone and a new instance can take them.
        if (reply.stop)
            CloseListener();
        std::string answer;
        PutU32(answer, static_cast<uint32_t>(reply.value));
        // The answer gets a fresh deadline, since the handler may have used up the request's time.
        WriteAll(fd, answer, Clock::now() + std::chrono::milliseconds(kRequestTimeoutMs));
        return reply.stop;
    }
};

// Only builds paths. The base folder gets a subfolder named with a fixed prefix and the effective
// uid. That subfolder holds the socket named name and, beside it, name plus ".lock".
CInstanceChannel::CInstanceChannel(const std::string& name, const std::string& runtimeFolder) {
    std::string base = runtimeFolder;
    if (base.empty()) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        base = runtime && *runtime ? runtime : GetTempFolder();
    }
    // When both the variable and GetTempFolder are empty, the base falls back to /tmp; the uid in
    // the folder name keeps users apart.
    if (base.empty())
        base = "/tmp";
    if (base.back() != '/')
        base += '/';
    m_folder = base + "glimmora-" + std::to_string(geteuid());
    m_socketPath = m_folder + "/" + name;
    m_lockPath = m_socketPath + ".lock";
}

CInstanceChannel::~CInstanceChannel() {
    Stop();
}

bool CInstanceChannel::CheckFolder(bool create, std::string& error) const {
    // EEXIST is accepted here; the lstat checks below then decide whether the existing entry is a
    // usable folder.
    if (create && mkdir(m_folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = ErrnoText("cannot create the folder \"" + m_folder + "\"");
        return false;
    }
    struct stat info {};
    // lstat rather than stat, so a symbolic link at the folder's path is seen as a link and
    // refused.
    if (lstat(m_folder.c_str(), &info) != 0) {
        error = ErrnoText("cannot reach the folder \"" + m_folder + "\"");
        return false;
    }
    if (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode)) {
        error = "\"" + m_folder + "\" is not a folder (a symbolic link or a file)";
        return false;
    }
    if (info.st_uid != geteuid()) {
        error = "the folder \"" + m_folder + "\" belongs to another user";
        return false;
    }
    // When creating, a folder with any group or other bits is narrowed to 0700. A client (create
    // false) refuses only group or other write, so mode 0755 passes and 0775 fails.
    if (create && (info.st_mode & 077) != 0 && chmod(m_folder.c_str(), 0700) != 0) {
        error = ErrnoText("cannot make the folder \"" + m_folder + "\" private");
        return false;
    }
    if (!create && (info.st_mode & 022) != 0) {
        error = "the folder \"" + m_folder + "\" is writable by other users";
        return false;
    }
    return true;
}

// Tests by connecting without sending anything; fd closes the connection on return, and the
// serving thread then reads an empty request and drops it.
bool CInstanceChannel::IsInstanceListening() const {
    std::string error;
    if (!CheckFolder(false, error))
        return false;
    sockaddr_un address;
    if (!MakeAddress(m_socketPath, address))
        return false;
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.Get() < 0)
        return false;
    for (;;) {
        if (connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return true;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN;  // listening, with a full backlog
    }
}

bool CInstanceChannel::IsListening() const {
    return m_server && m_server->listening;
}

// Returns true at once when already listening. Otherwise Stop first joins and clears a server
// whose thread ended after a close request or a poll failure, so that only one thread runs.
bool CInstanceChannel::Listen(Handler handler) {
    m_lastError.clear();
    if (IsListening())
        return true;
    Stop();
    if (!CheckFolder(true, m_lastError))
        return false;
    sockaddr_un address;
    if (!MakeAddress(m_socketPath, address)) {
        m_lastError = "the channel path \"" + m_socketPath + "\" is too long";
        return false;
    }

    auto server = std::make_unique<Server>();
    server->socketPath = m_socketPath;
    server->handler = std::move(handler);
    server->lockFd = open(m_lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (server->lockFd < 0) {
        m_lastError = ErrnoText("cannot open \"" + m_lockPath + "\"");
        return false;
    }
    // LOCK_NB makes a second instance fail at once with EWOULDBLOCK instead of waiting; the lock
    // lasts as long as lockFd stays open.
    if (flock(server->lockFd, LOCK_EX | LOCK_NB) != 0) {
        // errno is read here, before close could change it.
        m_lastError = errno == EWOULDBLOCK ? "another instance is running"
                                           : ErrnoText("cannot lock \"" + m_lockPath + "\"");
        close(server->lockFd);
        return false;
    }
    // Only the holder of the lock reaches this unlink, so another start never removes a running
    // instance's socket file.
    unlink(m_socketPath.c_str());  // left by an instance that ended without closing
    server->listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    server->wakeFd = eventfd(0, EFD_CLOEXEC);
    if (server->listenFd < 0 || server->wakeFd < 0 ||
        bind(server->listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        chmod(m_socketPath.c_str(), 0600) != 0 || listen(server->listenFd, 16) != 0) {
        m_lastError = ErrnoText("cannot listen on \"" + m_socketPath + "\"");
        // CloseListener closes listenFd and lockFd but not wakeFd, so that one is closed here.
        if (server->wakeFd >= 0)
            close(server->wakeFd);
        server->CloseListener();
        return false;
    }
    server->listening = true;
    Server* raw = server.get();
    // raw stays valid after the move below, because moving the unique_ptr does not move the Server
    // object.
    server->thread = std::thread([raw] { raw->Run(); });
    m_server = std::move(server);
    return true;
}

void CInstanceChannel::Stop() {
    if (!m_server)
        return;
    if (m_server->thread.joinable()) {
        if (m_server->thread.get_id() == std::this_thread::get_id())
            return;  // never from the handler
        // An eventfd takes an 8-byte write; the non-zero count makes wakeFd readable and ends
        // Run's poll.
        const uint64_t one = 1;
        if (write(m_server->wakeFd, &one, sizeof one) < 0) {
            // The eventfd counter cannot overflow with one write; nothing to recover.
        }
        m_server->thread.join();
    }
    m_server->CloseListener();
    if (m_server->wakeFd >= 0)
        close(m_server->wakeFd);
    m_server.reset();
}

std::optional<int32_t> CInstanceChannel::Call(const InstanceRequest& request, int timeoutMs) const {
    std::string error;
    // This form refuses a folder that is missing, owned by another user, a symbolic link or
    // writable by others; the static form takes socketPath as given.
    if (!CheckFolder(false, error))
        return std::nullopt;
    return Call(m_socketPath, request, timeoutMs);
}

std::optional<int32_t> CInstanceChannel::Call(const std::string& socketPath, const InstanceRequest& request,
                                              int timeoutMs) {
    // One deadline covers connecting, sending and reading the answer; with timeoutMs of 0 or less
    // nothing waits, so only an answer already there is read.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    UniqueFd fd(ConnectTo(socketPath, deadline));
    if (fd.Get() < 0)
        return std::nullopt;
    std::string message(1, request.kind);
    if (request.kind == InstanceRequest::kData) {
        PutU32(message, request.code);
        PutU32(message, static_cast<uint32_t>(request.data.size()));
        message += request.data;
    }
    if (!WriteAll(fd.Get(), message, deadline))
        return std::nullopt;
    unsigned char answer[4];
    if (!ReadExact(fd.Get(), answer, sizeof answer, deadline))
        return std::nullopt;
    // The four answer bytes are decoded little-endian and reinterpreted as signed, so FF FF FF FF
    // yields -1.
    return static_cast<int32_t>(GetU32(answer));
}

}  // namespace platform
