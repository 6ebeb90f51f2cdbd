// The FTP control connection (RFC 959) with its passive data connections, optionally protected
// by TLS (RFC 4217: implicit, or "AUTH TLS" with "PBSZ 0"/"PROT P"). A command answered with
// another reply class than expected, a broken connection or a transfer that fails closes the
// control connection and calls the failure hook; nothing is retried here. Every call that
// fails leaves its reason (the server's reply line, the socket's or TLS's words), never a
// command's argument.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/base/MonotonicClock.h"
#include "core/comm/TcpConnection.h"

#include "core/comm/TlsLayer.h"

namespace remote {

struct FtpReply {
    int code = 0;
    std::string text;  // every line of the reply, each ending with '\n'
};

class CFtpConnection {
public:
    // Receives data; false stops the transfer (it then fails).
    typedef std::function<bool(const char* data, size_t size)> Sink;
    // Fills buffer; bytes read, 0 at the end, -1 on a read error (the transfer then fails).
    typedef std::function<long(char* buffer, size_t size)> Source;

    // Replies, data and listings are bounded in size.
    static constexpr size_t kMaxReplyLine = 8192;
    static constexpr size_t kMaxReply = 65536;
    static constexpr size_t kMaxListing = 16 * 1024 * 1024;

    CFtpConnection();
    ~CFtpConnection();
    CFtpConnection(const CFtpConnection&) = delete;
    CFtpConnection& operator=(const CFtpConnection&) = delete;

    // controlMs bounds the greeting and each command with its reply, dataMs the connect and each
    // wait of a data connection.
    void SetTimeouts(int controlMs, int dataMs) {
        m_controlMs = controlMs;
        m_dataMs = dataMs;
    }
    // A transfer that moves fewer than bytesPerSecond on average over any windowMs fails.
    void SetMinimumRate(int bytesPerSecond, int windowMs) {
        m_minRate = bytesPerSecond;
        m_rateWindowMs = windowMs;
    }
    void SetFailureHook(std::function<void()> hook) { m_failureHook = std::move(hook); }
    // TLS context: the system's trusted roots plus caFile when not empty; check (when set)
    // judges a certificate that they do not vouch for.
    bool SetupTls(const std::string& caFile, comm::CTlsClientContext::UntrustedCheck check = nullptr);
    // Why the last call that failed (or a transfer command refused) did so.
    const std::string& GetLastFailureReason() const { return m_failure; }

    // Connects (with the TLS handshake first when implicitTls) and reads the 2xx greeting.
    bool Open(const std::string& host, int port, bool implicitTls);
    bool IsOpen() const { return m_control.IsOpen(); }
    bool IsTls() const { return m_control.IsTls(); }
    // "USER" must get 3xx, "PASS" 2xx. refused (when given) tells a login that the server
    // refused the account (530 to "USER", 5xx to "PASS") from one that failed otherwise.
    bool Login(const std::string& user, const std::string& password, bool* refused = nullptr);
    // "AUTH TLS" (2xx) and the handshake with the certificate check.
    bool AuthTls();
    // Data connections use TLS from now on (after "PROT P" was accepted).
    void SetProtectedData(bool on) { m_protectedData = on; }

    // Sends command and reads the reply, whose first digit must be expectedClass.
    bool Command(const std::string& command, char expectedClass, FtpReply* reply = nullptr);
    // Sends command and reads the reply, whatever its class; false when the connection broke.
    bool Exchange(const std::string& command, FtpReply& reply);
    // "SIZE path": the size from the 213 reply.
    bool Size(const std::string& path, int64_t& size);
    // "RETR path" over a passive data connection into sink; the type is set by the caller. More
    // than limit bytes fail the transfer at once.
    bool Retrieve(const std::string& path, const Sink& sink, int64_t limit);
    // "STOR path" over a passive data connection from source. When refused is given, a 4xx or
    // 5xx answer to the command fails the transfer without closing the connection and sets it.
    bool Store(const std::string& path, const Source& source, bool* refused = nullptr);
    // "TYPE A" and "LIST path"; the listing's CR LF line ends become LF. refused as for Store.
    bool List(const std::string& path, std::string& text, bool* refused = nullptr);

    // Sends "QUIT" (its reply awaited briefly) and closes; the failure hook is not called.
    void Quit();
    // Closes without sending anything.
    void Close();

    // Whether text can travel in one command: no CR, LF or NUL.
    static bool IsSafeArgument(const std::string& text);

private:
    bool ReadReply(FtpReply& reply, const base::CDeadline& deadline);
    bool ReadLine(std::string& line, const base::CDeadline& deadline);
    bool Send(const std::string& command, const base::CDeadline& deadline);
    // Keeps reason and returns false.
    bool Refuse(std::string reason);
    // Keeps reason, closes and calls the failure hook; false.
    bool Fail(std::string reason);
    bool OpenData(comm::CTcpConnection& data);
    // Sends the transfer command and waits for its 1xx reply, then starts TLS on data when asked.
    bool StartTransfer(const std::string& command, comm::CTcpConnection& data, bool* refused);
    // Closes data and reads the transfer's final 2xx reply; reason says why a transfer that
    // did not finish (ok false) broke off.
    bool FinishTransfer(comm::CTcpConnection& data, bool ok, const std::string& reason);
    bool Transfer(const std::string& command, const Sink* sink, const Source* source, size_t limit,
                  bool* refused = nullptr);

    comm::CTcpConnection m_control;
    std::string m_host;
    std::string m_in;
    std::shared_ptr<comm::CTlsClientContext> m_tls;
    std::string m_failure;
    bool m_protectedData = false;
    int m_controlMs = 3000;
    int m_dataMs = 30000;
    int m_minRate = 1024;
    int m_rateWindowMs = 30000;
    std::function<void()> m_failureHook;
};

}  // namespace remote
