// The remote-site link of a session: connect, log in, list a remote folder with the modification
// time of each entry, download and upload files. Implemented for FTP, FTPS (implicit and
// explicit TLS) and SFTP. Every public operation holds the link's lock for its whole duration.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/base/Event.h"
#include "core/base/Lockable.h"

// Lower-case entry name -> modification time (seconds since 1970-01-01).
typedef std::map<std::string, int64_t> FtpFileTimeMap;

// Called with the bytes moved so far, the total bytes and the progress context.
typedef void (*FtpProgressCallback)(int64_t done, int64_t total, void* context);

class IFtpBase : public base::CLockable {
public:
    IFtpBase() = default;
    ~IFtpBase() override = default;

    virtual int Connect(const char* host, int port) = 0;
    virtual int Login(const char* user, const char* password) = 0;
    // A null user or password keeps the stored one.
    virtual int Reconnect(const char* user, const char* password) = 0;
    virtual int Disconnect() = 0;
    virtual int GetType() = 0;
    virtual int Download(const char* localPath, const char* remotePath) = 0;
    // The new text goes under a temporary name beside the remote file and is renamed over it, so
    // that a failed upload leaves the remote file as it was. A server that refuses the rename
    // gets the file written in place instead (see WasUploadDirect).
    virtual int Upload(const char* localPath, const char* remotePath) = 0;
    virtual int List(const char* remoteFolder, FtpFileTimeMap& files) = 0;

    bool IsLoggedIn() const { return m_loggedIn != 0; }
    // Whether the last upload that succeeded wrote the remote file in place, because the server
    // would not let the new text be renamed over it.
    bool WasUploadDirect() const { return m_uploadDirect; }
    // Long SFTP transfers stop once this event is set; null for none.
    void SetCancelEvent(base::CEvent* event) { m_cancelEvent = event; }
    void SetProgressCallback(FtpProgressCallback callback, void* context) {
        m_progress = callback;
        m_progressContext = context;
    }
    const std::string& GetHost() const { return m_host; }
    int GetPort() const { return m_port; }
    // Why the last operation that failed did so (the server's reply, TLS's, libssh2's or the
    // system's words); never a password.
    std::string GetLastFailureReason() const;
    // What to tell the user of the last failure: its reason, or what failed when the reason
    // is not known.
    std::string GetFailureText() const;
    // Whether the last Login (or Reconnect) failed because the server refused the account, not
    // because of the connection, TLS or the server's certificate or host key.
    bool WasLoginRefused() const { return m_loginRefused; }

protected:
    void ReportProgress(int64_t done, int64_t total) {
        if (total != 0 && m_progress)
            m_progress(done, total, m_progressContext);
    }
    bool IsCancelled() const { return m_cancelEvent && m_cancelEvent->IsSet(); }
    // A new, unpredictable name in the folder of remotePath for the text of an upload.
    static std::string MakeUploadTempName(const std::string& remotePath);
    // Temporary names that an upload cut short may have left on the server, to remove.
    void RememberLeftTemp(const std::string& name) { m_leftTemps.push_back(name); }
    // Makes host:port (defaultPort when port is 0 or less) the server of the link; the
    // temporary names left on another server are forgotten.
    void SetServer(const char* host, int port, int defaultPort);
    // Reconnect's credentials: a null user or password keeps the stored one.
    void KeepCredentials(const char* user, const char* password);
    // Reports a failed operation (what: which, on which server) with its reason to the failure
    // log and keeps the reason.
    void ReportFailure(const std::string& what, const std::string& reason);

    std::string m_host;
    std::string m_user;
    std::string m_password;
    int m_port = 0;
    base::CEvent* m_cancelEvent = nullptr;
    std::atomic<int> m_loggedIn{0};
    FtpProgressCallback m_progress = nullptr;
    void* m_progressContext = nullptr;
    std::atomic<bool> m_uploadDirect{false};
    std::atomic<bool> m_loginRefused{false};
    std::vector<std::string> m_leftTemps;

private:
    // The link's name in the failure log.
    virtual const char* LogSource() { return "remote"; }

    std::string m_failureWhat;
    std::string m_failureReason;
};
