// The main window's texts and the client counter of its status pane 102.
#pragma once

#include <string>

namespace mainframetexts {

constexpr const char* kTitle = "Glimmora";
constexpr const char* kIdle = "Ready";
constexpr const char* kUpdateReadyPane = " New Update Ready ";
constexpr const char* kClientsPaneWidth = "Connected: ###";
constexpr unsigned kUpdateReadyColor = 0x26BF00;  // 0x00BBGGRR: red 0, green 191, blue 38

std::string ConnectedText(int count);  // "Connected: %d"
std::string ClientsText(int count);    // "Clients: %d"
// "Glimmora\nServer Active on Port: %d" while listening, else "Glimmora\nServer In-Active".
std::string TrayTooltip(bool listening, int port);
// The balloon of a server start: "Notice" or "Error" and its text.
std::string ServerStartTitle(bool ok);
std::string ServerStartText(bool ok, int port);
// The HTML script tag that connects a page through the resource server's port.
std::string ScriptTag(int resourcePort);

}  // namespace mainframetexts

// Browser pages joined minus pages left; files opened on this computer are no pages.
class CClientCounter {
public:
    explicit CClientCounter(int localClientId) : m_localClientId(localClientId) {}
    // The new pane text, or "" when the client is no page.
    std::string Joined(int clientId);
    std::string Left(int clientId);
    int Count() const { return m_count; }

private:
    int m_localClientId;
    int m_count = 0;
};
