// The keys of the program's settings file that the application object owns: section "settings"
// (window, ports, update interval) and section "css_formatting" (the current document's
// formatting flags). The connection records live in "connection_manager" (ConnectionRecordSettings)
// and "recent" belongs to the main window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CSettings;

namespace appsettings {

constexpr const char* kSettingsFile = "settings.xml";
constexpr const char* kSettingsFolder = "Orvane Soft/Glimmora/";
constexpr const char* kSettingsSection = "settings";
constexpr const char* kFormattingSection = "css_formatting";
constexpr const char* kRecentSection = "recent";
constexpr const char* kRecentOpenCss = "open-css";

constexpr int kDefaultPort = 2525;
constexpr int kDefaultResourcePort = 2526;
constexpr uint32_t kNeverCheck = 4294967295u;
constexpr int32_t kDefaultFormatFlags = 0x39;

// What the two sections hold, in the owners' terms.
struct Values {
    bool keepOnTop = false;
    int port = kDefaultPort;
    int resourcePort = kDefaultResourcePort;
    uint32_t updateInterval = 0;  // days; kNeverCheck never, 0 every session
    int32_t formatFlags = kDefaultFormatFlags;
};

// A stored port inside 1..65535, else def.
int ValidPort(int32_t stored, int def);

// Reads both sections. Missing or unreadable keys take their defaults; the update interval keeps
// the value held in values when its key is missing or not a number. A stored port outside
// 1..65535 and a formatting key other than 0 or 1 take their defaults too, each with a line in
// replaced (when given) that says what was not used.
void Read(CSettings& settings, Values& values, std::vector<std::string>* replaced = nullptr);
// Writes both sections (other keys of the sections stay).
void Write(CSettings& settings, const Values& values);

// The formatting flags alone, as the two functions above read and write them.
int32_t ReadFormatFlags(CSettings& settings, std::vector<std::string>* replaced = nullptr);
void WriteFormatFlags(CSettings& settings, int32_t flags);

}  // namespace appsettings
