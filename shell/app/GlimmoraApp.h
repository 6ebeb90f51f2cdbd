// The application object of Glimmora: owns the program's shared instances (session server,
// settings, catalogue, colour list, current document, theme, resource and policy servers, the
// assets watcher and the single-instance guard), decides at start-up whether this process becomes
// the running instance or hands over to it, passes a ready update to the installer, loads the
// settings and assets, creates the main window, and at the end saves the settings and, after an
// accepted update, starts the program again.
#pragma once

#include <wx/app.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "controls/ThemeResources.h"
#include "core/base/Settings.h"
#include "core/base/SingleInstance.h"
#include "core/ui/WxCallDispatcher.h"
#include "css/CCSSParser.h"
#include "css/CssAssets.h"
#include "server/FlashPolicyServer.h"
#include "server/GlimmoraServer.h"
#include "server/HttpResourceServer.h"
#include "server/ui/DesktopPromptService.h"
#include "shell/model/CssFormattingOptionsModel.h"
#include "shell/model/GlimmoraAppAccess.h"
#include "shell/model/GlimmoraSettingsModel.h"
#include "shell/model/StartupNotice.h"
#include "shell/windows/MainFrame.h"
#include "views/ui/EditViewServices.h"

namespace base {
class CFileChangeWatcher;
}

class CGlimmoraApp;

// What the program does, told as it happens (for tools that watch the program).
class IGlimmoraAppObserver {
public:
    // The main window is shown.
    virtual void OnStarted(CGlimmoraApp& app) = 0;
    // An assets file was loaded again: which is 1 for the colour list, 2 for the catalogue;
    // entries counts what the table now holds.
    virtual void OnAssetsReloaded(int which, size_t entries) = 0;
    virtual void OnSettingsSaved(const std::string& path, bool saved) = 0;
    // The run loop has ended; the application object goes soon after.
    virtual void OnEnding() = 0;

protected:
    ~IGlimmoraAppObserver() = default;
};

struct GlimmoraAppOptions {
    MainFrameOptions frame;
    IGlimmoraAppObserver* observer = nullptr;
    // The folder of the "assets" folder ("" the current folder at start-up).
    std::string assetsRoot;
    int assetsWatchDelayMs = 1000;
    // Set to 0 by a start that hands over and ends (a second start, "/uninstall", the installer
    // started), whose process then ends with 0.
    std::shared_ptr<int> declinedExitCode;
};

class CGlimmoraApp : public wxApp,
                     public ILIMIT_SINGLE_INSTANCE,
                     public IGlimmoraApp,
                     public ISettingsHost,
                     public IFormattingOptionsHost {
public:
    static constexpr const char* kSettingsRelativePath = "Orvane Soft/Glimmora/settings.xml";
    static constexpr int kCloseRunningTimeoutMs = 8000;

    explicit CGlimmoraApp(GlimmoraAppOptions options = {});
    ~CGlimmoraApp() override;

    bool OnInit() override;
    int OnExit() override;
    // Hands each message object to its target, in every event loop, and frees it.
    int FilterEvent(wxEvent& event) override;

    void LoadSettings();
    std::string GetSettingsPath();
    void RebuildPropertyNames();
    void CloseRunningInstance();
    CMainFrame* GetMainFrame() const { return m_frame; }
    // SIGTERM and SIGINT: the main window closes whatever it shows (an unsaved edit is not
    // asked about: nobody may be there to answer).
    void OnTerminationSignal();

    // ILIMIT_SINGLE_INSTANCE
    void OnClose() override;
    void OnActivate() override;
    void OnCommandLine(const char* text) override;

    // IGlimmoraApp
    CGlimmoraServer& GetServer() override { return m_server; }
    CSettings& GetSettings() override { return m_settings; }
    std::shared_ptr<const CssPropertyCatalog> GetCatalogTable() const override { return m_catalogInUse; }
    std::shared_ptr<const CssColorList> GetColorTable() const override { return m_colorsInUse; }
    CCSSParser& GetDocument() override { return m_document; }
    controls::ThemeResources& GetTheme() override { return m_theme; }
    CHTTPResourceServer& GetResourceServer() override { return *m_resources; }
    int GetResourcePort() const override { return m_resources->GetPort(); }
    CFlashPolicyServer* GetPolicyServer() override { return m_policyServer.get(); }
    const std::vector<std::wstring>& GetPropertyNames() const override { return m_propertyNames; }
    bool GetKeepOnTop() const override { return m_keepOnTop; }
    void SetKeepOnTop(bool keepOnTop) override { m_keepOnTop = keepOnTop; }
    uint32_t GetUpdateCheckDays() const override { return m_updateInterval; }
    void SetRestartOnExit() override { m_restartOnExit = true; }
    void SaveSettings() override;
    ISettingsHost& GetSettingsHost() override { return *this; }
    IFormattingOptionsHost& GetFormattingHost() override { return *this; }
    views::EditViewServices GetEditViewServices() override;

    // ISettingsHost
    int GetSessionPort() const override { return m_server.GetPort(); }
    void SetSessionPort(int port) override { m_server.SetPort(port); }
    bool IsSessionListening() const override;
    void RestartSession() override { m_server.Start(); }
    void MoveResourceServer(int port) override;
    int32_t GetUpdateInterval() const override { return static_cast<int32_t>(m_updateInterval); }
    void SetUpdateInterval(int32_t days) override { m_updateInterval = static_cast<uint32_t>(days); }

    // IFormattingOptionsHost
    int32_t GetDocumentFlags() const override { return m_document.flags; }
    void SetDocumentFlags(int32_t flags) override { m_document.flags = flags; }
    const CssPropertyCatalog* GetCatalog() const override { return m_catalogInUse.get(); }
    const CssColorList* GetColors() const override { return m_colorsInUse.get(); }

private:
    void CancelPrompts();
    std::string AssetsFolder() const;
    void LoadAssets();
    void OnAppFileModified(int which);
    static void OnAssetFileChanged(const std::string& folder, const std::string& name, void* context);
    // Starts the resource server on port unless it listens there; false when it cannot.
    bool ListenForResources(int port);
    bool Decline();
    // Shows what m_notice holds in one box, once the events run, and empties it.
    void PostNotice();

    GlimmoraAppOptions m_options;
    controls::ThemeResources m_theme;
    bool m_keepOnTop = false;
    CDesktopPromptService m_prompts;
    CGlimmoraServer m_server;
    uint32_t m_updateInterval = 0;
    CSettings m_settings;
    CssCatalogTable m_catalog;
    CssColorTable m_colors;
    std::shared_ptr<const CssPropertyCatalog> m_catalogInUse;
    std::shared_ptr<const CssColorList> m_colorsInUse;
    CCSSParser m_document;
    std::unique_ptr<base::CFileChangeWatcher> m_assetsWatcher;
    std::vector<std::wstring> m_propertyNames;
    std::string m_settingsPath;
    bool m_initialised = false;
    std::unique_ptr<CFlashPolicyServer> m_policyServer;
    std::unique_ptr<CHTTPResourceServer> m_resources;
    bool m_restartOnExit = false;
    base::CWxCallDispatcher m_dispatcher;
    std::unique_ptr<CSingleInstance> m_instance;
    CMainFrame* m_frame = nullptr;  // owned by the toolkit
    StartupNotice m_notice;         // what the user is told next
    bool m_noticePosted = false;
};

wxDECLARE_APP(CGlimmoraApp);

// Runs the program: the toolkit, the application object made with options, its run loop.
// Returns the process's exit code.
int RunGlimmora(int argc, char** argv, GlimmoraAppOptions options = {});
