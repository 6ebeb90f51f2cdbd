// The FTPS links: explicit TLS ("AUTH TLS" after connecting) and implicit TLS (from the first
// byte). The server's certificate is checked against the system's trusted roots, plus a CA file
// that a setting may name, and against the host that was connected to.
#pragma once

#include <string>

#include "core/remote/Ftp.h"

class CFtpBaseSSL : public CFtp {
public:
    int Connect(const char* host, int port) override;

    // A CA certificate file trusted besides the system's roots; empty for none.
    void SetCaFile(const std::string& path);

protected:
    virtual bool IsImplicit() const = 0;
    int BeforeLogin() override;
    int AfterLogin() override;

private:
    std::string m_caFile;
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
