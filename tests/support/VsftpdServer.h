// A vsftpd process on 127.0.0.1 for one mode (plain, explicit TLS, implicit TLS), configured in
// a folder of the test.
#pragma once

#include <string>

#include "tests/support/ChildProcess.h"

namespace peers {

class VsftpdServer {
public:
    enum Mode { kPlain, kExplicitTls, kImplicitTls };

    // folder holds the configuration and the log; certFile/keyFile are used by the TLS modes.
    // pasvAddress is the address that the passive replies name.
    VsftpdServer(const std::string& folder, Mode mode, const std::string& certFile = "",
                 const std::string& keyFile = "", const std::string& pasvAddress = "127.0.0.1");
    ~VsftpdServer();
    VsftpdServer(const VsftpdServer&) = delete;
    VsftpdServer& operator=(const VsftpdServer&) = delete;

    // Lines added to the configuration at the next Start (for example "cmds_denied=RNFR\n").
    void AddConfig(const std::string& lines) { m_extraConfig += lines; }
    // Starts on port (0: a free one; a server started again keeps its clients' port).
    bool Start(int port = 0);
    void Stop();
    // Ends every FTP session of the server (their control connections drop); it keeps listening.
    void DropSessions();
    int Port() const { return m_port; }
    // The server's protocol log (commands and replies).
    std::string Log() const;

private:
    std::string m_folder;
    Mode m_mode;
    std::string m_cert;
    std::string m_key;
    std::string m_pasvAddress;
    std::string m_name;
    std::string m_extraConfig;
    int m_port = 0;
    testutil::ChildProcess m_process;
};

}  // namespace peers
