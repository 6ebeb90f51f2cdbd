/*
 * Formats the main window's pane, tray and balloon strings, and counts joined pages for the
 * clients pane.
 */
#include "shell/model/MainFrameTexts.h"

namespace mainframetexts {

std::string ConnectedText(int count) {
    return "Connected: " + std::to_string(count);
}

std::string ClientsText(int count) {
    return "Clients: " + std::to_string(count);
}

std::string TrayTooltip(bool listening, int port) {
    return listening ? "Glimmora\nServer Active on Port: " + std::to_string(port)
                     : "Glimmora\nServer In-Active";
}

std::string ServerStartTitle(bool ok) {
    return ok ? "Notice" : "Error";
}

std::string ServerStartText(bool ok, int port) {
    return (ok ? "Server started and is now listening on port " : "Failed to start server on port ") +
           std::to_string(port);
}

std::string ScriptTag(int resourcePort) {
    return "<script type=\"text/javascript\" src=\"http://localhost:" + std::to_string(resourcePort) +
           "/glimmora.js\"></script>";
}

}  // namespace mainframetexts

std::string CClientCounter::Joined(int clientId) {
    // The local client neither changes the count nor returns text, so the pane is left alone.
    if (clientId == m_localClientId)
        return "";
    ++m_count;
    // Joining reports with Connected and leaving with Clients; both show the count after the
    // change.
    return mainframetexts::ConnectedText(m_count);
}

std::string CClientCounter::Left(int clientId) {
    if (clientId == m_localClientId)
        return "";
    --m_count;
    return mainframetexts::ClientsText(m_count);
}
