// A local account and the real servers that serve its home on loopback, for every test of a
// remote link: vsftpd in each of its modes (the TLS ones with a certificate from a throw-away
// CA) and OpenSSH's SFTP. Everything lives in one folder of the test; the account and the
// servers go with the object. Accounts and servers need root (IsRoot).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tests/support/LoopbackPeers.h"
#include "tests/support/SshdServer.h"
#include "tests/support/VsftpdServer.h"

namespace peers {

class RemoteAccount {
public:
    // folder ends with '/'; the account's home is folder + "home".
    explicit RemoteAccount(const std::string& folder);
    RemoteAccount(const RemoteAccount&) = delete;
    RemoteAccount& operator=(const RemoteAccount&) = delete;

    bool IsValid() const { return m_user.IsValid(); }
    TestUser& User() { return m_user; }
    const std::string& Home() const { return m_home; }

    // The CA, made on first use in folder + "certs".
    TestCa& Ca();
    // The vsftpd server of mode, started on first use; a TLS server's certificate is for
    // altNames, and the passive replies name pasvAddress. Null when it does not start (the
    // failure is reported to the test).
    VsftpdServer* Ftp(VsftpdServer::Mode mode, const std::string& altNames = "IP:127.0.0.1,DNS:localhost",
                      const std::string& pasvAddress = "127.0.0.1");
    // The SSH server that lets the account in, started on first use; null when it does not start.
    SshdServer* Sftp();

    // Writes content to relative under the home, making its folders; all of it is the account's.
    bool Put(const std::string& relative, const std::string& content);
    // The write time of relative under the home in nanoseconds; -1 when it is missing.
    int64_t WriteTime(const std::string& relative) const;

private:
    std::string m_folder;
    std::string m_home;
    TestUser m_user;
    std::unique_ptr<TestCa> m_ca;
    std::unique_ptr<VsftpdServer> m_ftp[3];
    std::unique_ptr<SshdServer> m_sftp;
};

}  // namespace peers
