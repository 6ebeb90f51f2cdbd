// The FTPS links: explicit TLS ("AUTH TLS" after connecting) and implicit TLS (from the first
// byte). The server's certificate is checked against the system's trusted roots, plus a CA file
// that a setting may name, and against the host that was connected to.
//
// A certificate that they do not vouch for is shown to the user through the prompt service with
// its subject and SHA-256 fingerprint; once accepted it is remembered for that server (host and
// port) in the known-certificates file and used without asking again. A server whose
// certificate differs from the one accepted for it is refused, and so is every such
// certificate without a prompt service.
#pragma once

#include <string>

#include "core/base/PromptService.h"
#include "core/remote/Ftp.h"

class CFtpBaseSSL : public CFtp {
public:
    CFtpBaseSSL();

    int Connect(const char* host, int port) override;

    // A CA certificate file trusted besides the system's roots; empty for none.
    void SetCaFile(const std::string& path);
    // Asked about certificates that are not trusted; null refuses them.
    void SetPromptService(base::IPromptService* prompts);
    // The known-certificates file (CKnownCertificates::DefaultPath() unless set).
    void SetKnownCertificatesPath(const std::string& path);

protected:
    virtual bool IsImplicit() const = 0;
    int BeforeLogin() override;
    int AfterLogin() override;

private:
    bool JudgeCertificate(const comm::PeerCertificate& certificate, const std::string& reason,
                          std::string& refusal);

    std::string m_caFile;
    base::IPromptService* m_prompts = nullptr;
    std::string m_knownPath;
    // Accepted during this link's life: the file may not have taken it.
    std::string m_acceptedServer;
    std::string m_acceptedFingerprint;
};

class CFtpImplictSSL : public CFtpBaseSSL {
public:
    int GetType() override { return 2; }

protected:
    bool IsImplicit() const override { return true; }
};

class CFtpExplictSSL : public CFtpBaseSSL {
public:
    int GetType() override { return 3; }

protected:
    bool IsImplicit() const override { return false; }
};
