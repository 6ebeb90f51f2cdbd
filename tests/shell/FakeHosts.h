// Stand-ins for the running program behind the shell's dialogs: they hold the values a dialog
// reads and record what it asks for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shell/model/CssFormattingOptionsModel.h"
#include "shell/model/GlimmoraSettingsModel.h"

namespace shelltest {

// Getters return the public fields. Setters and actions that would affect the running program each
// append a line to calls, so a test can check both what was asked and in what order;
// SetUpdateInterval only stores its value.
class FakeSettingsHost : public ISettingsHost {
public:
    int GetSessionPort() const override { return sessionPort; }
    void SetSessionPort(int port) override {
        sessionPort = port;
        calls.push_back("session port " + std::to_string(port));
    }
    bool IsSessionListening() const override { return listening; }
    // The port recorded is sessionPort at the moment of the call, so a SetSessionPort made earlier
    // shows up here with its new value.
    void RestartSession() override { calls.push_back("restart session on " + std::to_string(sessionPort)); }
    int GetResourcePort() const override { return resourcePort; }
    void MoveResourceServer(int port) override {
        resourcePort = port;
        calls.push_back("resource server on " + std::to_string(port));
    }
    int32_t GetUpdateInterval() const override { return interval; }
    void SetUpdateInterval(int32_t days) override { interval = days; }
    void SaveSettings() override { calls.push_back("save"); }

    int sessionPort = 2525;
    int resourcePort = 2526;
    bool listening = false;
    int32_t interval = 0;
    std::vector<std::string> calls;
};

// flags starts at 0x39 and saves counts SaveSettings calls. The catalog and colour list are always
// null, and the dialog's preview is built with those nulls.
class FakeFormattingHost : public IFormattingOptionsHost {
public:
    int32_t GetDocumentFlags() const override { return flags; }
    void SetDocumentFlags(int32_t value) override { flags = value; }
    void SaveSettings() override { ++saves; }
    const CssPropertyCatalog* GetCatalog() const override { return nullptr; }
    const CssColorList* GetColors() const override { return nullptr; }

    int32_t flags = 0x39;
    int saves = 0;
};

}  // namespace shelltest
