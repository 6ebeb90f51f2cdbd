/*
 * Runs vsftpd in the foreground as a child, with its configuration and log files named after the
 * mode so that servers of different modes can share one folder. Start builds the configuration
 * from the mode, the TLS files and any AddConfig lines, then waits until the port accepts
 * connections.
 */
#include "tests/support/VsftpdServer.h"

#include <sys/stat.h>

#include "tests/support/LoopbackPeers.h"

namespace peers {

VsftpdServer::VsftpdServer(const std::string& folder, Mode mode, const std::string& certFile,
                           const std::string& keyFile, const std::string& pasvAddress)
    : m_folder(folder), m_mode(mode), m_cert(certFile), m_key(keyFile), m_pasvAddress(pasvAddress) {
    // The array is indexed by Mode, so its order must match kPlain, kExplicitTls, kImplicitTls.
    static const char* const kNames[] = {"plain", "explicit", "implicit"};
    m_name = kNames[mode];
}

VsftpdServer::~VsftpdServer() {
    Stop();
}

// The empty folder is the secure_chroot_dir and the log folder holds the protocol log; a folder
// that already exists is left as it is.
bool VsftpdServer::Start(int port) {
    ::mkdir((m_folder + "/empty").c_str(), 0755);
    ::mkdir((m_folder + "/log").c_str(), 0755);
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = port != 0 ? port : FreePort();
        // This gives twenty passive ports from pasv on, matching pasv_max_port = pasv + 19. A zero
        // from either lookup uses up one attempt.
        int pasv = FreePortRange(20);
        if (m_port == 0 || pasv == 0)
            continue;
        std::string config =
            "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" + std::to_string(m_port) +
            "\nbackground=NO\nanonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\nchroot_local_user="
            "YES\n"
            "allow_writeable_chroot=YES\npam_service_name=vsftpd\nsecure_chroot_dir=" +
            m_folder + "/empty\nconnect_from_port_20=NO\npasv_enable=YES\npasv_address=" + m_pasvAddress +
            "\npasv_min_port=" + std::to_string(pasv) + "\npasv_max_port=" + std::to_string(pasv + 19) +
            "\nuse_localtime=NO\nseccomp_sandbox=NO\ndelay_failed_login=0\nsyslog_enable=NO\n"
            "xferlog_enable=YES\nxferlog_std_format=NO\nvsftpd_log_file=" +
            m_folder + "/log/" + m_name + ".log\nlog_ftp_protocol=YES\n";
        // The TLS modes require TLS for logins and data; implicit mode starts TLS at the
        // connection's first byte instead of after AUTH.
        if (m_mode != kPlain) {
            config += "ssl_enable=YES\nrsa_cert_file=" + m_cert + "\nrsa_private_key_file=" + m_key +
                      "\nforce_local_logins_ssl=YES\nforce_local_data_ssl=YES\nssl_tlsv1=NO\nssl_sslv2=NO\n"
                      "ssl_sslv3=NO\nrequire_ssl_reuse=NO\nssl_request_cert=NO\n";
            if (m_mode == kImplicitTls)
                config += "implicit_ssl=YES\n";
        }
        config += m_extraConfig;
        std::string configFile = m_folder + "/" + m_name + ".conf";
        if (!testutil::WriteFile(configFile, config, 0600))
            return false;
        m_process = testutil::ChildProcess({"/usr/sbin/vsftpd", configFile},
                                           ServerOptions(m_folder + "/log/" + m_name + ".out"));
        // The server is ready once the port accepts; otherwise the process is stopped and the next
        // attempt begins.
        if (m_process.Started() && WaitForPort(m_port, 10000))
            return true;
        Stop();
    }
    return false;
}

void VsftpdServer::Stop() {
    m_process.Stop();
}

void VsftpdServer::DropSessions() {
    m_process.KillDescendants();
}

std::string VsftpdServer::Log() const {
    return testutil::ReadFile(m_folder + "/log/" + m_name + ".log");
}

}  // namespace peers
