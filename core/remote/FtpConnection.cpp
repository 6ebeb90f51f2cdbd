#include "core/remote/FtpConnection.h"

#include <arpa/inet.h>
#include <openssl/ssl.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

namespace remote {

namespace {

constexpr size_t kDataBlock = 16384;

// The port of a "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)" reply; the address is not used.
bool ParsePasv(const std::string& text, int& port) {
    for (size_t i = 4; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            continue;
        unsigned v[6];
        if (std::sscanf(text.c_str() + i, "%u,%u,%u,%u,%u,%u", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) ==
            6) {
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
    size_t at = text.find("|||");
    if (at == std::string::npos)
        return false;
    unsigned value = 0;
    if (std::sscanf(text.c_str() + at + 3, "%u|", &value) != 1 || value == 0 || value > 65535)
        return false;
    port = static_cast<int>(value);
    return true;
}

}  // namespace

CFtpConnection::CFtpConnection() = default;

CFtpConnection::~CFtpConnection() {
    Close();
    if (m_tls)
        SSL_CTX_free(m_tls);
}

bool CFtpConnection::IsSafeArgument(const std::string& text) {
    return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

bool CFtpConnection::SetupTls(const std::string& caFile) {
    if (m_tls) {
        SSL_CTX_free(m_tls);
        m_tls = nullptr;
    }
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (!context)
        return false;
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_CLIENT);
    if (SSL_CTX_set_default_verify_paths(context) != 1 ||
        (!caFile.empty() && SSL_CTX_load_verify_locations(context, caFile.c_str(), nullptr) != 1)) {
        SSL_CTX_free(context);
        return false;
    }
    m_tls = context;
    return true;
}

bool CFtpConnection::Open(const std::string& host, int port, bool implicitTls) {
    Close();
    m_host = host;
    if (implicitTls && !m_tls)
        return false;
    if (!m_control.Connect(host, port, m_dataMs))
        return false;
    if (implicitTls && !m_control.StartTls(m_tls, host, nullptr, m_dataMs)) {
        Close();
        return false;
    }
    // Preliminary replies may come first; the whole greeting has one deadline.
    const long long deadline = FtpNowMs() + m_controlMs;
    FtpReply greeting;
    do {
        if (!ReadReply(greeting, deadline)) {
            Close();
            return false;
        }
    } while (greeting.code / 100 == 1);
    if (greeting.code / 100 != 2) {
        Close();
        return false;
    }
    return true;
}

bool CFtpConnection::Login(const std::string& user, const std::string& password) {
    if (!IsSafeArgument(user) || !IsSafeArgument(password))
        return false;
    return Command("USER " + user, '3') && Command("PASS " + password, '2');
}

bool CFtpConnection::AuthTls() {
    if (!m_tls || !Command("AUTH TLS", '2'))
        return false;
    if (!m_in.empty() || !m_control.StartTls(m_tls, m_host, nullptr, m_dataMs))
        return Fail();
    return true;
}

bool CFtpConnection::Send(const std::string& command, long long deadline) {
    std::string line = command + "\r\n";
    long long left = deadline - FtpNowMs();
    return left > 0 && m_control.WriteAll(line.data(), line.size(), static_cast<int>(left));
}

bool CFtpConnection::ReadLine(std::string& line, long long deadline) {
    for (;;) {
        size_t end = m_in.find('\n');
        if (end != std::string::npos) {
            if (end + 1 > kMaxReplyLine)
                return false;
            line.assign(m_in, 0, end + 1);
            m_in.erase(0, end + 1);
            return true;
        }
        if (m_in.size() > kMaxReplyLine)
            return false;
        long long left = deadline - FtpNowMs();
        if (left <= 0)
            return false;
        char buffer[4096];
        long got = m_control.Read(buffer, sizeof(buffer), static_cast<int>(left));
        if (got <= 0)
            return false;
        m_in.append(buffer, static_cast<size_t>(got));
    }
}

bool CFtpConnection::ReadReply(FtpReply& reply, long long deadline) {
    reply = FtpReply();
    std::string line;
    if (!ReadLine(line, deadline))
        return false;
    if (line.size() < 4 || !std::isdigit(static_cast<unsigned char>(line[0])) ||
        !std::isdigit(static_cast<unsigned char>(line[1])) ||
        !std::isdigit(static_cast<unsigned char>(line[2])))
        return false;
    reply.code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    reply.text = line;
    if (line[3] != '-')
        return true;
    std::string code = line.substr(0, 3);
    for (;;) {
        if (!ReadLine(line, deadline))
            return false;
        reply.text += line;
        if (reply.text.size() > kMaxReply)
            return false;
        if (line.size() >= 4 && line.compare(0, 3, code) == 0 && line[3] != '-')
            return true;
    }
}

bool CFtpConnection::Fail() {
    bool wasOpen = IsOpen();
    Close();
    if (wasOpen && m_failureHook)
        m_failureHook();
    return false;
}

bool CFtpConnection::Exchange(const std::string& command, FtpReply& reply) {
    if (!IsSafeArgument(command) || !IsOpen())
        return false;
    const long long deadline = FtpNowMs() + m_controlMs;
    if (!Send(command, deadline) || !ReadReply(reply, deadline))
        return Fail();
    return true;
}

bool CFtpConnection::Command(const std::string& command, char expectedClass, FtpReply* reply) {
    if (!IsSafeArgument(command) || !IsOpen())
        return false;
    FtpReply answer;
    if (!Exchange(command, answer))
        return false;
    if (answer.text[0] != expectedClass)
        return Fail();
    if (reply)
        *reply = answer;
    return true;
}

bool CFtpConnection::Size(const std::string& path, int64_t& size) {
    FtpReply reply;
    if (!Command("SIZE " + path, '2', &reply))
        return false;
    long long value = -1;
    if (std::sscanf(reply.text.c_str(), "%*d %lld", &value) != 1 || value < 0)
        return Fail();
    size = value;
    return true;
}

bool CFtpConnection::OpenData(CFtpSocket& data) {
    sockaddr_storage address = m_control.GetPeer();
    FtpReply reply;
    int port = 0;
    if (address.ss_family == AF_INET6) {
        if (!Command("EPSV", '2', &reply))
            return false;
        if (!ParseEpsv(reply.text, port))
            return Fail();
        reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = htons(static_cast<uint16_t>(port));
    } else {
        if (!Command("PASV", '2', &reply))
            return false;
        if (!ParsePasv(reply.text, port))
            return Fail();
        reinterpret_cast<sockaddr_in*>(&address)->sin_port = htons(static_cast<uint16_t>(port));
    }
    // The data connection goes to the control connection's peer, whatever the reply names.
    if (!data.Connect(address, m_control.GetPeerLength(), m_dataMs))
        return Fail();
    return true;
}

bool CFtpConnection::StartTransfer(const std::string& command, CFtpSocket& data, bool* refused) {
    FtpReply reply;
    if (!Exchange(command, reply))
        return false;
    if (reply.code / 100 != 1) {
        if (refused && (reply.code / 100 == 4 || reply.code / 100 == 5)) {
            data.Close();
            *refused = true;
            return false;
        }
        return Fail();
    }
    if (m_protectedData) {
        SSL_SESSION* session = m_control.IsTls() ? SSL_get_session(m_control.GetSsl()) : nullptr;
        if (!data.StartTls(m_tls, m_host, session, m_dataMs))
            return Fail();
    }
    return true;
}

bool CFtpConnection::FinishTransfer(CFtpSocket& data, bool ok) {
    if (!ok) {
        data.Close();  // a peer that still sends is not waited for
        return Fail();
    }
    data.Shutdown(m_dataMs);
    FtpReply reply;
    // The final reply may wait for the server to finish writing the file.
    if (!ReadReply(reply, FtpNowMs() + m_dataMs) || reply.code / 100 != 2)
        return Fail();
    return true;
}

bool CFtpConnection::Transfer(const std::string& command, const Sink* sink, const Source* source,
                              size_t limit, bool* refused) {
    if (!IsSafeArgument(command) || !IsOpen())
        return false;
    CFtpSocket data;
    if (!OpenData(data) || !StartTransfer(command, data, refused))
        return false;
    std::vector<char> buffer(kDataBlock);
    bool ok = true;
    size_t total = 0;
    // A peer that keeps the transfer alive with a trickle fails once a window falls short.
    long long windowStart = FtpNowMs();
    long long windowBytes = 0;
    while (ok) {
        long got;
        if (sink) {
            got = data.Read(buffer.data(), buffer.size(), m_dataMs);
            if (got == 0)
                break;
            total += static_cast<size_t>(got);
            ok = got > 0 && total <= limit && (*sink)(buffer.data(), static_cast<size_t>(got));
        } else {
            got = (*source)(buffer.data(), buffer.size());
            if (got == 0)
                break;
            ok = got > 0 && data.WriteAll(buffer.data(), static_cast<size_t>(got), m_dataMs);
        }
        windowBytes += got;
        const long long elapsed = FtpNowMs() - windowStart;
        if (ok && elapsed >= m_rateWindowMs) {
            ok = windowBytes * 1000 >= static_cast<long long>(m_minRate) * elapsed;
            windowStart += elapsed;
            windowBytes = 0;
        }
    }
    return FinishTransfer(data, ok);
}

bool CFtpConnection::Retrieve(const std::string& path, const Sink& sink, int64_t limit) {
    return Transfer("RETR " + path, &sink, nullptr, limit < 0 ? 0 : static_cast<size_t>(limit));
}

bool CFtpConnection::Store(const std::string& path, const Source& source, bool* refused) {
    return Transfer("STOR " + path, nullptr, &source, 0, refused);
}

bool CFtpConnection::List(const std::string& path, std::string& text, bool* refused) {
    text.clear();
    if (!IsSafeArgument(path) || !Command("TYPE A", '2'))
        return false;
    std::string raw;
    Sink sink = [&raw](const char* data, size_t size) {
        raw.append(data, size);
        return true;
    };
    if (!Transfer(path.empty() ? "LIST" : "LIST " + path, &sink, nullptr, kMaxListing, refused))
        return false;
    text.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')
            continue;
        text += raw[i];
    }
    return true;
}

void CFtpConnection::Quit() {
    const long long deadline = FtpNowMs() + m_controlMs;
    if (IsOpen() && Send("QUIT", deadline)) {
        FtpReply reply;
        ReadReply(reply, deadline);
    }
    m_control.Shutdown(m_controlMs);
    Close();
}

void CFtpConnection::Close() {
    m_control.Close();
    m_in.clear();
    m_protectedData = false;
}

}  // namespace remote
