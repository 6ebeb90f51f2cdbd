// The FTPS server certificates that the user accepted although the system does not trust them:
// one line per server ("host port fingerprint") in a file beside the SSH known hosts. A server's
// line is only ever added; a certificate that differs from the one listed is refused.
#pragma once

#include <string>

class CKnownCertificates {
public:
    enum class Match {
        kUnknown,  // no certificate listed for the server
        kSame,     // the listed one
        kChanged,  // another one is listed
    };

    // The file in the data root.
    static const char* const kFileName;  // "ftps_known_certificates.dat"
    static std::string DefaultPath();

    explicit CKnownCertificates(std::string path) : m_path(std::move(path)) {}

    const std::string& GetPath() const { return m_path; }
    // fingerprint: as PeerCertificate gives it. A missing or unreadable file lists nothing.
    Match Find(const std::string& host, int port, const std::string& fingerprint) const;
    // Appends the server's line; false (with error) when it cannot be written, or when host or
    // fingerprint cannot stand in a line.
    bool Add(const std::string& host, int port, const std::string& fingerprint, std::string& error) const;

private:
    std::string m_path;
};
