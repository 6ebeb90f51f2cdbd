/*
 * Implements the FTP control link and its passive transfers. Each command goes through Exchange,
 * which pairs Send with ReadReply under one deadline; ReadReply builds single- or multi-line
 * replies out of m_in, the buffer of control bytes that ReadLine fills and consumes one line at a
 * time. Transfer runs OpenData, then StartTransfer, then moves fixed-size blocks between the data
 * connection and a sink or source while checking a minimum rate, and ends in FinishTransfer, which
 * reads the closing reply. Refuse only records a reason, while Fail also closes the link and calls
 * the hook; Close empties m_in and turns data protection off, so every Open starts clean.
 */
#include "core/remote/FtpConnection.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/comm/TlsLayer.h"

namespace remote {

namespace {

// Each Read or Source call fills at most one block, so the rate window is checked once per block.
constexpr size_t kDataBlock = 16384;

// The port of a "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)" reply; the address is not used.
bool ParsePasv(const std::string& text, int& port) {
    // Starts past the three-digit code and its separator, then tries six comma-separated numbers
    // at each digit until one matches; "(h1,h2,h3,h4,19,137)" gives 19 * 256 + 137 = 5001.
    for (size_t i = 4; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            continue;
        unsigned v[6];
        if (std::sscanf(text.c_str() + i, "%u,%u,%u,%u,%u,%u", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) ==
            6) {
            // Each port byte must fit in 0..255, and port 0 is refused.
            if (v[4] > 255 || v[5] > 255)
                return false;
            port = static_cast<int>(v[4] * 256 + v[5]);
            return port > 0;
        }
    }
    return false;
}

// The port of a "229 Entering Extended Passive Mode (|||port|)" reply.
bool ParseEpsv(const std::string& text, int& port) {
    // "(|||5001|)" yields 5001; a value of 0 or above 65535 is refused.
    size_t at = text.find("|||");
    if (at == std::string::npos)
        return false;
    unsigned value = 0;
    if (std::sscanf(text.c_str() + at + 3, "%u|", &value) != 1 || value == 0 || value > 65535)
        return false;
    port = static_cast<int>(value);
    return true;
}

// The first line of a reply, without its line end: what the log shows of it.
std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find_first_of("\r\n"));
}

}  // namespace

CFtpConnection::CFtpConnection() = default;

CFtpConnection::~CFtpConnection() {
    Close();
}

bool CFtpConnection::IsSafeArgument(const std::string& text) {
    // The explicit length 3 makes the NUL one of the searched characters; a plain literal would
    // end at it.
    return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

bool CFtpConnection::SetupTls(const std::string& caFile, comm::CTlsClientContext::UntrustedCheck check) {
    // A failed Create leaves m_tls null, so a later implicit-TLS Open or AuthTls is refused.
    m_tls = comm::CTlsClientContext::Create(caFile, m_failure);
    if (m_tls)
        m_tls->SetUntrustedCheck(std::move(check));
    return m_tls != nullptr;
}

// Unlike Fail, Refuse leaves the connection and the hook alone.
bool CFtpConnection::Refuse(std::string reason) {
    m_failure = std::move(reason);
    return false;
}

bool CFtpConnection::Open(const std::string& host, int port, bool implicitTls) {
    // Closing first empties m_in and resets data protection when the object is reused.
    Close();
    m_host = host;
    // Checked before connecting, so no socket is opened for nothing.
    if (implicitTls && !m_tls)
        return Refuse("TLS is not set up");
    if (!m_control.Connect(host, port, m_dataMs))
        return Refuse(m_control.GetLastError());
    // With implicit TLS the handshake comes before any FTP byte; no earlier session is offered for
    // resumption.
    if (implicitTls && !m_control.StartTls(m_tls, host, nullptr, base::CDeadline(m_dataMs))) {
        Refuse(m_control.GetLastError());
        Close();
        return false;
    }
    // Preliminary replies may come first; the whole greeting has one deadline.
    const base::CDeadline deadline(m_controlMs);
    FtpReply greeting;
    // 1xx replies are skipped until a final one; because they share one deadline, a server that
    // keeps sending 1xx cannot stretch the greeting past m_controlMs.
    do {
        if (!ReadReply(greeting, deadline)) {
            m_failure = "the server sent no greeting: " + m_failure;
            Close();
            return false;
        }
    } while (greeting.code / 100 == 1);
    // Refuse plus Close rather than Fail: no failure in Open calls the failure hook.
    if (greeting.code / 100 != 2) {
        Refuse(FirstLine(greeting.text));
        Close();
        return false;
    }
    return true;
}

bool CFtpConnection::Login(const std::string& user, const std::string& password, bool* refused) {
    // Reset first, so a broken connection or an unsafe argument reports false.
    if (refused)
        *refused = false;
    if (!IsSafeArgument(user) || !IsSafeArgument(password))
        return Refuse("the user name or the password holds a line break");
    FtpReply reply;
    if (!Exchange("USER " + user, reply))
        return false;
    // 530 is "not logged in"; a busy server's 4xx is no verdict on the account.
    if (reply.text[0] != '3') {
        if (refused)
            *refused = reply.code == 530;
        return Fail(FirstLine(reply.text));
    }
    if (!Exchange("PASS " + password, reply))
        return false;
    // A 530 to PASS sets refused; a 3xx such as a request for an account also fails, with refused
    // false.
    if (reply.text[0] != '2') {
        if (refused)
            *refused = reply.code / 100 == 5;
        return Fail(FirstLine(reply.text));
    }
    return true;
}

bool CFtpConnection::AuthTls() {
    if (!m_tls)
        return Refuse("TLS is not set up");
    if (!Command("AUTH TLS", '2'))
        return false;
    // Bytes already buffered after the 2xx reply arrived in plain text and would sit ahead of the
    // TLS stream, so the link is failed instead.
    if (!m_in.empty())
        return Fail("the server sent more after accepting AUTH TLS");
    if (!m_control.StartTls(m_tls, m_host, nullptr, base::CDeadline(m_dataMs)))
        return Fail(m_control.GetLastError());
    return true;
}

bool CFtpConnection::Send(const std::string& command, const base::CDeadline& deadline) {
    std::string line = command + "\r\n";
    // A deadline already used up by earlier steps fails without any I/O.
    if (deadline.HasPassed())
        return Refuse("timed out before a command could be sent");
    // Refuse returns false, so the result is WriteAll's, with the socket's reason kept on failure.
    return m_control.WriteAll(line.data(), line.size(), deadline) || Refuse(m_control.GetLastError());
}

bool CFtpConnection::ReadLine(std::string& line, const base::CDeadline& deadline) {
    for (;;) {
        // m_in can hold several lines from one read; exactly one line, CR and LF included, is
        // taken and the rest stays for the next call.
        size_t end = m_in.find('\n');
        if (end != std::string::npos) {
            if (end + 1 > kMaxReplyLine)
                return Refuse("a reply line is too long");
            line.assign(m_in, 0, end + 1);
            m_in.erase(0, end + 1);
            return true;
        }
        // Stops buffering once more than kMaxReplyLine bytes have piled up without a line end.
        if (m_in.size() > kMaxReplyLine)
            return Refuse("a reply line is too long");
        if (deadline.HasPassed())
            return Refuse("timed out waiting for the reply");
        char buffer[4096];
        long got = m_control.Read(buffer, sizeof(buffer), deadline);
        if (got < 0)
            return Refuse(m_control.GetLastError());
        if (got == 0)
            return Refuse("the server closed the connection");
        m_in.append(buffer, static_cast<size_t>(got));
    }
}

bool CFtpConnection::ReadReply(FtpReply& reply, const base::CDeadline& deadline) {
    reply = FtpReply();
    std::string line;
    if (!ReadLine(line, deadline))
        return false;
    // At least four characters, so line[3] exists, for example "220 ready\r\n".
    if (line.size() < 4 || !std::isdigit(static_cast<unsigned char>(line[0])) ||
        !std::isdigit(static_cast<unsigned char>(line[1])) ||
        !std::isdigit(static_cast<unsigned char>(line[2])))
        return Refuse("not a reply: " + FirstLine(line));
    reply.code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    reply.text = line;
    if (line[3] != '-')
        return true;
    // A multi-line reply ends at a line that starts with the same code followed by anything but
    // '-'; "211-Features\r\n SIZE\r\n211 End\r\n" yields code 211 with all three lines in text.
    std::string code = line.substr(0, 3);
    for (;;) {
        if (!ReadLine(line, deadline))
            return false;
        reply.text += line;
        if (reply.text.size() > kMaxReply)
            return Refuse("a reply is too long");
        if (line.size() >= 4 && line.compare(0, 3, code) == 0 && line[3] != '-')
            return true;
    }
}

bool CFtpConnection::Fail(std::string reason) {
    m_failure = std::move(reason);
    // Taken before Close, so the hook runs only when this failure drops an open connection, not
    // again for an already closed one.
    bool wasOpen = IsOpen();
    Close();
    if (wasOpen && m_failureHook)
        m_failureHook();
    return false;
}

bool CFtpConnection::Exchange(const std::string& command, FtpReply& reply) {
    // The whole command line is checked, which covers every argument a caller builds into it.
    if (!IsSafeArgument(command))
        return Refuse("a command argument holds a line break");
    if (!IsOpen())
        return Refuse("not connected");
    const base::CDeadline deadline(m_controlMs);
    // Send or ReadReply has already stored the reason; closing keeps an out-of-step reply stream
    // from being read as the next answer.
    if (!Send(command, deadline) || !ReadReply(reply, deadline))
        return Fail(m_failure);
    return true;
}

bool CFtpConnection::Command(const std::string& command, char expectedClass, FtpReply* reply) {
    FtpReply answer;
    if (!Exchange(command, answer))
        return false;
    if (answer.text[0] != expectedClass)
        return Fail(FirstLine(answer.text));
    if (reply)
        *reply = answer;
    return true;
}

bool CFtpConnection::Size(const std::string& path, int64_t& size) {
    FtpReply reply;
    if (!Command("SIZE " + path, '2', &reply))
        return false;
    long long value = -1;
    // "%*d" skips the code: "213 4096" gives 4096; a negative value is refused.
    if (std::sscanf(reply.text.c_str(), "%*d %lld", &value) != 1 || value < 0)
        return Fail("no size in the reply: " + FirstLine(reply.text));
    size = value;
    return true;
}

bool CFtpConnection::OpenData(comm::CTcpConnection& data) {
    // Only the port of this copy of the peer address is changed. EPSV is used for IPv6 peers
    // because a PASV reply carries a four-byte address.
    sockaddr_storage address = m_control.GetPeer();
    FtpReply reply;
    int port = 0;
    if (address.ss_family == AF_INET6) {
        if (!Command("EPSV", '2', &reply))
            return false;
        if (!ParseEpsv(reply.text, port))
            return Fail("no port in the reply: " + FirstLine(reply.text));
        reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = htons(static_cast<uint16_t>(port));
    } else {
        if (!Command("PASV", '2', &reply))
            return false;
        if (!ParsePasv(reply.text, port))
            return Fail("no port in the reply: " + FirstLine(reply.text));
        reinterpret_cast<sockaddr_in*>(&address)->sin_port = htons(static_cast<uint16_t>(port));
    }
    // The data connection goes to the control connection's peer, whatever the reply names.
    if (!data.Connect(address, m_control.GetPeerLength(), m_dataMs))
        return Fail("data connection: " + data.GetLastError());
    return true;
}

bool CFtpConnection::StartTransfer(const std::string& command, comm::CTcpConnection& data, bool* refused) {
    FtpReply reply;
    if (!Exchange(command, reply))
        return false;
    if (reply.code / 100 != 1) {
        // Only when the caller passes refused does a 4xx or 5xx keep the control link open. The
        // reply has been read, so the stream is still in step: a 550 to STOR sets refused and
        // leaves the link usable.
        if (refused && (reply.code / 100 == 4 || reply.code / 100 == 5)) {
            data.Close();
            *refused = true;
            return Refuse(FirstLine(reply.text));
        }
        return Fail(FirstLine(reply.text));
    }
    // The control connection's TLS session is handed to the data handshake.
    if (m_protectedData &&
        !data.StartTls(m_tls, m_host, m_control.GetTlsSession(), base::CDeadline(m_dataMs)))
        return Fail("data connection: " + data.GetLastError());
    return true;
}

bool CFtpConnection::FinishTransfer(comm::CTcpConnection& data, bool ok, const std::string& reason) {
    if (!ok) {
        data.Close();  // a peer that still sends is not waited for
        return Fail(reason);
    }
    // The server sees the end of an upload only when the data side shuts down, and only then sends
    // its final reply.
    data.Shutdown(base::CDeadline(m_dataMs));
    FtpReply reply;
    // The final reply may wait for the server to finish writing the file.
    if (!ReadReply(reply, base::CDeadline(m_dataMs)))
        return Fail(m_failure);
    if (reply.code / 100 != 2)
        return Fail(FirstLine(reply.text));
    return true;
}

bool CFtpConnection::Transfer(const std::string& command, const Sink* sink, const Source* source,
                              size_t limit, bool* refused) {
    if (!IsSafeArgument(command))
        return Refuse("a command argument holds a line break");
    if (!IsOpen())
        return Refuse("not connected");
    comm::CTcpConnection data;
    // The passive connection is made before RETR, STOR or LIST is sent.
    if (!OpenData(data) || !StartTransfer(command, data, refused))
        return false;
    std::vector<char> buffer(kDataBlock);
    bool ok = true;
    std::string reason;
    size_t total = 0;
    // A peer that keeps the transfer alive with a trickle fails once a window falls short.
    int64_t windowStart = base::MonotonicMs();
    int64_t windowBytes = 0;
    while (ok) {
        long got;
        if (sink) {
            got = data.Read(buffer.data(), buffer.size(), base::CDeadline(m_dataMs));
            if (got == 0)
                break;
            if (got < 0) {
                reason = "data connection: " + data.GetLastError();
            } else if ((total += static_cast<size_t>(got)) > limit) {
                reason = "more data arrived than announced (" + std::to_string(limit) + " bytes)";
            } else if (!(*sink)(buffer.data(), static_cast<size_t>(got))) {
                reason = "the received data could not be kept";
            }
        } else {
            got = (*source)(buffer.data(), buffer.size());
            if (got == 0)
                break;
            if (got < 0)
                reason = "the data to send could not be read";
            else if (!data.WriteAll(buffer.data(), static_cast<size_t>(got), base::CDeadline(m_dataMs)))
                reason = "data connection: " + data.GetLastError();
        }
        ok = reason.empty();
        windowBytes += got;
        const int64_t elapsed = base::MonotonicMs() - windowStart;
        // Checked only when a block has arrived, so a peer that sends nothing is stopped by the
        // data timeout instead. With 1024 bytes per second and a 30000 ms window, a window closing
        // at 31000 ms needs at least 31744 bytes.
        if (ok && elapsed >= m_rateWindowMs) {
            ok = windowBytes * 1000 >= static_cast<int64_t>(m_minRate) * elapsed;
            if (!ok)
                reason = "the transfer fell below " + std::to_string(m_minRate) + " bytes per second";
            // The next window starts now, with its byte count reset.
            windowStart += elapsed;
            windowBytes = 0;
        }
    }
    return FinishTransfer(data, ok, reason);
}

bool CFtpConnection::Retrieve(const std::string& path, const Sink& sink, int64_t limit) {
    return Transfer("RETR " + path, &sink, nullptr, limit < 0 ? 0 : static_cast<size_t>(limit));
}

bool CFtpConnection::Store(const std::string& path, const Source& source, bool* refused) {
    // The limit is checked only on the receiving path, so 0 does not restrict an upload.
    return Transfer("STOR " + path, nullptr, &source, 0, refused);
}

bool CFtpConnection::List(const std::string& path, std::string& text, bool* refused) {
    text.clear();
    if (!IsSafeArgument(path))
        return Refuse("a command argument holds a line break");
    // The type stays ASCII afterwards, so a later Retrieve must set its own type first.
    if (!Command("TYPE A", '2'))
        return false;
    std::string raw;
    Sink sink = [&raw](const char* data, size_t size) {
        raw.append(data, size);
        return true;
    };
    // An empty path sends a bare LIST; the raw listing is bounded by kMaxListing.
    if (!Transfer(path.empty() ? "LIST" : "LIST " + path, &sink, nullptr, kMaxListing, refused))
        return false;
    text.reserve(raw.size());
    // Only a CR directly followed by LF is dropped; a lone CR is kept.
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')
            continue;
        text += raw[i];
    }
    return true;
}

void CFtpConnection::Quit() {
    const base::CDeadline deadline(m_controlMs);
    // The QUIT reply is read under the same deadline, and its result is ignored.
    if (IsOpen() && Send("QUIT", deadline)) {
        FtpReply reply;
        ReadReply(reply, deadline);
    }
    m_control.Shutdown(base::CDeadline(m_controlMs));
    Close();
}

void CFtpConnection::Close() {
    // Emptying m_in keeps stale bytes from being read as the next reply; protection must be set
    // again after the next "PROT P".
    m_control.Close();
    m_in.clear();
    m_protectedData = false;
}

}  // namespace remote
