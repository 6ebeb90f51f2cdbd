/*
 * Creates a test account's home and, only when first asked, the CA and the servers that serve it.
 * Each getter builds its object once and returns the same one afterwards. A server that fails to
 * start is reported to the test and dropped, so a later call tries again. Put and WriteTime work
 * on paths under the home.
 */
#include "tests/support/RemoteAccount.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/TempFolder.h"

namespace peers {

// No slash is added before "home", so folder must end with '/'. m_user is built from m_home, which
// is declared before it and so is already set.
RemoteAccount::RemoteAccount(const std::string& folder)
    : m_folder(folder), m_home(folder + "home"), m_user(m_home) {}

TestCa& RemoteAccount::Ca() {
    if (!m_ca) {
        const std::string certs = m_folder + "certs";
        ::mkdir(certs.c_str(), 0700);
        m_ca = std::make_unique<TestCa>(certs);
        // EXPECT_TRUE is not fatal, so an invalid CA is still kept and returned.
        EXPECT_TRUE(m_ca->IsValid());
    }
    return *m_ca;
}

VsftpdServer* RemoteAccount::Ftp(VsftpdServer::Mode mode, const std::string& altNames,
                                 const std::string& pasvAddress) {
    // mode indexes both m_ftp and kNames, in the order plain, explicit, implicit. altNames and
    // pasvAddress only matter on the call that creates the server.
    std::unique_ptr<VsftpdServer>& server = m_ftp[mode];
    if (!server) {
        static const char* const kNames[] = {"plain", "explicit", "implicit"};
        std::string cert, key;
        if (mode != VsftpdServer::kPlain) {
            EXPECT_TRUE(Ca().MakeServerCertificate(kNames[mode], altNames, cert, key));
        }
        server = std::make_unique<VsftpdServer>(m_folder, mode, cert, key, pasvAddress);
        if (!server->Start()) {
            ADD_FAILURE() << "vsftpd (" << kNames[mode] << ") did not start: " << server->Log();
            server.reset();
        }
    }
    return server.get();
}

SshdServer* RemoteAccount::Sftp() {
    if (!m_sftp) {
        m_sftp = std::make_unique<SshdServer>(m_folder, m_user.Name());
        if (!m_sftp->Start()) {
            ADD_FAILURE() << "sshd did not start: " << m_sftp->Log();
            m_sftp.reset();
        }
    }
    return m_sftp.get();
}

bool RemoteAccount::Put(const std::string& relative, const std::string& content) {
    std::string path = m_home;
    size_t start = 0;
    // For "a/b/f.txt" this makes home/a, then home/a/b, and gives each to the account. A failing
    // mkdir on an existing folder is ignored.
    for (size_t slash; (slash = relative.find('/', start)) != std::string::npos; start = slash + 1) {
        path += "/" + relative.substr(start, slash - start);
        ::mkdir(path.c_str(), 0755);
        m_user.Own(path);
    }
    if (!testutil::WriteFile(m_home + "/" + relative, content))
        return false;
    m_user.Own(m_home + "/" + relative);
    return true;
}

int64_t RemoteAccount::WriteTime(const std::string& relative) const {
    struct stat st {};
    if (::stat((m_home + "/" + relative).c_str(), &st) != 0)
        return -1;
    // The seconds are widened before multiplying, so 2 s and 5 ns give 2000000005.
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace peers
