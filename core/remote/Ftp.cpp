/*
 * Drives one FTP control connection for the link. OpenConnection builds a fresh CFtpConnection
 * carrying the stored time-outs, minimum rate and a failure hook, Login authenticates on it, and
 * each transfer first checks HasConnection. A failure on the connection runs OnFailure, which
 * clears m_loggedIn. Downloads go to a local temporary file that replaces the target only once the
 * announced size has arrived. Uploads go to a remote temporary name renamed over the target, or
 * are written straight over the target when the server refuses that, and names left behind by
 * broken uploads wait in m_leftTemps for the next cleanup.
 */
#include "core/remote/Ftp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/base/PathHelpers.h"
#include "core/base/StringHelpers.h"
#include "core/remote/FtpConnection.h"
#include "core/remote/FtpListParser.h"

namespace {

// Progress is reported once more than this many bytes have passed since the last report: with
// 600-byte chunks, reports come at 1200 and 2400.
constexpr int64_t kProgressStep = 1024;

// Continues after short writes and retries calls interrupted by a signal; any other error returns
// false with errno left from the failing write.
bool WriteAllTo(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

CFtp::CFtp() = default;

CFtp::~CFtp() {
    Disconnect();
}

// The stored values reach every later connection through OpenConnection; an open connection gets
// them at once.
void CFtp::SetTimeouts(int controlMs, int dataMs) {
    base::CScopedLock lock(this);
    m_controlMs = controlMs;
    m_dataMs = dataMs;
    if (m_connection)
        m_connection->SetTimeouts(controlMs, dataMs);
}

void CFtp::SetMinimumRate(int bytesPerSecond, int windowMs) {
    base::CScopedLock lock(this);
    m_minRate = bytesPerSecond;
    m_rateWindowMs = windowMs;
    if (m_connection)
        m_connection->SetMinimumRate(bytesPerSecond, windowMs);
}

bool CFtp::HasConnection() const {
    return m_connection && m_connection->IsOpen();
}

// "ftp" for this link's type 1, "ftps" for a derived link whose GetType returns another value.
const char* CFtp::LogSource() {
    return GetType() == 1 ? "ftp" : "ftps";
}

// The reason used is the given one, else the connection's last failure, else empty when there is
// no connection; the constant 0 lets callers return the result directly.
int CFtp::Failed(const std::string& what, const std::string& reason) {
    ReportFailure(what, !reason.empty() ? reason : m_connection ? m_connection->GetLastFailureReason() : "");
    return 0;
}

std::string CFtp::Server() const {
    return m_host + ":" + std::to_string(m_port);
}

int CFtp::NotConnected(const std::string& what) {
    return Failed(what, m_connection ? "the connection is closed: " + m_connection->GetLastFailureReason()
                                     : "not connected");
}

// The context comes from GetCallbackContext and is cast back to CFtp, so an override of it must
// still point to a CFtp.
void CFtp::OnFailure(void* context) {
    // A failed command is never repeated: the connection has closed and the next use reconnects.
    static_cast<CFtp*>(context)->m_loggedIn = 0;
}

int CFtp::OpenConnection(const char* host, int port, bool tls, bool implicitTls, const std::string& caFile,
                         comm::CTlsClientContext::UntrustedCheck check) {
    base::CScopedLock lock(this);
    m_loggedIn = 0;
    m_loginRefused = false;
    // The old connection is dropped first; m_connection then holds the new one even when opening
    // it fails, and HasConnection reports false through IsOpen.
    m_connection.reset();
    auto connection = std::make_unique<remote::CFtpConnection>();
    connection->SetTimeouts(m_controlMs, m_dataMs);
    connection->SetMinimumRate(m_minRate, m_rateWindowMs);
    void* context = GetCallbackContext();
    connection->SetFailureHook([context] { OnFailure(context); });
    m_connection = std::move(connection);
    // A port of 0 or less becomes 21, and a change of host or port forgets the left temporary
    // names.
    SetServer(host, port, 21);
    // A failed TLS setup skips Open; either failure is logged with the server's host:port.
    if ((tls && !m_connection->SetupTls(caFile, std::move(check))) ||
        !m_connection->Open(m_host, m_port, implicitTls))
        return Failed("connecting to " + Server());
    return 1;
}

int CFtp::Connect(const char* host, int port) {
    return OpenConnection(host, port, false, false, "");
}

int CFtp::Login(const char* user, const char* password) {
    base::CScopedLock lock(this);
    if (!HasConnection())
        return NotConnected("logging in to " + Server());
    // Cleared at every attempt so m_loginRefused only tells about the latest login.
    m_loginRefused = false;
    m_user = user ? user : "";
    m_password = password ? password : "";
    // BeforeLogin and AfterLogin log their own failures, so their 0 is returned without a second
    // report.
    if (!BeforeLogin())
        return 0;
    bool refused = false;
    if (!m_connection->Login(m_user, m_password, &refused)) {
        m_loginRefused = refused;
        return Failed("logging in to " + Server());
    }
    if (!AfterLogin())
        return 0;
    m_loggedIn = 1;
    return 1;
}

int CFtp::Reconnect(const char* user, const char* password) {
    base::CScopedLock lock(this);
    // Null arguments keep the stored user and password, so Reconnect(nullptr, nullptr) logs in
    // again with the last credentials.
    KeepCredentials(user, password);
    if (HasConnection()) {
        m_loggedIn = 0;
        // The hook is removed before QUIT so closing the old session does not run OnFailure.
        m_connection->SetFailureHook(nullptr);
        m_connection->Quit();
    }
    // Copies are taken because Connect and Login reassign m_host, m_user and m_password from their
    // arguments.
    std::string storedUser = m_user, storedPassword = m_password, host = m_host;
    if (!Connect(host.c_str(), m_port))
        return 0;
    return Login(storedUser.c_str(), storedPassword.c_str());
}

// Returns 1 also when there was no connection.
int CFtp::Disconnect() {
    base::CScopedLock lock(this);
    if (m_connection) {
        m_connection->SetFailureHook(nullptr);
        m_loggedIn = 0;
        m_connection->Quit();
        m_connection.reset();
    }
    return 1;
}

int CFtp::Download(const char* localPath, const char* remotePath) {
    base::CScopedLock lock(this);
    // Null paths return 0 without logging a failure.
    if (!localPath || !remotePath)
        return 0;
    std::string remote = remotePath, local = localPath;
    const std::string what = "downloading " + remote + " from " + Server();
    if (!HasConnection())
        return NotConnected(what);
    if (!remote::CFtpConnection::IsSafeArgument(remote))
        return Failed(what, "the remote path holds a line break");
    m_total = 0;
    int64_t size = 0;
    // Binary mode is set before SIZE so the size and the received byte count are compared in the
    // same mode.
    if (!m_connection->Command("TYPE I", '2') || !m_connection->Size(remote, size))
        return Failed(what);
    m_total = size;

    std::string folder = base::FindWritableTempFolder("");
    std::string temp;
    // Without a writable temporary folder fd stays -1 and the same failure as a failed create is
    // logged.
    int fd = folder.empty() ? -1 : base::CreateTempFile(folder, temp);
    if (fd < 0)
        return Failed(what, "cannot create a temporary file");
    int64_t done = 0, reported = 0;
    bool written = true;
    std::string localReason;
    // A failed write records the errno text and hands false back to the connection; every accepted
    // chunk adds to done.
    remote::CFtpConnection::Sink sink = [&](const char* data, size_t count) {
        if (!WriteAllTo(fd, data, count)) {
            localReason = std::string("writing the temporary file: ") + std::strerror(errno);
            return written = false;
        }
        done += static_cast<int64_t>(count);
        if (done - reported > kProgressStep) {
            reported = done;
            ReportProgress(done, m_total);
        }
        return true;
    };
    const bool retrieved = m_connection->Retrieve(remote, sink, m_total);
    const std::string transferReason = retrieved ? "" : m_connection->GetLastFailureReason();
    // close comes first so the descriptor is closed on every path; success needs the whole
    // announced size, e.g. SIZE 800 and 800 bytes written.
    bool ok = ::close(fd) == 0 && retrieved && written && done == m_total;
    // Transfer and writes went through but ok is false: with done equal to m_total the close
    // failed, otherwise the file was short, as in "the file ended after 500 of 800 bytes".
    if (retrieved && written && !ok)
        localReason = done == m_total ? "writing the temporary file failed"
                                      : "the file ended after " + std::to_string(done) + " of " +
                                            std::to_string(m_total) + " bytes";
    if (ok && !base::ReplaceFileWithBackup(local, temp)) {
        ok = false;
        localReason = "cannot replace " + local;
    }
    ::unlink(temp.c_str());
    // A local reason takes precedence over the transfer's.
    if (!ok)
        return Failed(what, !localReason.empty() ? localReason : transferReason);
    // A final report at the full size, since the last step may have stayed under kProgressStep.
    ReportProgress(m_total, m_total);
    return 1;
}

int CFtp::Upload(const char* localPath, const char* remotePath) {
    base::CScopedLock lock(this);
    if (!localPath || !remotePath)
        return 0;
    std::string remote = remotePath;
    const std::string what = "uploading " + remote + " to " + Server();
    if (!HasConnection())
        return NotConnected(what);
    if (!remote::CFtpConnection::IsSafeArgument(remote))
        return Failed(what, "the remote path holds a line break");
    int fd = ::open(localPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Failed(what, std::string("cannot read ") + localPath + ": " + std::strerror(errno));
    struct stat info {};
    // Only a regular file is sent, so m_total is a real byte count.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return Failed(what, std::string(localPath) + " is not a regular file");
    }
    m_total = info.st_size;
    // Cleared here; PutFile sets it only when the target had to be written in place.
    m_uploadDirect = false;
    bool ok = PutFile(fd, remote);
    ::close(fd);
    if (!ok) {
        // The reason is read before cleanup, because RemoveLeftTempsAfterFailure may reconnect or
        // disconnect and so replace or drop m_connection.
        const std::string reason = m_connection ? m_connection->GetLastFailureReason() : "";
        RemoveLeftTempsAfterFailure();
        return Failed(what, reason);
    }
    ReportProgress(m_total, m_total);
    return 1;
}

bool CFtp::StoreFrom(int fd, const std::string& remote, bool* refused) {
    // Rewound because PutFile may store the same fd twice, under the temporary name and then under
    // the target.
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return false;
    int64_t done = 0, reported = 0;
    // Returns the bytes read, 0 at end of file and a negative count on a read error.
    remote::CFtpConnection::Source source = [&](char* buffer, size_t count) -> long {
        for (;;) {
            ssize_t got = ::read(fd, buffer, count);
            if (got < 0 && errno == EINTR)
                continue;
            if (got > 0) {
                done += got;
                if (done - reported > kProgressStep) {
                    reported = done;
                    ReportProgress(done, m_total);
                }
            }
            return static_cast<long>(got);
        }
    };
    return m_connection->Command("TYPE I", '2') && m_connection->Store(remote, source, refused);
}

bool CFtp::RemoteMode(const std::string& remote, int& mode) {
    mode = -1;
    std::string text;
    bool refused = false;
    if (!m_connection->List(remote, text, &refused))
        return refused;  // a server that will not list the file: its mode is not known
    const size_t slash = remote.rfind('/');
    // Entries are matched by the last path component only, as a listing shows bare names.
    const std::string name = slash == std::string::npos ? remote : remote.substr(slash + 1);
    std::vector<std::string> lines;
    base::Split(text, "\n", 0, lines);
    FtpTimeContext context;
    FtpListEntry entry;
    for (const std::string& line : lines) {
        if (!ParseFtpListLine(entry, context, line) || entry.name != name)
            continue;
        const std::string& bits = entry.permissions;
        // Only a regular file ('-') with a full ten-character string gives a mode; anything else
        // keeps -1.
        if (bits.size() < 10 || bits[0] != '-')
            return true;
        int value = 0;
        for (int i = 0; i < 9; ++i) {
            const char c = bits[1 + i];
            // Execute positions count 'x', 's' and 't' as set, other positions any character but
            // '-': "-rwxr-x---" gives bits 111 101 000, octal 750, value 488.
            const bool on = i % 3 == 2 ? (c == 'x' || c == 's' || c == 't') : c != '-';
            value = value * 2 + (on ? 1 : 0);
        }
        mode = value;
        return true;
    }
    // No matching entry leaves mode at -1 yet still reports a working connection.
    return true;
}

CFtp::Placement CFtp::PlaceOver(const std::string& temp, const std::string& remote, int mode) {
    remote::FtpReply reply;
    if (mode >= 0) {
        // The new file gets the server's default mode: the old file's is kept.
        char octal[16];
        // Three octal digits: 488 becomes "750".
        std::snprintf(octal, sizeof(octal), "%03o", static_cast<unsigned>(mode));
        if (!m_connection->Exchange("SITE CHMOD " + std::string(octal) + " " + temp, reply))
            return Placement::kBroken;
        // When CHMOD is not accepted, a listing of temp decides: already the same mode goes on to
        // the rename, another mode refuses, a broken listing is broken.
        if (reply.code / 100 != 2) {
            int tempMode = -1;
            if (!RemoteMode(temp, tempMode))
                return Placement::kBroken;
            if (tempMode != mode)
                return Placement::kRefused;
        }
    }
    if (!m_connection->Exchange("RNFR " + temp, reply))
        return Placement::kBroken;
    // RNFR is accepted with a 3xx reply, after which RNTO completes the rename.
    if (reply.code / 100 != 3)
        return Placement::kRefused;
    if (!m_connection->Exchange("RNTO " + remote, reply))
        return Placement::kBroken;
    return reply.code / 100 == 2 ? Placement::kPlaced : Placement::kRefused;
}

void CFtp::RemoveLeftTemps() {
    // Works from the back and stops at the first broken exchange, keeping the names not yet tried;
    // any reply counts as done.
    while (!m_leftTemps.empty() && HasConnection()) {
        remote::FtpReply reply;
        if (!m_connection->Exchange("DELE " + m_leftTemps.back(), reply))
            return;
        m_leftTemps.pop_back();  // removed, or not there (any more)
    }
}

void CFtp::RemoveLeftTempsAfterFailure() {
    if (m_leftTemps.empty())
        return;
    if (HasConnection()) {
        RemoveLeftTemps();
        return;
    }
    // The failure closed the connection. A short one of its own removes the names, where the
    // server lets it, and closes again: the link stays logged out, as after any failure.
    if (Reconnect(nullptr, nullptr))
        RemoveLeftTemps();
    Disconnect();
}

bool CFtp::PutFile(int fd, const std::string& remote) {
    // Leftovers from earlier uploads go first, while the connection is known to be open.
    RemoveLeftTemps();
    int mode = -1;
    // A false RemoteMode means the connection broke, not that the target is missing.
    if (!HasConnection() || !RemoteMode(remote, mode))
        return false;
    const std::string temp = MakeUploadTempName(remote);
    bool refused = false;
    if (StoreFrom(fd, temp, &refused)) {
        switch (PlaceOver(temp, remote, mode)) {
            case Placement::kPlaced:
                return true;
            // A broken connection may leave the complete file under temp, so its name is kept for
            // later removal.
            case Placement::kBroken:
                RememberLeftTemp(temp);
                return false;
            case Placement::kRefused:
                break;
        }
        // The DELE reply code is not checked; only a broken exchange keeps the name.
        remote::FtpReply reply;
        if (!m_connection->Exchange("DELE " + temp, reply)) {
            RememberLeftTemp(temp);
            return false;
        }
    } else if (!refused) {
        // Cut short: what the server holds under the temporary name goes at the next upload.
        RememberLeftTemp(temp);
        return false;
    }
    // The server will not have the new text put in place: it is written over the file itself.
    if (!StoreFrom(fd, remote, nullptr))
        return false;
    m_uploadDirect = true;
    return true;
}

int CFtp::List(const char* remoteFolder, FtpFileTimeMap& files) {
    base::CScopedLock lock(this);
    if (!remoteFolder)
        return 0;
    const std::string what = std::string("listing ") + remoteFolder + " on " + Server();
    if (!HasConnection())
        return NotConnected(what);
    std::string text;
    if (!m_connection->List(remoteFolder, text))
        return Failed(what);
    std::vector<std::string> lines;
    base::Split(text, "\n", 0, lines);
    FtpTimeContext context;
    FtpListEntry entry;
    // Unparsable lines are skipped; keys are lower-cased, so names differing only in case collide
    // and the later line wins, and files is added to, not cleared.
    for (const std::string& line : lines) {
        if (!ParseFtpListLine(entry, context, line))
            continue;
        files[base::ToLowerCopy(entry.name)] = entry.time;
    }
    return 1;
}
