// The one access point of the application object: the windows and pages reach the program's
// shared instances (session server, settings, catalogue, colour list, current document, theme,
// resource server) and its flags through it, on the user-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CGlimmoraServer;
class CSettings;
class CCSSParser;
class CHTTPResourceServer;
class CFlashPolicyServer;
class ISettingsHost;
class IFormattingOptionsHost;
class CssPropertyCatalog;
struct CssColorList;
namespace controls {
class ThemeResources;
}
namespace views {
struct EditViewServices;
}

class IGlimmoraApp {
public:
    virtual CGlimmoraServer& GetServer() = 0;
    virtual CSettings& GetSettings() = 0;
    // The tables in use now (a reload swaps them; a holder keeps its snapshot).
    virtual std::shared_ptr<const CssPropertyCatalog> GetCatalogTable() const = 0;
    virtual std::shared_ptr<const CssColorList> GetColorTable() const = 0;
    virtual CCSSParser& GetDocument() = 0;
    virtual controls::ThemeResources& GetTheme() = 0;
    virtual CHTTPResourceServer& GetResourceServer() = 0;
    virtual int GetResourcePort() const = 0;
    // The Flash policy server, when the program runs one.
    virtual CFlashPolicyServer* GetPolicyServer() { return nullptr; }
    // Every property name of the catalogue, sorted, for completion.
    virtual const std::vector<std::wstring>& GetPropertyNames() const = 0;

    virtual bool GetKeepOnTop() const = 0;
    virtual void SetKeepOnTop(bool keepOnTop) = 0;
    // Days between automatic update checks; 4294967295 never.
    virtual uint32_t GetUpdateCheckDays() const = 0;
    // The program starts again once it has ended (an update waits to be applied).
    virtual void SetRestartOnExit() = 0;
    virtual void SaveSettings() = 0;

    // What the dialogs work on.
    virtual ISettingsHost& GetSettingsHost() = 0;
    virtual IFormattingOptionsHost& GetFormattingHost() = 0;
    // What the Editor page is given.
    virtual views::EditViewServices GetEditViewServices() = 0;

protected:
    ~IGlimmoraApp() = default;
};
