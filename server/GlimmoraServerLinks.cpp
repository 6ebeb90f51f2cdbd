// The links to remote sites' servers and the opening of local files, as the server makes them
// unless a test gives its own.
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "core/remote/Ftp.h"
#include "core/remote/FtpSSH.h"
#include "core/remote/FtpSSL.h"
#include "platform/Process.h"
#include "server/GlimmoraServer.h"

std::unique_ptr<IFtpBase> CGlimmoraServer::CreateLink(int protocol) {
    switch (protocol) {
        case ConnectionRecord::kProtocolFtp:
            return std::make_unique<CFtp>();
        case ConnectionRecord::kProtocolFtpsImplicit:
            return std::make_unique<CFtpImplictSSL>();
        case ConnectionRecord::kProtocolFtpsExplicit:
            return std::make_unique<CFtpExplictSSL>();
        case ConnectionRecord::kProtocolSftp: {
            auto link = std::make_unique<CFtpSSH>();
            link->SetPromptService(m_prompts);  // asks about hosts not yet known
            return link;
        }
        default:
            return nullptr;
    }
}

bool CGlimmoraServer::OpenWithDesktop(const std::string& path) {
    const pid_t pid = platform::StartProgram({"/usr/bin/xdg-open", path}, "");
    if (pid < 0)
        return false;
    // xdg-open hands the file on and ends; its exit status is collected on the side.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}
