/*
 * Helpers shared by the FTP links: temporary names for uploads, the server address with its
 * default port, stored credentials, and the last failure kept for callers and written to the
 * failure log under the link's LogSource.
 */
#include "core/remote/FtpBase.h"

#include <cstdio>
#include <random>

#include "core/base/FailureLog.h"

// "docs/a.txt" becomes "docs/.a.txt." plus 16 hex digits from two std::random_device values plus
// ".tmp"; a path without a slash gets no folder part.
std::string IFtpBase::MakeUploadTempName(const std::string& remotePath) {
    const size_t slash = remotePath.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : remotePath.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? remotePath : remotePath.substr(slash + 1);
    std::random_device random;
    char suffix[24];
    std::snprintf(suffix, sizeof(suffix), ".%08x%08x.tmp", static_cast<unsigned>(random()),
                  static_cast<unsigned>(random()));
    return folder + "." + name + suffix;
}

void IFtpBase::SetServer(const char* host, int port, int defaultPort) {
    const std::string newHost = host ? host : "";
    const int newPort = port > 0 ? port : defaultPort;
    if (newHost != m_host || newPort != m_port)
        m_leftTemps.clear();  // they belong to another server
    m_host = newHost;
    m_port = newPort;
}

// A null argument keeps the stored value.
void IFtpBase::KeepCredentials(const char* user, const char* password) {
    if (user)
        m_user = user;
    if (password)
        m_password = password;
}

void IFtpBase::ReportFailure(const std::string& what, const std::string& reason) {
    base::CScopedLock lock(this);
    m_failureWhat = what;
    m_failureReason = reason;
    base::LogFailure(LogSource(), what, reason);
}

std::string IFtpBase::GetLastFailureReason() const {
    base::CScopedLock lock(this);
    return m_failureReason;
}

// Falls back to what failed when no reason was given.
std::string IFtpBase::GetFailureText() const {
    base::CScopedLock lock(this);
    return m_failureReason.empty() ? m_failureWhat : m_failureReason;
}
