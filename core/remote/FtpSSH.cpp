/*
 * Moves files between local disk and a server over SFTP with libssh2, on a blocking socket bounded
 * by a session timeout. Connect opens the TCP link, runs the SSH handshake and checks the host key
 * against a known-hosts file, asking the prompt service about unknown keys; Login then
 * authenticates by password and starts SFTP, and Download, Upload and List work on that SFTP
 * session. Each public call takes the object lock, clears the error texts, runs a private worker
 * that returns 1 or 0, and hands the result to Reported, which adds the library's last error and
 * reports a failure. When an error looks like a lost connection, BreakConnection and EndSession
 * drop the session, so later calls find no session and fail with "Not logged in." or "Not
 * connected.". Uploads go to a temporary name that is renamed over the target; temporary names
 * left behind by a dropped session are kept and removed on the next upload.
 */
#include "core/remote/FtpSSH.h"

#include <fcntl.h>
#include <libssh2.h>
#include <libssh2_sftp.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/base/MonotonicClock.h"
#include "core/base/PathHelpers.h"
#include "core/base/StringHelpers.h"
#include "core/comm/SocketIo.h"
#include "core/remote/FtpListParser.h"
#include "core/remote/NoSigPipe.h"

namespace {

// Size of each read or write in a transfer; progress and the rate floor are updated once per
// chunk.
constexpr size_t kChunk = 512;

// The minimum rate of a transfer: fewer than bytesPerSecond on average over a window falls short.
class CRateFloor {
public:
    // The first window starts when the object is built, so each transfer builds its own.
    CRateFloor(int bytesPerSecond, int windowMs)
        : m_rate(bytesPerSecond), m_windowMs(windowMs), m_start(base::MonotonicMs()) {}

    // Counts bytes moved; false once a whole window moved too few.
    bool Moved(int64_t bytes) {
        // Bytes are added before the time is checked, so a window's total includes the chunk that
        // closes it.
        m_bytes += bytes;
        // Rate checks happen only when a chunk is counted; a call that blocks without returning is
        // limited by the session timeout instead.
        const int64_t elapsed = base::MonotonicMs() - m_start;
        if (elapsed < m_windowMs)
            return true;
        // Compares the window's average rate with the floor, multiplying rather than dividing to
        // avoid fractions. With a rate of 1000 and a 5000 ms window, 4000 bytes after 5200 ms
        // gives 4,000,000 < 5,200,000, so the window fails. A rate of 0 always passes.
        const bool enough = m_bytes * 1000 >= static_cast<int64_t>(m_rate) * elapsed;
        // Moves the window start to the time just measured, so the next window starts now and
        // counts from zero.
        m_start += elapsed;
        m_bytes = 0;
        return enough;
    }
    std::string Reason() const {
        return "the transfer fell below " + std::to_string(m_rate) + " bytes per second";
    }

private:
    const int m_rate;
    const int64_t m_windowMs;
    int64_t m_start;
    int64_t m_bytes = 0;
};

// Size of the name and long-line buffers for directory reads; an entry that does not fit is
// skipped by the listing loop.
constexpr size_t kNameBuffer = 1024;

// Shared by every SFTP link of the process: the live links, and whether libssh2 is started.
std::mutex g_libraryLock;
// g_liveLinks counts CFtpSSH objects that exist; g_libraryInits is 1 while a successful
// libssh2_init has not yet been matched by libssh2_exit. Both are changed only under
// g_libraryLock.
int g_liveLinks = 0;
int g_libraryInits = 0;

// The allocators given to libssh2_session_init_ex; abstract receives the object pointer passed
// there and is not used.
LIBSSH2_ALLOC_FUNC(HeapAlloc) {
    (void)abstract;
    return std::malloc(count);
}
LIBSSH2_FREE_FUNC(HeapFree) {
    (void)abstract;
    std::free(ptr);
}
LIBSSH2_REALLOC_FUNC(HeapRealloc) {
    (void)abstract;
    return std::realloc(ptr, count);
}

// EVP_EncodeBlock writes 4 characters per started group of 3 bytes plus a terminating NUL, hence
// the +1; its return value leaves out the NUL. For a 32-byte SHA-256 hash the buffer is 45, the
// encoding is 44 characters ending in one '=', and 43 remain after padding is stripped, in the
// form OpenSSH shows.
std::string Base64NoPadding(const unsigned char* data, size_t size) {
    std::string text(4 * ((size + 2) / 3) + 1, '\0');
    int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&text[0]), data, static_cast<int>(size));
    text.resize(length > 0 ? static_cast<size_t>(length) : 0);
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    return text;
}

// The known-hosts key bit and the SSH name of a host key type; false for a type we cannot list.
bool DescribeKeyType(int type, int& knownHostBit, std::string& name) {
    // The bit is combined into the type mask for the known-hosts check and the add; the name is
    // shown in prompts and messages.
    switch (type) {
        case LIBSSH2_HOSTKEY_TYPE_RSA:
            knownHostBit = LIBSSH2_KNOWNHOST_KEY_SSHRSA;
            name = "ssh-rsa";
            return true;
        case LIBSSH2_HOSTKEY_TYPE_DSS:
            knownHostBit = LIBSSH2_KNOWNHOST_KEY_SSHDSS;
            name = "ssh-dss";
            return true;
        case LIBSSH2_HOSTKEY_TYPE_ECDSA_256:
            knownHostBit = LIBSSH2_KNOWNHOST_KEY_ECDSA_256;
            name = "ecdsa-sha2-nistp256";
            return true;
        case LIBSSH2_HOSTKEY_TYPE_ECDSA_384:
            knownHostBit = LIBSSH2_KNOWNHOST_KEY_ECDSA_384;
            name = "ecdsa-sha2-nistp384";
            return true;
        case LIBSSH2_HOSTKEY_TYPE_ECDSA_521:
            knownHostBit = LIBSSH2_KNOWNHOST_KEY_ECDSA_521;
            name = "ecdsa-sha2-nistp521";
            return true;
        case LIBSSH2_HOSTKEY_TYPE_ED25519:
            knownHostBit = LIBSSH2_KNOWNHOST_KEY_ED25519;
            name = "ssh-ed25519";
            return true;
        default:
            return false;
    }
}

// A blocking TCP connection to host:port within timeoutMs (each address in turn); -1 when none,
// with the reason in error.
int ConnectSocket(const std::string& host, int port, int timeoutMs, std::string& error) {
    // Whatever mode the socket comes back in, O_NONBLOCK is cleared, because the session below
    // runs in libssh2's blocking mode and relies on the socket blocking.
    const int fd = comm::ConnectTcp(host, port, timeoutMs, nullptr, &error);
    if (fd >= 0 && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        error = std::string("fcntl: ") + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// The known-hosts file sits in the writable data folder under the name shown.
CFtpSSH::CFtpSSH() {
    m_knownHostsPath = base::FindWritableDataFolder("") + "shh_known_hosts.dat";
    std::lock_guard<std::mutex> lock(g_libraryLock);
    // g_liveLinks is incremented whatever the outcome, since it is the first operand. Only the
    // first live link starts libssh2. If libssh2_init fails, g_libraryInits stays 0 and no later
    // link retries it until the count has fallen back to zero.
    if (g_liveLinks++ == 0 && g_libraryInits == 0 && libssh2_init(0) == 0)
        ++g_libraryInits;
}

// The session is freed before the library can be shut down. Only the last link calls libssh2_exit,
// and only if the library was started.
CFtpSSH::~CFtpSSH() {
    Disconnect();
    std::lock_guard<std::mutex> lock(g_libraryLock);
    if (--g_liveLinks == 0 && g_libraryInits > 0) {
        --g_libraryInits;
        libssh2_exit();
    }
}

void CFtpSSH::SetPromptService(base::IPromptService* prompts) {
    base::CScopedLock lock(this);
    m_prompts = prompts;
}

// Read when a transfer builds its CRateFloor, so a change applies from the next transfer on.
void CFtpSSH::SetMinimumRate(int bytesPerSecond, int windowMs) {
    base::CScopedLock lock(this);
    m_minRate = bytesPerSecond;
    m_rateWindowMs = windowMs;
}

// Applies at once to a live session; OpenSession applies the stored value to each new one.
void CFtpSSH::SetTimeout(int timeoutMs) {
    base::CScopedLock lock(this);
    m_timeoutMs = timeoutMs;
    if (m_session)
        libssh2_session_set_timeout(m_session, timeoutMs);
}

std::string CFtpSSH::GetLastErrorText() const {
    base::CScopedLock lock(this);
    return m_error;
}

// Returns 0 so that a worker can end with return Fail(...) and give its caller a failed result.
int CFtpSSH::Fail(const std::string& text) {
    m_error = text;
    return 0;
}

// On failure, the library's last error becomes the reason if no reason is set yet. A default text
// is used when no step gave one. what is never empty here, so back() is valid, and its final
// period is dropped only when a reason goes with it.
int CFtpSSH::Reported(int result) {
    if (!result) {
        NoteSessionError();
        std::string what = m_error.empty() ? "The connection to " + m_host + " failed." : m_error;
        if (!m_reason.empty() && what.back() == '.')
            what.pop_back();
        ReportFailure(what, m_reason);
    }
    return result;
}

// Keeps the first reason found. Once m_reason is set, later errors (for example from EndSession)
// do not replace the earliest cause. For SFTP protocol errors, the server's status number is
// added.
void CFtpSSH::NoteSessionError() {
    if (!m_reason.empty() || !m_session)
        return;
    char* message = nullptr;
    int length = 0;
    const int code = libssh2_session_last_error(m_session, &message, &length, 0);
    if (code == 0 || !message || length <= 0)
        return;
    m_reason.assign(message, static_cast<size_t>(length));
    if (code == LIBSSH2_ERROR_SFTP_PROTOCOL && m_sftp)
        m_reason += " (SFTP status " + std::to_string(libssh2_sftp_last_error(m_sftp)) + ")";
}

// Clears texts from the previous call so that they cannot be reported with this one.
void CFtpSSH::StartOperation() {
    m_error.clear();
    m_reason.clear();
}

// Decides from libssh2's last error number whether the session is unusable. Callers in the middle
// of a read or write pass true, so any SFTP status error there also ends the session. With false,
// an SFTP error counts only when its status says the connection is lost or absent.
bool CFtpSSH::IsConnectionError(bool transferErrors) const {
    if (!m_session)
        return false;
    switch (libssh2_session_last_errno(m_session)) {
        case LIBSSH2_ERROR_SOCKET_SEND:
        case LIBSSH2_ERROR_SOCKET_RECV:
        case LIBSSH2_ERROR_SOCKET_DISCONNECT:
        case LIBSSH2_ERROR_SOCKET_TIMEOUT:
        case LIBSSH2_ERROR_TIMEOUT:
        case LIBSSH2_ERROR_BAD_SOCKET:
        case LIBSSH2_ERROR_CHANNEL_CLOSED:
        case LIBSSH2_ERROR_CHANNEL_EOF_SENT:
        case LIBSSH2_ERROR_CHANNEL_FAILURE:
        case LIBSSH2_ERROR_DECRYPT:
        case LIBSSH2_ERROR_INVALID_MAC:
        case LIBSSH2_ERROR_PROTO:
            return true;
        case LIBSSH2_ERROR_SFTP_PROTOCOL: {
            if (transferErrors)
                return true;
            unsigned long status = m_sftp ? libssh2_sftp_last_error(m_sftp) : 0;
            return status == LIBSSH2_FX_CONNECTION_LOST || status == LIBSSH2_FX_NO_CONNECTION;
        }
        default:
            return false;
    }
}

// Each part is freed only if present and then nulled, so a second call, or a call on a link that
// never connected, only resets m_loggedIn. The parts are freed in order: known hosts, SFTP,
// session, socket.
void CFtpSSH::EndSession(const char* description) {
    remote::CScopedNoSigPipe noSigPipe;
    if (m_knownHosts) {
        libssh2_knownhost_free(m_knownHosts);
        m_knownHosts = nullptr;
    }
    // A step that fails (a stalled or vanished server) is repeated with the socket shut, so that
    // libssh2 frees what it holds without waiting for the server again.
    if (m_sftp) {
        // If shutdown reports an error, the socket is shut so that the second call finds a dead
        // link at once instead of waiting for the timeout.
        if (libssh2_sftp_shutdown(m_sftp) != 0) {
            BreakConnection();
            libssh2_sftp_shutdown(m_sftp);
        }
        m_sftp = nullptr;
    }
    if (m_session) {
        // The disconnect message is sent only while a socket exists.
        if (m_socket >= 0)
            libssh2_session_disconnect(m_session, description);
        if (libssh2_session_free(m_session) != 0) {
            BreakConnection();
            libssh2_session_free(m_session);
        }
        m_session = nullptr;
    }
    if (m_socket >= 0) {
        ::close(m_socket);
        m_socket = -1;
    }
    m_loggedIn = 0;
}

void CFtpSSH::BreakConnection() {
    // The session error is recorded first, because after the shutdown the library would report a
    // socket error instead.
    NoteSessionError();
    // shutdown rather than close: the descriptor number stays valid for libssh2 until EndSession
    // closes it.
    if (m_socket >= 0)
        ::shutdown(m_socket, SHUT_RDWR);
}

// Always returns 1; ending the session cannot fail from the caller's view.
int CFtpSSH::Disconnect() {
    base::CScopedLock lock(this);
    EndSession("Normal Shutdown");
    return 1;
}

int CFtpSSH::Connect(const char* host, int port) {
    base::CScopedLock lock(this);
    // An earlier session is released first; every failure below leaves the link disconnected.
    EndSession("Normal Shutdown");
    // m_loginRefused is reset so that an earlier refused login does not carry over to this
    // connection.
    StartOperation();
    m_loginRefused = false;
    return Reported(OpenSession(host, port));
}

// Returns 1 with a session ready for Login. On any failure everything opened so far is released,
// and m_error (and usually m_reason) explains why.
int CFtpSSH::OpenSession(const char* host, int port) {
    SetServer(host, port, 22);
    const std::string where = m_host + ":" + std::to_string(m_port);
    // On failure, ConnectSocket writes its reason into m_reason, which Reported later joins to the
    // message below.
    m_socket = ConnectSocket(m_host, m_port, m_timeoutMs, m_reason);
    if (m_socket < 0)
        return Fail("Cannot connect to " + where + ".");
    remote::CScopedNoSigPipe noSigPipe;
    // this is passed as the allocators' abstract pointer.
    m_session = libssh2_session_init_ex(HeapAlloc, HeapFree, HeapRealloc, this);
    if (!m_session) {
        EndSession("Normal Shutdown");
        return Fail("Cannot start an SSH session.");
    }
    // A blocking session with a timeout makes every later libssh2 call either finish or fail
    // within m_timeoutMs.
    libssh2_session_set_blocking(m_session, 1);
    libssh2_session_set_timeout(m_session, m_timeoutMs);
    m_knownHosts = libssh2_knownhost_init(m_session);
    if (!m_knownHosts) {
        EndSession("Normal Shutdown");
        return Fail("Cannot start an SSH session.");
    }
    // A missing or unreadable file leaves the collection empty.
    libssh2_knownhost_readfile(m_knownHosts, m_knownHostsPath.c_str(), LIBSSH2_KNOWNHOST_FILE_OPENSSH);
    // The library error is read before EndSession frees the session that holds it.
    if (libssh2_session_handshake(m_session, m_socket) != 0) {
        NoteSessionError();
        EndSession("Normal Shutdown");
        return Fail("The SSH handshake with " + where + " failed.");
    }
    // CheckHostKey has already set the error text, so 0 is returned without calling Fail.
    if (!CheckHostKey()) {
        EndSession("Host key refused");
        return 0;
    }
    return 1;
}

bool CFtpSSH::CheckHostKey() {
    // Known-hosts form of the host: the plain name on port 22, "[host]:port" otherwise. It is used
    // in messages and as the name stored for a new key.
    const std::string where = m_port == 22 ? m_host : "[" + m_host + "]:" + std::to_string(m_port);
    size_t length = 0;
    int type = 0;
    const char* key = libssh2_session_hostkey(m_session, &length, &type);
    int keyBit = 0;
    std::string typeName;
    if (!key || !DescribeKeyType(type, keyBit, typeName)) {
        Fail("The host key of " + where + " cannot be checked.");
        return false;
    }
    // The SHA-256 hash is 32 bytes. Without it the fingerprint is empty, and an unknown key is
    // then refused instead of shown.
    const char* hash = libssh2_hostkey_hash(m_session, LIBSSH2_HOSTKEY_HASH_SHA256);
    std::string fingerprint =
        hash ? "SHA256:" + Base64NoPadding(reinterpret_cast<const unsigned char*>(hash), 32) : std::string();
    // Stored names are plain rather than hashed, keys are raw, and the bit for this key type is
    // included.
    const int typeMask = LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW | keyBit;
    libssh2_knownhost* found = nullptr;
    int check = libssh2_knownhost_checkp(m_knownHosts, m_host.c_str(), m_port, key, length, typeMask, &found);
    // Outcomes: a match connects; a mismatch is reported and refused, and the user is not asked;
    // an unknown key is accepted only if the prompt service agrees; any other result is refused.
    if (check == LIBSSH2_KNOWNHOST_CHECK_MATCH)
        return true;
    if (check == LIBSSH2_KNOWNHOST_CHECK_MISMATCH) {
        if (m_prompts)
            m_prompts->ShowHostKeyChanged(m_host, m_port, typeName, fingerprint);
        Fail("The host key of " + where + " has changed (now " + typeName + " " + fingerprint +
             "); the connection was refused.");
        return false;
    }
    if (check != LIBSSH2_KNOWNHOST_CHECK_NOTFOUND || fingerprint.empty()) {
        Fail("The host key of " + where + " cannot be checked.");
        return false;
    }
    if (!m_prompts || !m_prompts->AskUnknownHostKey(m_host, m_port, typeName, fingerprint)) {
        Fail("The host key of " + where + " (" + typeName + " " + fingerprint + ") is not trusted.");
        return false;
    }
    // Trusted: the key's line is appended to the file, which keeps every line it already had.
    libssh2_knownhost* added = nullptr;
    // If the key cannot be added to the collection, the connection still goes ahead; the key is
    // just not recorded.
    if (libssh2_knownhost_addc(m_knownHosts, where.c_str(), nullptr, key, length, nullptr, 0, typeMask,
                               &added) != 0)
        return true;
    // If the line does not fit in 4096 bytes, writeline fails and nothing is written to the file.
    char line[4096];
    size_t lineLength = 0;
    if (libssh2_knownhost_writeline(m_knownHosts, added, line, sizeof(line), &lineLength,
                                    LIBSSH2_KNOWNHOST_FILE_OPENSSH) == 0) {
        // Append-only with O_APPEND, created with mode 0600, and O_NOFOLLOW makes the open fail if
        // the final name is a symbolic link.
        int fd =
            ::open(m_knownHostsPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            // A failed or short write is ignored; the key stays trusted for this connection either
            // way.
            ssize_t written = ::write(fd, line, lineLength);
            (void)written;
            ::close(fd);
        }
    }
    return true;
}

int CFtpSSH::Login(const char* user, const char* password) {
    base::CScopedLock lock(this);
    StartOperation();
    return Reported(Authenticate(user, password));
}

// User and password are stored, with null taken as empty, because Reconnect logs in again with
// them.
int CFtpSSH::Authenticate(const char* user, const char* password) {
    m_loginRefused = false;
    m_user = user ? user : "";
    m_password = password ? password : "";
    if (!m_session)
        return Fail("Not connected.");
    remote::CScopedNoSigPipe noSigPipe;
    if (libssh2_userauth_password_ex(m_session, m_user.c_str(), static_cast<unsigned>(m_user.size()),
                                     m_password.c_str(), static_cast<unsigned>(m_password.size()),
                                     nullptr) == 0) {
        // SFTP is started only after authentication succeeds. If it fails to start, control falls
        // through to the failure path below, like a refused password.
        m_sftp = libssh2_sftp_init(m_session);
        if (m_sftp) {
            m_loggedIn = 1;
            m_error.clear();
            return 1;
        }
    }
    char* message = nullptr;
    // m_loginRefused is set only when the last error is an authentication failure, so callers can
    // tell a refused login from a broken link.
    m_loginRefused =
        libssh2_session_last_error(m_session, &message, nullptr, 0) == LIBSSH2_ERROR_AUTHENTICATION_FAILED;
    NoteSessionError();
    // A failed login ends the whole session, so Connect is needed again before another Login.
    EndSession("Login Failed");
    return Fail("Logging in to " + m_host + ":" + std::to_string(m_port) + " failed.");
}

int CFtpSSH::Reconnect(const char* user, const char* password) {
    base::CScopedLock lock(this);
    KeepCredentials(user, password);
    Disconnect();
    // Copies are passed because Authenticate reassigns m_user and m_password from its arguments,
    // and the stored host is kept apart from the call that sets it.
    std::string host = m_host, storedUser = m_user, storedPassword = m_password;
    if (!Connect(host.c_str(), m_port))
        return 0;
    return Login(storedUser.c_str(), storedPassword.c_str());
}

int CFtpSSH::Download(const char* localPath, const char* remotePath) {
    base::CScopedLock lock(this);
    StartOperation();
    return Reported(DownloadFile(localPath, remotePath));
}

// Data goes to a new temporary file first, and only a complete download replaces localPath, so a
// failure leaves the local file as it was.
int CFtpSSH::DownloadFile(const char* localPath, const char* remotePath) {
    if (!m_sftp || !localPath || !remotePath)
        return Fail("Not logged in.");
    const std::string local = localPath;
    // Checked before any network work; errno from the check becomes the reason.
    if (!base::IsFileWritable(local)) {
        m_reason = std::strerror(errno);
        return Fail("Cannot write " + local + ".");
    }
    std::string folder = base::FindWritableTempFolder("");
    std::string temp;
    int fd = folder.empty() ? -1 : base::CreateTempFile(folder, temp);
    if (fd < 0)
        return Fail("Cannot create a temporary file.");
    remote::CScopedNoSigPipe noSigPipe;
    LIBSSH2_SFTP_HANDLE* handle =
        libssh2_sftp_open_ex(m_sftp, remotePath, static_cast<unsigned>(std::strlen(remotePath)),
                             LIBSSH2_FXF_READ, 0, LIBSSH2_SFTP_OPENFILE);
    if (!handle) {
        // The connection state is judged and the socket is shut before the local file is closed,
        // so that errors from closing the file do not change the recorded cause.
        bool drop = IsConnectionError(false);
        if (drop)
            BreakConnection();
        ::close(fd);
        ::unlink(temp.c_str());
        if (drop)
            EndSession("Normal Shutdown");
        return Fail("Cannot open " + std::string(remotePath) + " on the server.");
    }
    LIBSSH2_SFTP_ATTRIBUTES attributes{};
    int64_t total = 0, done = 0;
    // total stays 0 when the server gives no size, and progress is then reported against 0.
    if (libssh2_sftp_fstat_ex(handle, &attributes, 0) == 0 && (attributes.flags & LIBSSH2_SFTP_ATTR_SIZE))
        total = static_cast<int64_t>(attributes.filesize);
    bool ok = true, drop = false;
    char buffer[kChunk];
    CRateFloor rate(m_minRate, m_rateWindowMs);
    for (;;) {
        if (IsCancelled()) {
            ok = false;
            m_error = "The download was cancelled.";
            break;
        }
        ssize_t got = libssh2_sftp_read(handle, buffer, sizeof(buffer));
        // A read of 0 means end of file.
        if (got == 0)
            break;
        // When got is negative, the rate is not counted.
        if (got < 0 || !rate.Moved(got)) {
            ok = false;
            // A trickle leaves requests outstanding: the session cannot go on either.
            drop = got > 0 || IsConnectionError(true);
            if (got > 0)
                m_reason = rate.Reason();
            if (drop)
                BreakConnection();
            m_error = "Reading " + std::string(remotePath) + " from the server failed.";
            break;
        }
        size_t written = 0;
        // Short writes are continued and EINTR is retried. A write of 0, or any other error, ends
        // the loop with written short.
        while (written < static_cast<size_t>(got)) {
            ssize_t n = ::write(fd, buffer + written, static_cast<size_t>(got) - written);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            written += static_cast<size_t>(n);
        }
        if (written != static_cast<size_t>(got)) {
            ok = false;
            m_error = "Writing the temporary file failed.";
            break;
        }
        done += got;
        ReportProgress(done, total);
    }
    libssh2_sftp_close_handle(handle);
    // A close error counts as a failed write, but only if nothing had failed before, so the first
    // error text is kept.
    if (::close(fd) != 0 && ok) {
        ok = false;
        m_error = "Writing the temporary file failed.";
    }
    if (!ok) {
        ::unlink(temp.c_str());
        // The session ends only for a dropped connection; after a local or cancelled failure the
        // link stays logged in.
        if (drop)
            EndSession("Normal Shutdown");
        return 0;
    }
    // The temporary file is unlinked whether or not the replace worked; an unlink error is
    // ignored.
    bool replaced = base::ReplaceFileWithBackup(local, temp);
    ::unlink(temp.c_str());
    if (!replaced)
        return Fail("Cannot replace " + local + ".");
    m_error.clear();
    return 1;
}

namespace {

// SFTP packet types SSH_FXP_EXTENDED and SSH_FXP_STATUS, and the largest reply length accepted
// here.
constexpr unsigned char kFxpExtended = 200;
constexpr unsigned char kFxpStatus = 101;
constexpr size_t kMaxPacket = 1 << 20;

// Big-endian, the byte order of SFTP packets.
void PutUint32(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xff);
}

// An SFTP string: a 4-byte length followed by the bytes, with no terminator.
void PutString(std::string& out, const std::string& text) {
    PutUint32(out, static_cast<uint32_t>(text.size()));
    out += text;
}

// The caller must supply at least 4 readable bytes.
uint32_t GetUint32(const unsigned char* data) {
    return (uint32_t(data[0]) << 24) | (uint32_t(data[1]) << 16) | (uint32_t(data[2]) << 8) | data[3];
}

// Reads exactly size bytes. End of stream (0) or any error gives false, leaving the buffer partly
// filled.
bool ReadChannel(LIBSSH2_CHANNEL* channel, unsigned char* buffer, size_t size) {
    for (size_t got = 0; got < size;) {
        ssize_t n = libssh2_channel_read(channel, reinterpret_cast<char*>(buffer) + got, size - got);
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

// Sends all of data. A write of 0 or an error gives false.
bool WriteChannel(LIBSSH2_CHANNEL* channel, const std::string& data) {
    for (size_t sent = 0; sent < data.size();) {
        ssize_t n = libssh2_channel_write(channel, data.data() + sent, data.size() - sent);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

// Sends the extended rename request on libssh2's SFTP channel and reads the reply itself. Returns
// 1 on success, 0 with the server's status when the server refused, and -1 when the channel failed
// or a reply made no sense; callers drop the session on -1.
int CFtpSSH::PosixRename(const std::string& from, const std::string& to, unsigned long& status) {
    LIBSSH2_CHANNEL* channel = libssh2_sftp_get_channel(m_sftp);
    if (!channel)
        return -1;
    // Far from the ids that libssh2 counts up from 0, so that no reply is taken for another's.
    static std::atomic<uint32_t> nextId{0xC0DE0000u};
    // The counter is static, so ids stay distinct across all links of the process.
    const uint32_t id = nextId++;
    // Body layout: type 200, id, request name, old path, new path. For "a" to "b" it is
    // 1+4+(4+24)+(4+1)+(4+1) = 43 bytes, and the length prefix makes the packet 47.
    std::string body(1, static_cast<char>(kFxpExtended));
    PutUint32(body, id);
    PutString(body, "posix-rename@openssh.com");
    PutString(body, from);
    PutString(body, to);
    std::string packet;
    PutUint32(packet, static_cast<uint32_t>(body.size()));
    packet += body;
    if (!WriteChannel(channel, packet))
        return -1;
    std::vector<unsigned char> reply;
    for (;;) {
        unsigned char head[4];
        if (!ReadChannel(channel, head, sizeof(head)))
            return -1;
        const uint32_t length = GetUint32(head);
        // At least 5 bytes are needed for the type and id; longer than 1 MiB is taken as a broken
        // stream.
        if (length < 5 || length > kMaxPacket)
            return -1;
        reply.resize(length);
        if (!ReadChannel(channel, reply.data(), length))
            return -1;
        // Replies to requests that libssh2 gave up on (a handle closed early) are passed over.
        if (GetUint32(&reply[1]) != id)
            continue;
        // A status reply holds type, id and a 4-byte status code, so at least 9 bytes; any other
        // reply type to this id is rejected.
        if (reply[0] != kFxpStatus || length < 9)
            return -1;
        status = GetUint32(&reply[5]);
        return status == LIBSSH2_FX_OK ? 1 : 0;
    }
}

// Copies the whole local file through handle. Returns kDone at end of file, kStopped for
// cancelling or a failure that leaves the session usable, and kBroken when the session must be
// dropped.
CFtpSSH::Written CFtpSSH::WriteFrom(int fd, LIBSSH2_SFTP_HANDLE* handle, const std::string& localPath,
                                    const std::string& remotePath) {
    // Rewinds because the direct-write path in PutFile reads the same descriptor a second time.
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        m_error = "Reading " + localPath + " failed.";
        return Written::kStopped;
    }
    struct stat info {};
    // The size is only for progress; 0 if fstat fails.
    const int64_t total = ::fstat(fd, &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
    int64_t done = 0;
    char buffer[kChunk];
    CRateFloor rate(m_minRate, m_rateWindowMs);
    for (;;) {
        if (IsCancelled()) {
            m_error = "The upload was cancelled.";
            return Written::kStopped;
        }
        ssize_t got = ::read(fd, buffer, sizeof(buffer));
        // An interrupted read is retried, and the cancel check runs again before it.
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0)
            return Written::kDone;
        if (got < 0) {
            m_error = "Reading " + localPath + " failed.";
            return Written::kStopped;
        }
        size_t sent = 0;
        while (sent < static_cast<size_t>(got)) {
            // libssh2_sftp_write may take only part of the chunk; the loop sends the rest,
            // updating progress and the rate after each part.
            ssize_t n = libssh2_sftp_write(handle, buffer + sent, static_cast<size_t>(got) - sent);
            if (n < 0) {
                m_error = "Writing " + remotePath + " on the server failed.";
                return IsConnectionError(true) ? Written::kBroken : Written::kStopped;
            }
            sent += static_cast<size_t>(n);
            done += n;
            ReportProgress(done, total);
            if (!rate.Moved(n)) {
                m_error = "Writing " + remotePath + " on the server failed.";
                m_reason = rate.Reason();
                return Written::kBroken;  // writes still under way: the session cannot go on
            }
        }
    }
}

// Remembers a temporary name left on the server, if any, then shuts the socket and ends the
// session. Returns 0 so a worker can end with return Drop(...).
int CFtpSSH::Drop(const std::string& leftTemp) {
    if (!leftTemp.empty())
        RememberLeftTemp(leftTemp);
    BreakConnection();
    EndSession("Normal Shutdown");
    return 0;
}

// Removes names from the back of the list. A name is dropped from the list whether it was removed
// or refused; only a connection error stops the loop and keeps the rest for next time. Returns
// false in that case.
bool CFtpSSH::RemoveLeftTemps() {
    while (!m_leftTemps.empty()) {
        const std::string& name = m_leftTemps.back();
        if (libssh2_sftp_unlink_ex(m_sftp, name.c_str(), static_cast<unsigned>(name.size())) != 0 &&
            IsConnectionError(false))
            return false;
        m_leftTemps.pop_back();  // removed, or not there (any more)
    }
    return true;
}

int CFtpSSH::Upload(const char* localPath, const char* remotePath) {
    base::CScopedLock lock(this);
    StartOperation();
    if (!m_sftp || !localPath || !remotePath)
        return Reported(Fail("Not logged in."));
    int fd = ::open(localPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        m_reason = std::strerror(errno);
        return Reported(Fail("Cannot read " + std::string(localPath) + "."));
    }
    // Reset for each upload; PutFile sets it only when the file was written over in place.
    m_uploadDirect = false;
    remote::CScopedNoSigPipe noSigPipe;
    int result = PutFile(fd, localPath, remotePath);
    ::close(fd);
    if (result)
        m_error.clear();
    else
        RemoveLeftTempsAfterFailure();
    return Reported(result);
}

void CFtpSSH::RemoveLeftTempsAfterFailure() {
    if (m_leftTemps.empty() || m_sftp)
        return;
    // The failure ended the session. A short one of its own removes the names, where the server
    // lets it, and ends again: the link stays logged out, and the upload's failure is reported.
    NoteSessionError();
    const std::string error = m_error, reason = m_reason;
    base::IPromptService* const prompts = m_prompts;
    // With no prompt service, CheckHostKey refuses an unknown key, so this cleanup never asks the
    // user anything.
    m_prompts = nullptr;  // nobody is asked about a host key for this
    if (Reconnect(nullptr, nullptr))
        RemoveLeftTemps();
    // The link ends logged out even when the cleanup session worked, and the upload's error texts
    // are put back for Reported.
    EndSession("Normal Shutdown");
    m_prompts = prompts;
    m_error = error;
    m_reason = reason;
}

// Order: clear old temporaries, read the old file's permissions, write to a new temporary file,
// set the permissions, rename it over the target, and if the server will not allow that, write
// over the target directly. A lost connection at any step drops the session and remembers the
// temporary file.
int CFtpSSH::PutFile(int fd, const std::string& localPath, const std::string& remote) {
    if (!RemoveLeftTemps())
        return Drop("");
    const unsigned remoteLength = static_cast<unsigned>(remote.size());
    // The new file is given the old one's permissions, which a rename would otherwise lose.
    LIBSSH2_SFTP_ATTRIBUTES old{};
    const bool exists =
        libssh2_sftp_stat_ex(m_sftp, remote.c_str(), remoteLength, LIBSSH2_SFTP_STAT, &old) == 0 &&
        (old.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS);
    // A stat failure that is not a lost connection is taken to mean there is no file yet.
    if (!exists && IsConnectionError(false))
        return Drop("");
    // Keeps the special bits too: an old mode of 0104755 gives 04755, and a new file gets 0644.
    const long mode = exists ? static_cast<long>(old.permissions & 07777) : 0644;

    const std::string temp = MakeUploadTempName(remote);
    const unsigned tempLength = static_cast<unsigned>(temp.size());
    // CREAT with EXCL makes the open fail rather than reuse an existing file of that name. The
    // create mode leaves out the special bits; the full mode is set below only after the data is
    // written.
    LIBSSH2_SFTP_HANDLE* handle = libssh2_sftp_open_ex(
        m_sftp, temp.c_str(), tempLength, LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_EXCL,
        mode & 0777, LIBSSH2_SFTP_OPENFILE);
    // Any other open failure, such as a folder where files cannot be created, skips to the direct
    // write below.
    if (!handle && IsConnectionError(false)) {
        Drop("");
        return Fail("Cannot open " + remote + " on the server for writing.");
    }
    if (handle) {
        Written written = WriteFrom(fd, handle, localPath, remote);
        bool kept = true;
        // Only an existing file's mode is set again. If setting it fails without a lost
        // connection, kept is false, the rename is skipped and the direct write is used, which
        // leaves the existing file's mode in place.
        if (written == Written::kDone && exists) {
            LIBSSH2_SFTP_ATTRIBUTES attributes{};
            attributes.flags = LIBSSH2_SFTP_ATTR_PERMISSIONS;
            attributes.permissions = static_cast<unsigned long>(mode);
            kept = libssh2_sftp_fsetstat(handle, &attributes) == 0;
            if (!kept && IsConnectionError(true))
                written = Written::kBroken;
        }
        // Only the first failure changes the result; a close error after a successful write means
        // the server may not hold all the data.
        if (libssh2_sftp_close_handle(handle) != 0 && written == Written::kDone) {
            m_error = "Writing " + remote + " on the server failed.";
            written = IsConnectionError(true) ? Written::kBroken : Written::kStopped;
        }
        if (written == Written::kBroken)
            return Drop(temp);
        bool placed = false;
        if (written == Written::kDone && kept) {
            unsigned long status = 0;
            int renamed = PosixRename(temp, remote, status);
            // -1 means the channel could not be trusted; the temporary name is remembered for
            // removal on a later upload.
            if (renamed < 0) {
                Drop(temp);
                return Fail("Renaming the upload over " + remote + " failed.");
            }
            // Only a server that does not support the extension gets the standard rename. A plain
            // refusal falls through to removing the temporary file and writing directly.
            if (!renamed && status == LIBSSH2_FX_OP_UNSUPPORTED) {
                renamed =
                    libssh2_sftp_rename_ex(m_sftp, temp.c_str(), tempLength, remote.c_str(), remoteLength,
                                           LIBSSH2_SFTP_RENAME_OVERWRITE | LIBSSH2_SFTP_RENAME_ATOMIC |
                                               LIBSSH2_SFTP_RENAME_NATIVE) == 0;
                if (!renamed && IsConnectionError(false)) {
                    Drop(temp);
                    return Fail("Renaming the upload over " + remote + " failed.");
                }
            }
            placed = renamed != 0;
        }
        if (placed)
            return 1;
        // The temporary file is removed whenever it was not placed. If even that fails from a lost
        // connection, the name is kept for later.
        if (libssh2_sftp_unlink_ex(m_sftp, temp.c_str(), tempLength) != 0 && IsConnectionError(false))
            return Drop(temp);
        // A failed write is not repeated; m_error already holds WriteFrom's text. Only a complete
        // write that could not be placed reaches the direct write.
        if (written != Written::kDone)
            return 0;
    }

    // The server will not have the new text put in place: it is written over the file itself.
    handle = libssh2_sftp_open_ex(m_sftp, remote.c_str(), remoteLength,
                                  LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_TRUNC, 0644,
                                  LIBSSH2_SFTP_OPENFILE);
    if (!handle) {
        if (IsConnectionError(false))
            Drop("");
        return Fail("Cannot open " + remote + " on the server for writing.");
    }
    Written written = WriteFrom(fd, handle, localPath, remote);
    if (libssh2_sftp_close_handle(handle) != 0 && written == Written::kDone) {
        m_error = "Writing " + remote + " on the server failed.";
        written = IsConnectionError(true) ? Written::kBroken : Written::kStopped;
    }
    if (written == Written::kBroken)
        return Drop("");
    if (written != Written::kDone)
        return 0;
    // Tells callers that the file was written in place rather than swapped in whole.
    m_uploadDirect = true;
    return 1;
}

int CFtpSSH::List(const char* remoteFolder, FtpFileTimeMap& files) {
    base::CScopedLock lock(this);
    StartOperation();
    return Reported(ListFolder(remoteFolder, files));
}

// Adds each entry that parses to files, keyed by the lower-cased name with its modification time.
// files is not cleared first, and names that differ only in case keep the last time read.
int CFtpSSH::ListFolder(const char* remoteFolder, FtpFileTimeMap& files) {
    if (!m_sftp || !remoteFolder)
        return Fail("Not logged in.");
    remote::CScopedNoSigPipe noSigPipe;
    LIBSSH2_SFTP_HANDLE* handle = libssh2_sftp_open_ex(
        m_sftp, remoteFolder, static_cast<unsigned>(std::strlen(remoteFolder)), 0, 0, LIBSSH2_SFTP_OPENDIR);
    if (!handle) {
        if (IsConnectionError(false)) {
            BreakConnection();
            EndSession("Normal Shutdown");
        }
        return Fail("Cannot list " + std::string(remoteFolder) + " on the server.");
    }
    // One context for the whole listing, so every line is timed against the same base and year.
    FtpTimeContext context;
    FtpListEntry entry;
    char name[kNameBuffer], longName[kNameBuffer];
    bool ok = true;
    for (;;) {
        LIBSSH2_SFTP_ATTRIBUTES attributes{};
        int got =
            libssh2_sftp_readdir_ex(handle, name, sizeof(name), longName, sizeof(longName), &attributes);
        if (got == 0)
            break;
        if (got == LIBSSH2_ERROR_BUFFER_TOO_SMALL)
            continue;  // a name too long to keep: left out
        if (got < 0) {
            ok = false;
            break;
        }
        // The server's ls-style long line is parsed, not the attributes. Entries whose long line
        // is empty, or that the parser rejects, are skipped.
        if (longName[0] && ParseFtpListLine(entry, context, longName))
            files[base::ToLowerCopy(entry.name)] = entry.time;
    }
    if (!ok) {
        // A read error mid-listing counts as a transfer error, so any SFTP failure here ends the
        // session.
        bool drop = IsConnectionError(true);
        if (drop)
            BreakConnection();
        libssh2_sftp_close_handle(handle);
        if (drop)
            EndSession("Normal Shutdown");
        return Fail("Listing " + std::string(remoteFolder) + " on the server failed.");
    }
    libssh2_sftp_close_handle(handle);
    m_error.clear();
    return 1;
}
