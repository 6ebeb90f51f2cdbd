// The numbers where the session server meets its pages, its worker and the user: the codes of
// "code" messages, the worker's passes, the result of the check of a connect's files, the link
// type of a record's protocol and the styles of the boxes the server shows.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "server/sessions/SessionPromptService.h"

// What the number of a "code" message tells a page.
enum class PageCode : int {
    kCheckingFiles = 1,  // the worker started checking the page's files
    kReconnect = 3,      // reconnect now
    kDisconnect = 4,     // disconnect and do not reconnect
};

// The worker's passes over the pending connects, each one user event of the worker thread.
enum class WorkerPass : int {
    kRemoteConnect = 0,  // pages of sites reached by a connection record
    kFileConnect = 1,    // pages opened from files
    kSmbConnect = 2,     // pages opened from network shares
};
constexpr int kWorkerPassCount = 3;

// The worker's user event index of a pass.
constexpr int PassEvent(WorkerPass pass) {
    return static_cast<int>(pass);
}

// What the check of a connect's files leads to.
enum class ConnectCheck : int {
    kNothing = 0,       // nothing more (no file found, or the user cancelled)
    kWatchFound = 1,    // watch the files found
    kReconfigured = 2,  // the user re-configured the site; the page was told to reconnect
};

// The type a link reports through GetType for a record's protocol code (the two numberings
// differ).
constexpr int LinkTypeOfProtocol(int protocol) {
    return protocol + 1;
}

// The styles of the boxes the server shows, made of the prompt service's style bits.
enum class SessionBoxStyle : unsigned {
    // OK button, warning icon, set foreground.
    kOkWarning = ISessionPromptService::kStyleOk | ISessionPromptService::kStyleWarning |
                 ISessionPromptService::kStyleForeground | ISessionPromptService::kStyleNoResource,
    // Yes and No buttons, warning icon, set foreground.
    kYesNoWarning = ISessionPromptService::kStyleYesNo | ISessionPromptService::kStyleWarning |
                    ISessionPromptService::kStyleForeground | ISessionPromptService::kStyleNoResource,
    // The FTP connection error boxes: as above, without a sound.
    kFtpErrorOk = kOkWarning | ISessionPromptService::kStyleNoSound,
    kFtpErrorYesNo = kYesNoWarning | ISessionPromptService::kStyleNoSound,
};
constexpr unsigned StyleBits(SessionBoxStyle style) {
    return static_cast<unsigned>(style);
}

// The caption of the server's boxes other than the FTP connection errors.
inline const char* const kSessionBoxCaption = "Glimmora";
inline const char* const kFtpErrorCaption = "Glimmora - FTP Connection Error";

// A box of the server: caption, text and style, and the captions of its buttons (answer ->
// caption) when they are not the usual ones.
inline ISessionPromptService::MessageBox MakeSessionBox(const std::string& caption, const std::string& text,
                                                        SessionBoxStyle style,
                                                        std::map<int, std::string> buttonCaptions = {}) {
    ISessionPromptService::MessageBox box;
    box.text = text;
    box.caption = caption;
    box.style = StyleBits(style);
    box.buttonCaptions = std::move(buttonCaptions);
    return box;
}
