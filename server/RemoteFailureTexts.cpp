/*
 * Builds the texts shown in boxes: the server as "host:port", with the protocol's default port
 * when none is set, and a failure reason cut short and cleaned, added as a paragraph of its own.
 */
#include "server/RemoteFailureTexts.h"

#include "core/remote/FtpBase.h"
#include "server/PageInput.h"

namespace {

// Reasons may quote a server: they are cut, not shown whole.
constexpr size_t kShownReasonLength = 400;

}  // namespace

int EffectivePort(int port, int protocol) {
    if (port > 0)
        return port;
    // For example, port 0 gives 22 for SFTP and 21 for any other protocol.
    return protocol == ConnectionRecord::kProtocolSftp ? 22 : 21;
}

std::string ShownServer(const ConnectionRecord& record) {
    return PageInput::SanitizeForPrompt(record.ftp_server) + ":" +
           std::to_string(EffectivePort(record.port, record.protocol));
}

std::string WithReason(const std::string& text, const std::string& reason) {
    const std::string shown = PageInput::SanitizeForPrompt(reason, kShownReasonLength);
    // A reason left empty after cleaning adds nothing, not even the blank line.
    return shown.empty() ? text : text + "\n\n" + shown;
}

std::string WithFailureReason(const std::string& text, const IFtpBase* link) {
    return link ? WithReason(text, link->GetFailureText()) : text;
}
