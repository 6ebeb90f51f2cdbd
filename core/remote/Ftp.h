// The FTP link of a remote site: plain FTP over our control connection, passive binary
// transfers, listings read by the listing parser. The TLS variants derive from it.
#pragma once

#include <memory>
#include <string>

#include "core/comm/TlsLayer.h"
#include "core/remote/FtpBase.h"

namespace remote {
class CFtpConnection;
}

class CFtp : public IFtpBase {
public:
    CFtp();
    ~CFtp() override;

    int Connect(const char* host, int port) override;
    int Login(const char* user, const char* password) override;
    int Reconnect(const char* user, const char* password) override;
    int Disconnect() override;
    int GetType() override { return 1; }
    // Downloads into a temporary file that replaces the local file only once the whole remote
    // file has arrived; a failed transfer leaves the local file as it was.
    int Download(const char* localPath, const char* remotePath) override;
    int Upload(const char* localPath, const char* remotePath) override;
    int List(const char* remoteFolder, FtpFileTimeMap& files) override;
    // The context handed to the control connection's callbacks: the link itself.
    virtual void* GetCallbackContext() { return this; }

    // Each control reply is awaited at most controlMs, each wait of a data connection dataMs.
    void SetTimeouts(int controlMs, int dataMs);
    // A transfer that moves fewer than bytesPerSecond on average over any windowMs fails.
    void SetMinimumRate(int bytesPerSecond, int windowMs);

protected:
    // Connects with a new control connection; tls prepares it for TLS (implicit: from the first
    // byte), with check judging a certificate that the trusted roots do not vouch for. The port
    // is 21 when 0 or less.
    int OpenConnection(const char* host, int port, bool tls, bool implicitTls, const std::string& caFile,
                       comm::CTlsClientContext::UntrustedCheck check = nullptr);
    bool HasConnection() const;
    // Steps of Login around "USER"/"PASS": before them on the control connection, after them for
    // the data connections. Each returns 0 once it has reported its failure, else 1.
    virtual int BeforeLogin() { return 1; }
    virtual int AfterLogin() { return 1; }
    // Logs what failed with reason (the connection's last failure when empty); returns 0.
    int Failed(const std::string& what, const std::string& reason = "");
    // "host:port" of the server, for the log.
    std::string Server() const;
    // Failed, for an operation that found no open connection.
    int NotConnected(const std::string& what);

    std::unique_ptr<remote::CFtpConnection> m_connection;
    int64_t m_total = 0;

private:
    enum class Placement { kPlaced, kRefused, kBroken };

    const char* LogSource() override;

    static void OnFailure(void* context);
    // Uploads the open file fd to remote through a temporary name beside it.
    bool PutFile(int fd, const std::string& remote);
    // Stores the whole of fd under remote; refused as for CFtpConnection::Store.
    bool StoreFrom(int fd, const std::string& remote, bool* refused);
    // The permission bits that a listing shows for the file remote, -1 when it shows none;
    // false when the connection broke.
    bool RemoteMode(const std::string& remote, int& mode);
    // Gives temp the mode (unless -1) and renames it over remote.
    Placement PlaceOver(const std::string& temp, const std::string& remote, int mode);
    void RemoveLeftTemps();
    // After a failed upload: removes what it left under temporary names now, reconnecting for
    // it when the failure closed the connection; what stays is tried again at the next upload.
    void RemoveLeftTempsAfterFailure();

    int m_controlMs = 3000;
    int m_dataMs = 30000;
    int m_minRate = 1024;
    int m_rateWindowMs = 30000;
};
