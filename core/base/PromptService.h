// The questions that worker and connection threads put to the user. The application's service
// shows each one on the user-interface thread and blocks only the asking thread; tests use a
// scripted service so that everything runs headless.
#pragma once

#include <string>

namespace base {

class IPromptService {
public:
    virtual ~IPromptService() = default;

    // An SSH server whose host key is not in the known-hosts file. keyType is the key's SSH name
    // ("ssh-ed25519"), fingerprint "SHA256:" and the unpadded base64 of the key's SHA-256 hash.
    // True when the user trusts the key (it is then added to the file).
    virtual bool AskUnknownHostKey(const std::string& host, int port, const std::string& keyType,
                                   const std::string& fingerprint) = 0;
    // An SSH server whose host key differs from the one listed for it: the connection is refused.
    virtual void ShowHostKeyChanged(const std::string& host, int port, const std::string& keyType,
                                    const std::string& fingerprint) = 0;
    // An FTPS server whose certificate this system does not trust (reason: why not) and that was
    // not accepted before. subject is the certificate's subject name, fingerprint the SHA-256 of
    // the certificate as hex pairs joined by ':'. True when the user accepts it (it is then
    // remembered for that server).
    virtual bool AskUntrustedCertificate(const std::string& host, int port, const std::string& subject,
                                         const std::string& fingerprint, const std::string& reason) = 0;
    // An FTPS server whose certificate differs from the one accepted for it: the connection is
    // refused.
    virtual void ShowCertificateChanged(const std::string& host, int port, const std::string& subject,
                                        const std::string& fingerprint) = 0;
};

}  // namespace base
