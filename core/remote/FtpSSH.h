// The SFTP link of a remote site: SSH-2 through libssh2 with password authentication, the
// server's host key checked against "shh_known_hosts.dat" in the data root, and transfers in
// small chunks that the cancel event can stop.
//
// A host that is not listed is shown to the user through the prompt service with its SHA-256
// fingerprint and added to the file only when accepted; without a prompt service it is refused.
// A host whose listed key differs is refused.
#pragma once

#include <string>

#include "core/base/PromptService.h"
#include "core/remote/FtpBase.h"

typedef struct _LIBSSH2_SESSION LIBSSH2_SESSION;
typedef struct _LIBSSH2_SFTP LIBSSH2_SFTP;
typedef struct _LIBSSH2_KNOWNHOSTS LIBSSH2_KNOWNHOSTS;
typedef struct _LIBSSH2_SFTP_HANDLE LIBSSH2_SFTP_HANDLE;

class CFtpSSH : public IFtpBase {
public:
    CFtpSSH();
    ~CFtpSSH() override;

    int Connect(const char* host, int port) override;
    int Login(const char* user, const char* password) override;
    int Reconnect(const char* user, const char* password) override;
    int Disconnect() override;
    int GetType() override { return 4; }
    // Downloads into a temporary file; the local file is replaced (with a backup) only once the
    // whole remote file has arrived.
    int Download(const char* localPath, const char* remotePath) override;
    int Upload(const char* localPath, const char* remotePath) override;
    int List(const char* remoteFolder, FtpFileTimeMap& files) override;

    // Asked about hosts that are not in the known-hosts file; null refuses them.
    void SetPromptService(base::IPromptService* prompts);
    // The longest wait for the server in any libssh2 call (30 s by default).
    void SetTimeout(int timeoutMs);
    // A transfer that moves fewer than bytesPerSecond on average over any windowMs fails and
    // drops the session (1024 bytes per second over 30 s by default).
    void SetMinimumRate(int bytesPerSecond, int windowMs);
    const std::string& GetKnownHostsPath() const { return m_knownHostsPath; }
    // Why the last operation failed, for the log or a message; "" after success.
    std::string GetLastErrorText() const;
    int GetSocket() const { return m_socket; }

private:
    const char* LogSource() override { return "sftp"; }

    // The bodies of Connect, Login, Download and List: 1, or 0 with m_error set.
    int OpenSession(const char* host, int port);
    int Authenticate(const char* user, const char* password);
    int DownloadFile(const char* localPath, const char* remotePath);
    int ListFolder(const char* remoteFolder, FtpFileTimeMap& files);
    // Clears the texts of the last failure.
    void StartOperation();
    // Keeps libssh2's words for the session's last error as the reason, unless one is kept.
    void NoteSessionError();
    // A failed operation (result 0) is logged with its reason; returns result.
    int Reported(int result);

    enum class Written {
        kDone,
        kStopped,  // cancelled, or refused by the server: the session goes on
        kBroken,   // the connection failed
    };

    bool CheckHostKey();
    // Uploads the open file fd through a temporary name beside remote.
    int PutFile(int fd, const std::string& localPath, const std::string& remote);
    // Writes the whole of fd to handle in chunks, looking at the cancel event before each.
    Written WriteFrom(int fd, LIBSSH2_SFTP_HANDLE* handle, const std::string& localPath,
                      const std::string& remotePath);
    // "posix-rename@openssh.com" (a rename over an existing file): 1 done, 0 refused with the
    // server's status, -1 when the connection failed.
    int PosixRename(const std::string& from, const std::string& to, unsigned long& status);
    bool RemoveLeftTemps();
    // After a failed upload that ended the session: removes what it left under temporary names
    // through a session of its own; what stays is tried again at the next upload.
    void RemoveLeftTempsAfterFailure();
    // Ends the session after a connection error; leftTemp (unless empty) is removed later.
    int Drop(const std::string& leftTemp);
    // Whether the session's last error means the connection itself is gone or stalled;
    // transferErrors also counts SFTP protocol errors (a read or write that broke off).
    bool IsConnectionError(bool transferErrors) const;
    void EndSession(const char* description);
    // Shuts the socket down: every later libssh2 call fails at once instead of waiting.
    void BreakConnection();
    int Fail(const std::string& text);

    int m_socket = -1;
    LIBSSH2_SESSION* m_session = nullptr;
    LIBSSH2_SFTP* m_sftp = nullptr;
    LIBSSH2_KNOWNHOSTS* m_knownHosts = nullptr;
    std::string m_knownHostsPath;
    base::IPromptService* m_prompts = nullptr;
    int m_timeoutMs = 30000;
    int m_minRate = 1024;
    int m_rateWindowMs = 30000;
    std::string m_error;
    std::string m_reason;  // libssh2's or the system's words for the last failure
};
