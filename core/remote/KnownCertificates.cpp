/*
 * Stores accepted FTPS certificates as text lines "host port fingerprint" in one file. Find scans
 * the whole file on every call, and Add appends one line with a single write. Nothing is cached in
 * memory, and no line is ever rewritten or removed.
 */
#include "core/remote/KnownCertificates.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/base/PathHelpers.h"

namespace {

// Whether text can stand as one field of a line.
bool IsField(const std::string& text) {
    if (text.empty())
        return false;
    // Find splits lines on whitespace, so spaces, control characters and DEL are refused; a host
    // with a space would shift the port and fingerprint fields.
    for (unsigned char c : text)
        if (c <= ' ' || c == 0x7f)
            return false;
    return true;
}

}  // namespace

const char* const CKnownCertificates::kFileName = "ftps_known_certificates.dat";

std::string CKnownCertificates::DefaultPath() {
    return base::FindWritableDataFolder("") + kFileName;
}

CKnownCertificates::Match CKnownCertificates::Find(const std::string& host, int port,
                                                   const std::string& fingerprint) const {
    std::ifstream in(m_path);
    Match match = Match::kUnknown;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string listedHost, listedFingerprint;
        int listedPort = 0;
        // Malformed lines and other servers' lines are skipped; the same host on another port
        // counts as another server.
        if (!(fields >> listedHost >> listedPort >> listedFingerprint) || listedHost != host ||
            listedPort != port)
            continue;
        // An exact match anywhere wins. With lines "h 990 A" and "h 990 B", fingerprint B gives
        // kSame and C gives kChanged.
        if (listedFingerprint == fingerprint)
            return Match::kSame;
        match = Match::kChanged;
    }
    return match;
}

bool CKnownCertificates::Add(const std::string& host, int port, const std::string& fingerprint,
                             std::string& error) const {
    if (!IsField(host) || !IsField(fingerprint)) {
        error = "the server's name or certificate cannot be listed";
        return false;
    }
    const std::string line = host + " " + std::to_string(port) + " " + fingerprint + "\n";
    // O_APPEND puts each write at the file's end, O_NOFOLLOW refuses a symbolic link at the path,
    // and 0600 applies only when the file is created.
    const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = m_path + ": " + std::strerror(errno);
        return false;
    }
    // One write of the whole line: lines added at once by two links never mix.
    const ssize_t written = ::write(fd, line.data(), line.size());
    // errno is saved before close can overwrite it.
    const int writeErrno = errno;
    ::close(fd);
    if (written != static_cast<ssize_t>(line.size())) {
        error = m_path + ": " + (written < 0 ? std::strerror(writeErrno) : "short write");
        return false;
    }
    return true;
}
