// The FTP link of each kind the tests' vsftpd servers speak, with the tests' time-outs.
#pragma once

#include <memory>
#include <string>

#include "core/remote/Ftp.h"
#include "core/remote/FtpSSL.h"
#include "tests/support/VsftpdServer.h"

namespace peers {

// A plain, explicit-TLS or implicit-TLS link for a server of mode; a TLS link trusts caFile
// ("" leaves its trust as it is).
inline std::unique_ptr<CFtp> MakeFtpLink(VsftpdServer::Mode mode, const std::string& caFile) {
    std::unique_ptr<CFtp> link;
    if (mode == VsftpdServer::kPlain) {
        link = std::make_unique<CFtp>();
    } else {
        std::unique_ptr<CFtpBaseSSL> tls;
        if (mode == VsftpdServer::kExplicitTls)
            tls = std::make_unique<CFtpExplictSSL>();
        else
            tls = std::make_unique<CFtpImplictSSL>();
        if (!caFile.empty())
            tls->SetCaFile(caFile);
        link = std::move(tls);
    }
    // Bounds that only a hang passes, even on a busy machine.
    link->SetTimeouts(20000, 30000);
    return link;
}

}  // namespace peers
